/*
 * Sends desktop notifications over D-Bus and reports back when the user activates one. Notify
 * looks for the service, sends the call without waiting and, once the reply arrives, keeps the
 * returned id in ours_. ActionInvoked looks ids up in that set, because the bus signal also tells
 * of other programs' notifications. When there is no service, or its reply is an error, the
 * caller's unheard callback runs instead.
 */
#include "ui/notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace tivano::ui {

namespace {

QDBusMessage NotifyCall(const QString& summary, const QString& body,
                        DesktopNotifications::Urgency urgency) {
    // The specification's urgency levels: 1 normal, 2 critical.
    const uchar level = urgency == DesktopNotifications::Urgency::Critical ? 2 : 1;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(DesktopNotifications::kService), QLatin1String(DesktopNotifications::kPath),
        QLatin1String(DesktopNotifications::kService), QStringLiteral("Notify"));
    // Key and label alternate: ActionInvoked gets the key "default" back, while "Mostrar" is only
    // what the user reads.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Mostrar")};
    // The specification types this hint as a byte, hence the uchar; an int would go out as another
    // D-Bus type.
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(level)}};
    if (const QString entry = QGuiApplication::desktopFileName(); !entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // Order and types form the method's signature: uint(0) replaces no earlier notification,
    // int(-1) leaves the display time to the service.
    call << QStringLiteral("Tivano Export") << uint(0) << QStringLiteral("tivano-marcacoes")
         << summary << body << actions << hints << int(-1);
    return call;
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // QtDBus names the receiving slot of a bus signal by its signature.
    if (bus_.isConnected())
        bus_.connect(QString(), QLatin1String(kPath), QLatin1String(kService),
                     QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
}

// Running, or started by the bus on the first call.
bool DesktopNotifications::ServiceThere() const {
    const QDBusConnectionInterface* bus = bus_.interface();
    if (bus == nullptr)
        return false;
    const QString name = QLatin1String(kService);
    if (bus->isServiceRegistered(name))
        return true;
    // Like the question above, this one blocks until the bus answers; only the Notify call itself
    // is asynchronous.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

void DesktopNotifications::Notify(const QString& summary, const QString& body,
                                  std::function<void()> unheard, Urgency urgency) {
    if (!bus_.isConnected() || !ServiceThere()) {
        unheard();
        return;
    }
    auto* pending =
        new QDBusPendingCallWatcher(bus_.asyncCall(NotifyCall(summary, body, urgency)), this);
    // As the connection's context, this object ends it when destroyed, so a late reply cannot
    // touch ours_.
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, unheard = std::move(unheard)](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<uint> reply = *call;
                call->deleteLater();
                if (reply.isError()) {
                    unheard();
                    return;
                }
                ours_.insert(reply.value());
            });
}

void DesktopNotifications::ActionInvoked(uint id, const QString& action) {
    if (!ours_.contains(id))
        return;
    // "default": the notification itself, or its one action ("Mostrar").
    if (action == QLatin1String("default") && onActivated)
        onActivated();
}

} // namespace tivano::ui
