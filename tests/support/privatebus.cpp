/*
 * Runs a dbus-daemon of the test's own and hands out named connections to it, which the destructor
 * drops before it kills the daemon. The fake notification service records each call, and its ids
 * tell whether the latest notification is still open.
 */
#include "support/privatebus.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

namespace tivano::test {

// If the file cannot be opened, or the daemon does not start and print a line within five seconds
// for each step, address_ is left unset.
PrivateBus::PrivateBus() {
    const QString config = QString::fromStdString(folder_.file("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)")
                   .arg(QString::fromStdString(folder_.path().string()))
                   .toUtf8());
    file.close();
    // With --nofork the daemon stays the direct child that kill() reaches. The configuration names
    // only a folder for the socket, so the actual address has to be read back from standard
    // output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (daemon_.waitForStarted(5000) &&
        QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000))
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : names_)
        QDBusConnection::disconnectFromBus(name);
    // The connections close on their deferred deletion, before the bus goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

QDBusConnection PrivateBus::Connect(const QString& name) {
    // Remembered so that the destructor can disconnect it.
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

uint FakeNotifications::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int timeout) {
    calls.append({appName, replacesId, appIcon, summary, body, actions, hints, timeout});
    // A replacement keeps the id it replaces; only a call with id 0 uses up a new one.
    const uint id = replacesId != 0 ? replacesId : nextId++;
    ids_.append(id);
    return id;
}

void FakeNotifications::CloseNotification(uint id) {
    closed.append(id);
    emit NotificationClosed(id, 3);
}

bool FakeNotifications::LastShown() const {
    // With ids 1 and 2 handed out, closing 1 leaves this true, and closing 2 makes it false.
    return !ids_.isEmpty() && closed.lastIndexOf(ids_.last()) < 0;
}

} // namespace tivano::test
