#pragma once
// The program's icon as a StatusNotifierItem on the session bus, the way
// KDE, GNOME (AppIndicator), Xfce, Cinnamon, MATE, Budgie and Wayland
// sessions host tray icons. Shown the first time, it takes its name on the
// bus and registers with the StatusNotifierWatcher (again with each new
// watcher), and stays for the program's life: hidden, it only tells the
// hosts so (Status "Passive"). An item that comes and goes is a new item to
// the host each time, and each time a chance for the host to lose it.

#include "desktop/programidentity.h"
#include "desktop/sniadaptors.h"
#include "desktop/snilisting.h"

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace tivano::desktop {

class StatusNotifierItem final {
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    // How long a watcher has to list the item after it was told of it.
    static constexpr std::chrono::milliseconds kListingWait{3000};

    StatusNotifierItem(QDBusConnection bus, const ProgramIdentity& identity,
                       std::chrono::milliseconds listingWait = kListingWait);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Shows the item, or updates the shown one.
    void Show(const QIcon& icon, const QString& tip);
    void SetToolTip(const QString& tip);
    // The tip's body, plain text (the item escapes it for the host's markup).
    void SetDetails(const QString& details);
    void SetAttention(bool attention);
    // Asks the hosts to hide the item; it stays on the bus.
    void Hide();
    bool Shown() const { return onBus_ && !state_.passive; }
    // The watcher changed: the new one (if any) is told of the item.
    void WatcherChanged(bool watcherThere);
    // A watcher was told of the item and did not list it.
    bool Refused() const { return listing_.Current() == ItemListing::State::Refused; }
    // The watcher's listing of the item: Refused() reached or left.
    void SetListingChanged(std::function<void()> changed) { listingChanged_ = std::move(changed); }

    QString ServiceName() const { return service_; }
    void SetRestore(std::function<void()> restore) { state_.restore = std::move(restore); }

private:
    bool TakeBus();
    void EmitStatus();
    void EmitLooks();
    bool Heard() const;
    void ListingChanged();

    QDBusConnection bus_;
    QString service_;
    SniState state_;
    QObject itemObject_;
    QObject menuObject_;
    SniItemAdaptor* item_;
    DBusMenuAdaptor* menu_;
    ItemListing listing_;
    std::function<void()> listingChanged_;
    bool named_ = false;
    bool exported_ = false;
    // Named and exported.
    bool onBus_ = false;
    // Changes kept from a host that is setting the item up, told once it
    // lists the item: GNOME's AppIndicator extension loses an item whose
    // signals come while it reads its properties.
    bool held_ = false;
};

} // namespace tivano::desktop
