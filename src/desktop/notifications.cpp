/*
 * Sends notifications as asynchronous D-Bus calls and remembers the ids that come back. Notify
 * goes through Send, whose reply ends in Answered; while that reply is awaited, a further Notify
 * or Close is only noted, and Answered carries it out once the id to replace or close is known.
 * NotifyApart skips this queue and does not touch shown_. The service's signals come back by id:
 * ActionInvoked accepts the ids in ours_, NotificationClosed only the one in shown_.
 */
#include "desktop/notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace tivano::desktop {

namespace {

// The service's bus name is also the name of its interface, so kService fills both places.
QDBusMessage ServiceCall(const QString& method) {
    return QDBusMessage::createMethodCall(QLatin1String(DesktopNotifications::kService),
                                          QLatin1String(DesktopNotifications::kPath),
                                          QLatin1String(DesktopNotifications::kService), method);
}

// The order and the exact types of the arguments make up the D-Bus signature of Notify; an int in
// place of a uint would no longer match it.
QDBusMessage NotifyCall(const ProgramIdentity& identity, uint replaces, const QString& summary,
                        const QString& body, Urgency urgency) {
    QDBusMessage call = ServiceCall(QStringLiteral("Notify"));
    // Actions go as pairs of key and label: the key "default" is what ActionInvoked gets back, the
    // label is what the user reads.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Mostrar")};
    // As a uchar the urgency travels as a D-Bus byte, the type this hint has in the protocol.
    QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(urgency))}};
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // The closing -1 leaves the time of expiry to the service.
    call << identity.title << replaces << identity.iconName << summary << body << actions << hints
         << int(-1);
    return call;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, ProgramIdentity identity,
                                           QObject* parent)
    : QObject(parent), bus_(std::move(bus)), identity_(std::move(identity)) {
    // QtDBus names the receiving slot of a bus signal by its signature.
    if (!bus_.isConnected())
        return;
    // An empty service name takes the signal from whichever sender has this path and interface;
    // the slots sort by id.
    bus_.connect(QString(), QLatin1String(kPath), QLatin1String(kService),
                 QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
    bus_.connect(QString(), QLatin1String(kPath), QLatin1String(kService),
                 QStringLiteral("NotificationClosed"), this, SLOT(NotificationClosed(uint, uint)));
}

// Running, or started by the bus on the first call.
bool DesktopNotifications::ServiceThere() const {
    const QDBusConnectionInterface* bus = bus_.interface();
    if (bus == nullptr)
        return false;
    const QString name = QLatin1String(kService);
    if (bus->isServiceRegistered(name))
        return true;
    // An error reply counts as no service.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

void DesktopNotifications::Notify(const QString& summary, const QString& body, Urgency urgency,
                                  std::function<void()> unheard) {
    // Here `unheard` runs before Notify returns; for a call that fails later it runs from
    // Answered.
    if (!bus_.isConnected() || !ServiceThere()) {
        unheard();
        return;
    }
    Notice notice{summary, body, urgency, std::move(unheard)};
    if (inFlight_) {
        // Only the latest notice waits, and it cancels a Close asked before it: with A in flight,
        // then Close, then B, the answer 7 for A makes B go out with replaces_id 7.
        next_ = std::move(notice);
        closeNext_ = false;
        return;
    }
    Send(std::move(notice));
}

void DesktopNotifications::NotifyApart(const QString& summary, const QString& body,
                                       std::function<void()> unheard) {
    if (!bus_.isConnected() || !ServiceThere()) {
        unheard();
        return;
    }
    // The id 0 replaces nothing, so each such notice is a new one. The watcher is a child of this
    // object and goes with it, so the handler cannot run on a destroyed one.
    auto* pending = new QDBusPendingCallWatcher(
        bus_.asyncCall(NotifyCall(identity_, 0, summary, body, Urgency::Normal)), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, unheard = std::move(unheard)](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                call->deleteLater();
                if (reply.isError())
                    unheard();
                else
                    ours_.insert(reply.value());
            });
}

void DesktopNotifications::Send(Notice notice) {
    inFlight_ = true;
    auto* pending = new QDBusPendingCallWatcher(
        bus_.asyncCall(NotifyCall(identity_, shown_, notice.summary, notice.body, notice.urgency)),
        this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, unheard = std::move(notice.unheard)](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                call->deleteLater();
                Answered(reply.isError() ? 0 : reply.value(), reply.isError(), unheard);
            });
}

void DesktopNotifications::Answered(uint id, bool failed, const std::function<void()>& unheard) {
    // Cleared first: a Close() called below would otherwise only put itself off again.
    inFlight_ = false;
    if (failed) {
        unheard();
    } else {
        ours_.insert(id);
        shown_ = id;
    }
    if (next_) {
        // Taken out and reset before Send, so that the next answer does not find the same notice
        // again. next_ and closeNext_ are never both set, as Notify and Close each clear the
        // other's.
        Notice next = std::move(*next_);
        next_.reset();
        Send(std::move(next));
    } else if (closeNext_) {
        closeNext_ = false;
        Close();
    }
}

void DesktopNotifications::Close() {
    if (inFlight_) {
        next_.reset();
        closeNext_ = true;
        return;
    }
    if (shown_ == 0)
        return;
    QDBusMessage call = ServiceCall(QStringLiteral("CloseNotification"));
    call << shown_;
    // Forgotten at once, without waiting for NotificationClosed: a Notify that follows opens a new
    // notification.
    shown_ = 0;
    // No answer is awaited: one already closed on the desktop is no fault.
    bus_.asyncCall(call);
}

void DesktopNotifications::ActionInvoked(uint id, const QString& action) {
    if (!ours_.contains(id))
        return;
    // "default": the notification itself, or its one action ("Mostrar").
    if (action == QLatin1String("default") && onActivated)
        onActivated();
}

// Dismissed, expired or closed by us: the next one is a new notification.
void DesktopNotifications::NotificationClosed(uint id, uint) {
    if (id == shown_)
        shown_ = 0;
}

} // namespace tivano::desktop
