// The program's side of the session bus, on a private bus of the test's own:
// the StatusNotifierItem and its menu as a host reads them, a watcher that
// comes late or goes, and the notifications with and without a server.

#include "desktop/desktoptray.h"
#include "desktop/notifications.h"
#include "desktop/snilisting.h"
#include "desktop/statusnotifieritem.h"

#include "support/privatebus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tivano::desktop {
namespace {

// The program as the window hands it in.
const ProgramIdentity kProgram{QStringLiteral("Tivano Export"), QStringLiteral("TivanoMarcacoes"),
                               QStringLiteral("tivano-marcacoes")};

using test::FakeNotifications;
using test::PrivateBus;

// Calls without blocking the loop that the answering side runs on.
QDBusMessage Call(QDBusConnection& bus, const QDBusMessage& call) {
    QDBusPendingCall pending = bus.asyncCall(call);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 5000))
        return QDBusMessage::createError(QStringLiteral("test.Timeout"),
                                         QStringLiteral("no answer"));
    return pending.reply();
}

QVariant Property(QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = Call(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

bool HasOwner(QDBusConnection& bus, const QString& name) {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = Call(bus, ask);
    return !reply.arguments().isEmpty() && reply.arguments().front().toBool();
}

QIcon RedIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

class SessionBus : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus_.Up()) << "dbus-daemon did not start";
        program = bus_.Connect(QStringLiteral("program"));
        host = bus_.Connect(QStringLiteral("host"));
        ASSERT_TRUE(program.isConnected());
        ASSERT_TRUE(host.isConnected());
    }

    PrivateBus bus_;
    QDBusConnection program{QString()};
    QDBusConnection host{QString()};
};

