#pragma once
// The program's icon as a StatusNotifierItem on the session bus, the way
// KDE, GNOME (AppIndicator), Xfce, Cinnamon, MATE, Budgie and Wayland
// sessions host tray icons. Hidden, it leaves the bus; shown, it registers
// with the StatusNotifierWatcher, again whenever a new watcher comes.

#include "desktop/programidentity.h"
#include "desktop/sniadaptors.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>

namespace tivano::desktop {

class StatusNotifierItem final {
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

    StatusNotifierItem(QDBusConnection bus, const ProgramIdentity& identity);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Shows the item, or updates the shown one.
    void Show(const QIcon& icon, const QString& tip);
    void SetToolTip(const QString& tip);
    // The tip's body, plain text (the item escapes it for the host's markup).
    void SetDetails(const QString& details);
    void SetAttention(bool attention);
    void Hide();
    bool Shown() const { return shown_; }
    // Tells a (new) watcher about the shown item.
    void RegisterWithWatcher();

    QString ServiceName() const { return service_; }
    void SetRestore(std::function<void()> restore) { state_.restore = std::move(restore); }

private:
    QDBusConnection bus_;
    QString service_;
    SniState state_;
    QObject itemObject_;
    QObject menuObject_;
    SniItemAdaptor* item_;
    DBusMenuAdaptor* menu_;
    bool exported_ = false;
    bool shown_ = false;
};

} // namespace tivano::desktop
