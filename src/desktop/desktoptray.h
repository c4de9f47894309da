#pragma once
// The notification area of the desktop, whatever kind it has and whenever it
// comes: a StatusNotifierItem host on the session bus, else an XEmbed tray
// on the X display, else none. Hosts that come and go are followed from
// what the bus and the X display announce, never by asking again and again:
// an idle program wakes for nothing.

#include "desktop/programidentity.h"
#include "desktop/statusnotifieritem.h"
#include "desktop/trayicon.h"
#include "desktop/xembedtray.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace tivano::desktop {

class DesktopTray final : public QObject, public TrayIcon {
    Q_OBJECT

public:
    enum class Host { None, StatusNotifier, XEmbed };

    DesktopTray(QDBusConnection bus, const ProgramIdentity& identity,
                std::chrono::milliseconds listingWait = StatusNotifierItem::kListingWait);
    ~DesktopTray() override;

    void show(const QIcon& icon, const QString& tip) override;
    void setToolTip(const QString& tip) override;
    void setDetails(const QString& details) override;
    void hide() override;
    bool available() const override { return host_ != Host::None; }
    void setAttention(bool attention) override;
    void showMessage(const QString& title, const QString& text) override;

    Host CurrentHost() const { return host_; }

private Q_SLOTS:
    // The watcher's signals; QtDBus names their slots by signature.
    void HostRegistered();
    void HostUnregistered();

private:
    void AskStatusNotifierHost(int timeoutMs);
    void AskStatusNotifierHostLater();
    void Decide();
    void Apply();
    void WatcherOwnerChanged(const QString& newOwner);

    QDBusConnection bus_;
    StatusNotifierItem sni_;
    QtTrayIcon xembed_;
    QDBusServiceWatcher watcherWatch_;
    XEmbedTrayWatch xembedWatch_;
    bool sniHost_ = false;
    // Answers to an older question are dropped.
    quint64 sniQuestion_ = 0;
    Host host_ = Host::None;
    Host iconOn_ = Host::None;
    bool wanted_ = false;
    bool attention_ = false;
    QIcon icon_;
    QString tip_;
};

} // namespace tivano::desktop
