#pragma once
// A D-Bus session bus of a test's own (a dbus-daemon with nothing to start
// on demand), and a notification server on it that records what it is
// asked, so that what the program raises on the desktop can be checked
// without the desktop of whoever runs the tests.

#include "support/testsupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tivano::test {

class PrivateBus final {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Up() const { return !address_.isEmpty(); }
    // For DBUS_SESSION_BUS_ADDRESS.
    QString Address() const { return address_; }

    // A client of the bus of its own.
    QDBusConnection Connect(const QString& name);

private:
    TempDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// A notification server that gives ids as servers do: a new one for a new
// notification, the same for a replaced one.
class FakeNotifications final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotifications(QObject* parent) : QDBusAbstractAdaptor(parent) {}

    // Each Notify call's arguments, in order.
    QList<QVariantList> calls;
    QList<uint> closed;
    uint nextId = 7;

    uint ReplacesId(int call) const { return calls.at(call).at(1).toUInt(); }
    QString Body(int call) const { return calls.at(call).at(4).toString(); }
    uchar Urgency(int call) const {
        return calls.at(call).at(6).toMap().value(QStringLiteral("urgency")).value<uchar>();
    }
    // The notification the last call raised or replaced is on the desktop.
    bool LastShown() const;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QList<uint> ids_;
};

} // namespace tivano::test