TEST_F(SessionBus, TheItemShowsWhatAHostReadsAndAsksForTheWindow) {
    StatusNotifierItem item(program, kProgram);
    int restores = 0;
    item.SetRestore([&restores] { ++restores; });
    item.Show(RedIcon(), QStringLiteral("Tivano Marc"));
    const QString service = item.ServiceName();
    ASSERT_TRUE(HasOwner(host, service));

    const auto itemProperty = [&](const char* name) {
        return Property(host, service, QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QLatin1String(name));
    };
    EXPECT_EQ(itemProperty("Title").toString(), QStringLiteral("Tivano Export"));
    EXPECT_EQ(itemProperty("Id").toString(), QStringLiteral("TivanoMarcacoes"));
    EXPECT_EQ(itemProperty("Category").toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(itemProperty("Status").toString(), QStringLiteral("Active"));
    EXPECT_EQ(qvariant_cast<QDBusObjectPath>(itemProperty("Menu")).path(),
              QStringLiteral("/MenuBar"));
    const auto tip = qdbus_cast<SniToolTip>(itemProperty("ToolTip"));
    EXPECT_EQ(tip.title, QStringLiteral("Tivano Marc"));
    const auto pixmaps = qdbus_cast<SniPixmaps>(itemProperty("IconPixmap"));
    ASSERT_FALSE(pixmaps.isEmpty());
    EXPECT_EQ(pixmaps.front().width, 16);
    ASSERT_EQ(pixmaps.front().argb.size(), 16 * 16 * 4);
    // ARGB in network byte order: opaque red.
    EXPECT_EQ(pixmaps.front().argb.left(4), QByteArray::fromHex("ffff0000"));

    item.SetAttention(true);
    EXPECT_EQ(itemProperty("Status").toString(), QStringLiteral("NeedsAttention"));

    QDBusMessage layout = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                         QStringLiteral("com.canonical.dbusmenu"),
                                                         QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = Call(host, layout);
    ASSERT_EQ(reply.arguments().size(), 2) << reply.errorMessage().toStdString();
    const auto root = qdbus_cast<MenuLayoutItem>(reply.arguments().at(1));
    ASSERT_EQ(root.children.size(), 1);
    EXPECT_EQ(root.children.front().properties.value(QStringLiteral("label")).toString(),
              QStringLiteral("Mostrar"));

    const auto send = [&](const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        Call(host, call);
    };
    const QString menu = QStringLiteral("com.canonical.dbusmenu");
    const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
    send(QStringLiteral("/MenuBar"), menu, QStringLiteral("Event"),
         {0, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    send(QStringLiteral("/StatusNotifierItem"), sni, QStringLiteral("SecondaryActivate"), {1, 1});
    EXPECT_EQ(restores, 0) << "the menu's root and a middle click ask for nothing";
    send(QStringLiteral("/MenuBar"), menu, QStringLiteral("Event"),
         {root.children.front().id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)),
          0u});
    EXPECT_EQ(restores, 1) << "'Mostrar'";
    send(QStringLiteral("/StatusNotifierItem"), sni, QStringLiteral("Activate"), {10, 10});
    EXPECT_EQ(restores, 2) << "a click on the icon";
}

// The host's side of the StatusNotifierItem protocol, as a panel has it.
// Registrations are recorded in `items`; those after the first `lose` are
// listed, as `listAs` writes them, and announced when `announce` says so;
// the first `drop` of those are dropped again at once, as a host that lost
// the item while setting it up.
class FakeWatcher final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

public:
    explicit FakeWatcher(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool IsStatusNotifierHostRegistered() const {
        ++asked;
        return hosts > 0;
    }
    QStringList RegisteredStatusNotifierItems() const {
        ++listsRead;
        return listed;
    }
    QStringList items;
    QStringList listed;
    int hosts = 1;
    int lose = 0;
    int drop = 0;
    bool announce = false;
    std::function<QString(const QString& service)> listAs = [](const QString& s) { return s; };
    mutable int asked = 0;
    mutable int listsRead = 0;

    void List(const QString& entry) {
        listed.append(entry);
        if (announce)
            emit StatusNotifierItemRegistered(entry);
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service) {
        items.append(service);
        if (items.size() <= lose || listed.contains(listAs(service)))
            return;
        List(listAs(service));
        if (drop > 0) {
            --drop;
            listed.removeAll(listAs(service));
            emit StatusNotifierItemUnregistered(listAs(service));
        }
    }

Q_SIGNALS:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
};

class Watcher {
public:
    // Takes the watcher's name, over from another watcher when it may.
    explicit Watcher(QDBusConnection bus)
        : bus_(std::move(bus)), adaptor_(new FakeWatcher(&object_)) {
        bus_.registerObject(QLatin1String(StatusNotifierItem::kWatcherPath), &object_,
                            QDBusConnection::ExportAdaptors);
        bus_.interface()->registerService(QLatin1String(StatusNotifierItem::kWatcherService),
                                          QDBusConnectionInterface::ReplaceExistingService,
                                          QDBusConnectionInterface::AllowReplacement);
    }
    ~Watcher() {
        bus_.unregisterService(QLatin1String(StatusNotifierItem::kWatcherService));
        bus_.unregisterObject(QLatin1String(StatusNotifierItem::kWatcherPath));
    }
    const QStringList& Items() const { return adaptor_->items; }
    // A host (a panel's tray) registering with the watcher, or leaving it.
    void HostCame() {
        ++adaptor_->hosts;
        emit adaptor_->StatusNotifierHostRegistered();
    }
    void HostWent() {
        --adaptor_->hosts;
        emit adaptor_->StatusNotifierHostUnregistered();
    }
    FakeWatcher& Adaptor() { return *adaptor_; }

private:
    QDBusConnection bus_;
    QObject object_;
    FakeWatcher* adaptor_;
};

// The last NewStatus the item sent.
class StatusSpy final : public QObject {
    Q_OBJECT

public:
    QString last;

public Q_SLOTS:
    void Heard(const QString& status) { last = status; }
};

// Hidden, the item asks the hosts to hide it and stays on the bus: a host
// sees one item for the program's life, however often the window comes and
// goes. The hidden state wins over the failed one; the name goes with the
// item.
TEST_F(SessionBus, AHiddenItemStaysOnTheBusAsPassive) {
    Watcher watcher(host);
    watcher.Adaptor().announce = true;
    auto item = std::make_unique<StatusNotifierItem>(program, kProgram);
    const QString service = item->ServiceName();
    StatusSpy statusSpy;
    host.connect(service, QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewStatus"),
                 &statusSpy, SLOT(Heard(QString)));
    const auto status = [&] {
        return Property(host, service, QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Status"))
            .toString();
    };
    item->Show(RedIcon(), QStringLiteral("Tivano Marc"));
    ASSERT_TRUE(HasOwner(host, service));
    EXPECT_EQ(status(), QStringLiteral("Active"));
    struct Case {
        const char* name;
        bool shown;
        bool attention;
        const char* status;
    };
    const Case cases[] = {
        {"hidden", false, false, "Passive"},
        {"shown again", true, false, "Active"},
        {"failed, shown", true, true, "NeedsAttention"},
        {"failed, hidden", false, true, "Passive"},
        {"failed, shown again", true, true, "NeedsAttention"},
        {"good again", true, false, "Active"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item->SetAttention(c.attention);
        c.shown ? item->Show(RedIcon(), QStringLiteral("Tivano Marc")) : item->Hide();
        EXPECT_EQ(status(), QLatin1String(c.status));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return statusSpy.last == QLatin1String(c.status); }, 5000))
            << "NewStatus tells the hosts: " << statusSpy.last.toStdString();
        EXPECT_TRUE(HasOwner(host, service)) << "the name stays";
    }
    item.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !HasOwner(host, service); }, 5000))
        << "the name leaves with the item";
}

