#pragma once
// The notification area of the desktop, whatever kind it has and whenever it
// comes: a StatusNotifierItem host on the session bus, else an XEmbed tray
// on the X display, else none. Both are looked for every second, so that a
// panel started after the program, or restarted, gets the icon.

#include "ui/statusnotifieritem.h"
#include "ui/trayicon.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

namespace tivano::ui {

class DesktopTray final : public QObject, public TrayIcon {
    Q_OBJECT

public:
    enum class Host { None, StatusNotifier, XEmbed };

    explicit DesktopTray(QDBusConnection bus);
    ~DesktopTray() override;

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void hide() override;
    bool available() const override { return host_ != Host::None; }
    void setAttention(bool attention) override;
    void showMessage(const QString& title, const QString& text) override;

    Host CurrentHost() const { return host_; }

private:
    bool AskStatusNotifierHost(int timeoutMs);
    void Poll();
    void Decide();
    void Apply();
    void WatcherOwnerChanged(const QString& newOwner);

    QDBusConnection bus_;
    StatusNotifierItem sni_;
    QtTrayIcon xembed_;
    QDBusServiceWatcher watcherWatch_;
    QTimer poll_;
    bool sniHost_ = false;
    bool askingSni_ = false;
    Host host_ = Host::None;
    Host iconOn_ = Host::None;
    bool wanted_ = false;
    bool attention_ = false;
    QIcon icon_;
    QString tip_;
};

} // namespace tivano::ui
