#pragma once
// Whether the StatusNotifierWatcher lists the item it was told of. A host
// may lose an item while it sets it up (GNOME's AppIndicator extension does,
// now and then, and drops it from its list), and a window hidden behind an
// icon that no host shows could not come back. After each registration the
// watcher's signal is awaited for a bounded time, and at its end the
// watcher's list is read once; an item not listed, or dropped by the
// watcher while its name is still on the bus, is registered once more, and
// then given up on until a new watcher comes. Nothing is asked in between:
// the bus's signals tell the rest.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tivano::desktop {

// Whether a watcher's list (RegisteredStatusNotifierItems, or the item of its
// StatusNotifierItemRegistered signal) holds the item of that well-known
// service or of that connection. Watchers write an entry as the name the
// item gave, as the name followed by the object's path, or as the
// connection's unique name followed by the path (after "@" in GNOME's
// AppIndicator extension, for an item it found on the bus by itself).
bool ListsItem(const QStringList& registered, const QString& service, const QString& connection);

class ItemListing final : public QObject {
    Q_OBJECT

public:
    enum class State { Untold, Waiting, Listed, Refused };
    // Registrations before the item is given up on.
    static constexpr int kAttempts = 2;

    ItemListing(QDBusConnection bus, QString service, std::chrono::milliseconds wait);

    // Tells the watcher of the item and follows whether it lists it.
    void Register();
    // The watcher went: whatever it said is gone with it.
    void Forget();
    State Current() const { return state_; }
    // The number of registrations since the last Register().
    int Attempts() const { return attempts_; }

    // Listed or Refused reached, or left.
    std::function<void()> onChanged;

private Q_SLOTS:
    // The watcher's StatusNotifierItemRegistered and ...Unregistered.
    void ItemRegistered(const QString& item);
    void ItemUnregistered(const QString& item);

private:
    void Send();
    void Again();
    void WaitEnded();
    void Answered(const QStringList& registered);
    void Become(State state);

    QDBusConnection bus_;
    QString service_;
    QTimer wait_;
    State state_ = State::Untold;
    int attempts_ = 0;
    // Answers to a look from before the last registration are dropped.
    quint64 look_ = 0;
};

} // namespace tivano::desktop