// A panel started after the program, restarted, and gone.
TEST_F(SessionBus, TheIconFollowsTheWatcherComingAndGoing) {
    DesktopTray tray(program, kProgram);
    int changes = 0;
    tray.onAvailabilityChanged = [&changes] { ++changes; };
    EXPECT_FALSE(tray.available()) << "no host of either kind yet";
    tray.show(RedIcon(), QStringLiteral("Tivano Marc"));
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(HasOwner(host, service)) << "nowhere to show it";

    auto watcher = std::make_unique<Watcher>(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tray.CurrentHost(), DesktopTray::Host::StatusNotifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher->Items().isEmpty(); }, 5000));
    EXPECT_EQ(watcher->Items(), QStringList{service});

    watcher.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.available(); }, 5000));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(HasOwner(host, service)) << "the item stays for the next watcher";

    watcher = std::make_unique<Watcher>(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return watcher->Items() == QStringList{service}; }, 5000))
        << "a new watcher is told of the item";

    // A new panel takes the name over without a gap.
    QDBusConnection other = bus_.Connect(QStringLiteral("other host"));
    Watcher successor(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return successor.Items() == QStringList{service}; }, 5000))
        << "the watcher that took over is told of the item";
    EXPECT_TRUE(tray.available());
}

// One registration for the program's life, however often the window goes
// into the tray and comes back; and one look at the watcher's list after it.
TEST_F(SessionBus, TheItemIsRegisteredOnceHoweverOftenTheWindowComesAndGoes) {
    // The watcher answers on this thread: it comes after the tray's first
    // question, which waits for its answer.
    DesktopTray tray(program, kProgram, std::chrono::milliseconds(100));
    Watcher watcher(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    tray.show(RedIcon(), QStringLiteral("Tivano Marc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Adaptor().listsRead == 1; }, 5000));
    for (int i = 0; i < 5; ++i) {
        tray.hide();
        tray.show(RedIcon(), QStringLiteral("Tivano Marc"));
    }
    tray.hide();
    // The item's later messages reach the bus before its answer to this.
    EXPECT_EQ(Property(host, service, QStringLiteral("/StatusNotifierItem"),
                       QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Status"))
                  .toString(),
              QStringLiteral("Passive"));
    EXPECT_EQ(watcher.Items(), QStringList{service});
    EXPECT_EQ(watcher.Adaptor().listsRead, 1);
    EXPECT_TRUE(tray.available());
}

// A watcher that does not list the item it was told of, or drops it (GNOME's
// AppIndicator extension loses one now and then while it sets it up): told
// once more, then the tray is given up on, so that the window is minimized
// the ordinary way instead of hidden behind an icon no host shows. A watcher
// that lists the item later gets it back.
TEST_F(SessionBus, AnItemTheWatcherDoesNotListIsRegisteredAgainThenGivenUp) {
    const std::chrono::milliseconds wait(150);
    struct Case {
        const char* name;
        int lose;
        int drop;
        bool announce;
        bool byConnection;
        int registrations;
        int looks;
        bool available;
    };
    const Case cases[] = {
        {"listed", 0, 0, false, false, 1, 1, true},
        {"listed by its connection and path", 0, 0, false, true, 1, 1, true},
        {"announced", 0, 0, true, false, 1, 0, true},
        {"lost once", 1, 0, false, false, 2, 2, true},
        {"lost twice", 2, 0, false, false, 2, 2, false},
        {"dropped once", 0, 1, true, false, 2, 0, true},
        {"dropped twice", 0, 2, true, false, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopTray tray(program, kProgram, wait);
        Watcher watcher(host);
        FakeWatcher& fake = watcher.Adaptor();
        fake.lose = c.lose;
        fake.drop = c.drop;
        fake.announce = c.announce;
        if (c.byConnection)
            fake.listAs = [base = program.baseService()](const QString&) {
                return base + QStringLiteral("/StatusNotifierItem");
            };
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
        int changes = 0;
        tray.onAvailabilityChanged = [&changes] { ++changes; };
        tray.show(RedIcon(), QStringLiteral("Tivano Marc"));
        if (c.available) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return fake.items.size() == c.registrations && !fake.listed.isEmpty(); },
                5000));
            // Time for a registration more, or a verdict, to show.
            QTest::qWait(static_cast<int>(4 * wait.count()));
            EXPECT_TRUE(tray.available());
            EXPECT_EQ(changes, 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.available(); }, 5000));
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(tray.CurrentHost(), DesktopTray::Host::None);
            // Listed after all, and said so: the tray is back.
            fake.announce = true;
            fake.List(fake.items.front());
            EXPECT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
            EXPECT_EQ(changes, 2);
        }
        EXPECT_EQ(fake.items.size(), c.registrations);
        EXPECT_EQ(fake.listsRead, c.looks) << "one look a registration not announced";
    }
}

