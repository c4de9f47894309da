/*
 * Follows one registration through its states. Send tells the watcher, starts the timer and enters
 * Waiting; then either the watcher's signal makes it Listed, or WaitEnded reads the list and
 * Answered decides. Each miss or loss goes through Again, which sends once more or ends in
 * Refused. The counter look_ ties a list reply to the registration it was asked for, and Become is
 * the one place that changes the state and reports it.
 */
#include "desktop/snilisting.h"

#include "desktop/statusnotifieritem.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tivano::desktop {

namespace {

const QString kWatcherService = QLatin1String(StatusNotifierItem::kWatcherService);
const QString kWatcherPath = QLatin1String(StatusNotifierItem::kWatcherPath);

// The name alone, or followed by the object's path ("/..." or, in GNOME's
// AppIndicator extension, "@/...").
bool NamesItem(const QString& entry, const QString& name) {
    // Every string starts with the empty one, so an empty name has to be turned away first.
    if (name.isEmpty() || !entry.startsWith(name))
        return false;
    // What follows the name must end it: for the name ":1.5" the entry ":1.52/Item" leaves
    // "2/Item" and is not a match, while ":1.5/Item" is.
    const QStringView rest = QStringView(entry).mid(name.size());
    return rest.isEmpty() || rest.startsWith(QLatin1Char('/')) ||
           rest.startsWith(QLatin1String("@/"));
}

} // namespace

bool ListsItem(const QStringList& registered, const QString& service, const QString& connection) {
    for (const QString& entry : registered)
        if (NamesItem(entry, service) || NamesItem(entry, connection))
            return true;
    return false;
}

ItemListing::ItemListing(QDBusConnection bus, QString service, std::chrono::milliseconds wait)
    : bus_(std::move(bus)), service_(std::move(service)) {
    wait_.setSingleShot(true);
    wait_.setInterval(wait);
    connect(&wait_, &QTimer::timeout, this, &ItemListing::WaitEnded);
    if (!bus_.isConnected())
        return;
    bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
                 QStringLiteral("StatusNotifierItemRegistered"), this,
                 SLOT(ItemRegistered(QString)));
    bus_.connect(kWatcherService, kWatcherPath, kWatcherService,
                 QStringLiteral("StatusNotifierItemUnregistered"), this,
                 SLOT(ItemUnregistered(QString)));
}

void ItemListing::Register() {
    // A fresh count, so the item gets all of its kAttempts registrations with this watcher.
    attempts_ = 0;
    Send();
}

void ItemListing::Forget() {
    wait_.stop();
    // A list reply still under way no longer matches and is dropped, so it cannot bring a state
    // back after the watcher went.
    ++look_;
    attempts_ = 0;
    Become(State::Untold);
}

void ItemListing::Send() {
    ++attempts_;
    ++look_;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    // The answer says nothing a host will do: the list does.
    bus_.asyncCall(call);
    // Starting a running timer begins its interval anew, so each registration gets the full wait.
    wait_.start();
    Become(State::Waiting);
}

// Heard while waiting, or later: a host that lists the item after all
// gets it back.
void ItemListing::ItemRegistered(const QString& item) {
    // Goes on only from Waiting or Refused, and only for our own item: the signal tells of every
    // program's items.
    if (state_ == State::Untold || state_ == State::Listed ||
        !ListsItem({item}, service_, bus_.baseService()))
        return;
    wait_.stop();
    // The list may have been asked for already; its older answer must not undo what the signal
    // told.
    ++look_;
    Become(State::Listed);
}

// Dropped while the item is still on the bus (it leaves the bus only with
// the program, and then nobody hears this): the host lost it.
void ItemListing::ItemUnregistered(const QString& item) {
    if (state_ == State::Untold || state_ == State::Refused ||
        !ListsItem({item}, service_, bus_.baseService()))
        return;
    Again();
}

void ItemListing::Again() {
    // With kAttempts 2, the first miss (attempts_ 1) sends again and the second (attempts_ 2)
    // gives up. Being listed does not reset the count, so an item that is listed and dropped over
    // and over is not registered without end.
    if (attempts_ < kAttempts)
        Send();
    else
        Become(State::Refused);
}

void ItemListing::WaitEnded() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("RegisteredStatusNotifierItems");
    // Copied now, to be compared when the reply comes: a registration, signal or Forget in between
    // has raised look_.
    const quint64 look = look_;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, look](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                call->deleteLater();
                // A failed read counts as an empty list, and so as a miss.
                if (look == look_)
                    Answered(reply.isError() ? QStringList()
                                             : reply.value().variant().toStringList());
            });
}

void ItemListing::Answered(const QStringList& registered) {
    if (ListsItem(registered, service_, bus_.baseService()))
        Become(State::Listed);
    else
        Again();
}

void ItemListing::Become(State state) {
    if (state == state_)
        return;
    // Worked out before state_ changes, as it needs the old state too: Listed to Waiting is told,
    // Untold to Waiting is not.
    const bool told = state == State::Listed || state == State::Refused ||
                      state_ == State::Listed || state_ == State::Refused;
    // Set before the callback, so that Current() already gives the new state there.
    state_ = state;
    if (told && onChanged)
        onChanged();
}

} // namespace tivano::desktop
