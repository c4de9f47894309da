#pragma once
// The program's one icon in the notification area, behind a small interface
// so that the window's tray handling can be exercised without a tray host
// (tests/support/faketrayicon.h).

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace tivano::desktop {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // Shows the icon with its tip; showing it again only updates it.
    virtual void show(const QIcon& icon, const QString& tip) = 0;
    virtual void setToolTip(const QString& tip) = 0;
    // The tip's body under the tip, where the host shows one.
    virtual void setDetails(const QString& details) = 0;
    virtual void hide() = 0;
    // Whether a notification area is there now. It may come and go: a
    // panel started after the program, or restarted.
    virtual bool available() const = 0;
    // The failed state, on hosts that have one (NeedsAttention).
    virtual void setAttention(bool attention) = 0;
    // A message next to the icon, where the desktop has no notification
    // service.
    virtual void showMessage(const QString& title, const QString& text) = 0;

    // The user asked for the window, in the way the host has for it: a
    // double click on an XEmbed icon; a click (Activate) or the "Mostrar"
    // entry of the menu on a StatusNotifierItem host.
    std::function<void()> onRestoreAsked;
    // available() changed.
    std::function<void()> onAvailabilityChanged;
};

// Whether a click of that kind on an XEmbed icon asks for the window: only
// the left double click does.
bool RestoresWindow(QSystemTrayIcon::ActivationReason reason);

// Qt's icon, on an XEmbed tray (the desktop's tray follows the host and
// decides when it is shown). It is made at the first show, and only when
// no StatusNotifierItem host is there: Qt decides once per process whether
// its icons go over D-Bus, and that way is ours (StatusNotifierItem).
class QtTrayIcon final {
public:
    QtTrayIcon();
    ~QtTrayIcon();
    QtTrayIcon(const QtTrayIcon&) = delete;
    QtTrayIcon& operator=(const QtTrayIcon&) = delete;

    void show(const QIcon& icon, const QString& tip);
    void setToolTip(const QString& tip);
    void hide();
    // A critical message next to the icon, while it is shown.
    void showMessage(const QString& title, const QString& text);

    // A left double click on the icon.
    std::function<void()> onRestoreAsked;

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace tivano::desktop