// While the watcher has not listed the item its host may still be reading
// it: what changes meanwhile is told once the item is listed.
TEST_F(SessionBus, ChangesWaitForTheItemToBeListed) {
    DesktopTray tray(program, kProgram, std::chrono::milliseconds(300));
    Watcher watcher(host);
    watcher.Adaptor().lose = 1;
    watcher.Adaptor().announce = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    StatusSpy statusSpy;
    host.connect(service, QStringLiteral("/StatusNotifierItem"),
                 QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewStatus"),
                 &statusSpy, SLOT(Heard(QString)));
    tray.show(RedIcon(), QStringLiteral("Tivano Marc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Items().size() == 1; }, 5000));
    tray.hide();
    // Its signals reach the bus before its answer to this.
    EXPECT_EQ(Property(host, service, QStringLiteral("/StatusNotifierItem"),
                       QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Status"))
                  .toString(),
              QStringLiteral("Passive"));
    if (watcher.Items().size() == 1) {
        EXPECT_TRUE(statusSpy.last.isEmpty())
            << "told while not listed: " << statusSpy.last.toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusSpy.last == QLatin1String("Passive"); }, 5000))
        << "told once listed";
    EXPECT_EQ(watcher.Items().size(), 2);
}

TEST(WatcherList, NamesTheItemByItsServiceOrItsConnection) {
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-42-1");
    const QString connection = QStringLiteral(":1.17");
    struct Case {
        QStringList registered;
        bool lists;
    };
    const Case cases[] = {
        {{}, false},
        {{service}, true},
        {{QStringLiteral("org.other.Item"), service + QStringLiteral("/StatusNotifierItem")}, true},
        {{QStringLiteral(":1.17/StatusNotifierItem")}, true},
        {{QStringLiteral(":1.17")}, true},
        {{QStringLiteral(":1.17@/StatusNotifierItem")}, true},
        {{QStringLiteral(":1.17@")}, false},
        {{QStringLiteral(":1.170/StatusNotifierItem")}, false},
        {{QStringLiteral("org.kde.StatusNotifierItem-42-10")}, false},
        {{QStringLiteral("org.kde.StatusNotifierItem-4")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registered.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(ListsItem(c.registered, service, connection), c.lists);
    }
}

// A watcher without a host, then its hosts coming and going: told by the
// watcher's signals, never by asking again and again.
TEST_F(SessionBus, HostsThatComeAndGoUnderTheWatcherAreHeardOf) {
    Watcher watcher(host);
    watcher.Adaptor().hosts = 0;
    DesktopTray tray(program, kProgram);
    EXPECT_FALSE(tray.available()) << "a watcher without a host shows nothing";
    int changes = 0;
    tray.onAvailabilityChanged = [&changes] { ++changes; };

    watcher.HostCame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.available(); }, 5000));
    // A second panel comes and goes: the program asks whether a host is
    // left, and its answer comes before the next signal of the watcher.
    watcher.HostCame();
    const int asked = watcher.Adaptor().asked;
    watcher.HostWent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.Adaptor().asked > asked; }, 5000));
    watcher.HostCame();
    watcher.HostWent();
    watcher.HostWent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.available(); }, 5000));
    EXPECT_EQ(changes, 2) << "the first host to come and the last to go";
}

class Notifications : public SessionBus {
protected:
    void SetUp() override {
        SessionBus::SetUp();
        server = new FakeNotifications(&object_);
        host.registerObject(QLatin1String(DesktopNotifications::kPath), &object_,
                            QDBusConnection::ExportAdaptors);
        notifications = std::make_unique<DesktopNotifications>(program, kProgram);
    }
    void TearDown() override {
        host.unregisterService(QLatin1String(DesktopNotifications::kService));
    }

    bool ServerUp() { return host.registerService(QLatin1String(DesktopNotifications::kService)); }
    bool CallsReach(int count) {
        return QTest::qWaitFor([&] { return server->calls.size() >= count; }, 5000);
    }
    void Notify(const QString& body, Urgency urgency = Urgency::Critical) {
        notifications->Notify(QStringLiteral("Tivano Export"), body, urgency,
                              [this] { ++unheard; });
    }

    QObject object_;
    FakeNotifications* server = nullptr;
    std::unique_ptr<DesktopNotifications> notifications;
    int unheard = 0;
};

TEST_F(Notifications, AFailureIsNotifiedAndItsActivationShowsTheWindow) {
    int activated = 0;
    notifications->onActivated = [&activated] { ++activated; };
    Notify(QStringLiteral("Erro: x"));
    EXPECT_EQ(unheard, 1) << "no server: the caller's fallback";

    ASSERT_TRUE(ServerUp());
    QGuiApplication::setDesktopFileName(QStringLiteral("pt.example.Program"));
    Notify(QStringLiteral("Erro: disco cheio"));
    QGuiApplication::setDesktopFileName(QString());
    ASSERT_TRUE(CallsReach(1));
    const QVariantList& call = server->calls.front();
    EXPECT_EQ(call.at(0).toString(), QStringLiteral("Tivano Export")) << "the sender";
    EXPECT_EQ(call.at(2).toString(), QStringLiteral("tivano-marcacoes")) << "the icon";
    EXPECT_EQ(call.at(3).toString(), QStringLiteral("Tivano Export"));
    EXPECT_EQ(call.at(4).toString(), QStringLiteral("Erro: disco cheio"));
    EXPECT_EQ(call.at(5).toStringList(),
              (QStringList{QStringLiteral("default"), QStringLiteral("Mostrar")}));
    const QVariant urgency = call.at(6).toMap().value(QStringLiteral("urgency"));
    EXPECT_EQ(urgency.metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(server->Urgency(0), 2) << "critical";
    // The desktop shows the notification under the program's desktop entry.
    EXPECT_EQ(call.at(6).toMap().value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("pt.example.Program"));

    // Signals of one sender arrive in order: another program's action is
    // seen, and passed over, before ours.
    emit server->ActionInvoked(8, QStringLiteral("default"));
    emit server->ActionInvoked(7, QStringLiteral("default"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated >= 1; }, 5000));
    EXPECT_EQ(activated, 1) << "only ours shows the window";
    EXPECT_EQ(unheard, 1);
}

// A warning, or a day written again, is a notice apart: normal urgency, and
// neither taking the failure's place nor taken by it.
TEST_F(Notifications, NoticesAreApartFromTheFailure) {
    ASSERT_TRUE(ServerUp());
    Notify(QStringLiteral("Erro: disco cheio"));
    ASSERT_TRUE(CallsReach(1));
    notifications->NotifyApart(QStringLiteral("Tivano Export"),
                               QStringLiteral("dia 2026-12-14 escrito de novo: 3 marcações a "
                                              "mais, 0 a menos"),
                               [this] { ++unheard; });
    ASSERT_TRUE(CallsReach(2));
    EXPECT_EQ(server->ReplacesId(1), 0u);
    EXPECT_EQ(server->Urgency(1), 1) << "normal";
    Notify(QStringLiteral("Erro: outra vez"));
    ASSERT_TRUE(CallsReach(3));
    EXPECT_EQ(server->ReplacesId(2), 7u) << "the failure's place, not the notice's";
    EXPECT_EQ(unheard, 0);
}

// A later notice replaces the one shown; a closed one is not replaced but
// followed by a new one. Whatever is asked while the service has not yet
// given the id waits for it.
TEST_F(Notifications, OneNotificationAtATime) {
    ASSERT_TRUE(ServerUp());
    Notify(QStringLiteral("Erro: 1"));
    Notify(QStringLiteral("Erro: 2")); // before the first id is known
    ASSERT_TRUE(CallsReach(2));
    EXPECT_EQ(server->ReplacesId(0), 0u);
    EXPECT_EQ(server->ReplacesId(1), 7u) << "the second replaces the first";

    Notify(QStringLiteral("Aviso"), Urgency::Normal);
    ASSERT_TRUE(CallsReach(3));
    EXPECT_EQ(server->ReplacesId(2), 7u);
    EXPECT_EQ(server->Urgency(2), 1) << "a warning is of normal urgency";

    notifications->Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->closed.isEmpty(); }, 5000));
    EXPECT_EQ(server->closed, QList<uint>{7});
    EXPECT_FALSE(notifications->Shown());
    notifications->Close();

    Notify(QStringLiteral("Erro: 3"));
    ASSERT_TRUE(CallsReach(4));
    EXPECT_EQ(server->ReplacesId(3), 0u) << "the closed one is not brought back";
    // Dismissed on the desktop (the signal follows the answer that gave
    // the id): the next is a new one too.
    emit server->NotificationClosed(8, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications->Shown(); }, 5000));

    // Closed while its id is still on the way (no answer is read before
    // the loop runs): closed once the id comes.
    Notify(QStringLiteral("Erro: 4"));
    notifications->Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->closed.size() == 2; }, 5000));
    EXPECT_EQ(server->ReplacesId(4), 0u);
    EXPECT_EQ(server->closed.back(), 9u);
    EXPECT_FALSE(notifications->Shown());
    EXPECT_EQ(unheard, 0);
}

} // namespace
} // namespace tivano::desktop

#include "test_sessionbus.moc"
