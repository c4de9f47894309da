// What the operator hears and sees of an exception report: while the
// window is away it is a notification, and its box waits for the window;
// one box at a time, with the latest text; the label says it too while the
// box is open; a run that completes closes the box and the notification.
// The window's notifications go to a server of the test's own, on a session
// bus that this test's main sets up before anything opens the session bus.

#include "control/controlfixture.h"
#include "desktop/dcMinTray.h"
#include "desktop/onview.h"
#include "support/offscreen.h"
#include "support/privatebus.h"
#include "ui/errorreport.h"

#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tivano::test {
namespace {

// The session bus of the whole run, with the notification server on it.
class NotifiedSession final : public ::testing::Environment {
public:
    static FakeNotifications* server;

    void SetUp() override {
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_TRUE(bus_->Up()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8().constData(), 1);
        QDBusConnection desktop = bus_->Connect(QStringLiteral("desktop"));
        server = new FakeNotifications(&object_);
        ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           &object_, QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        server = nullptr;
        bus_.reset();
    }

private:
    QObject object_;
    std::unique_ptr<PrivateBus> bus_;
};

FakeNotifications* NotifiedSession::server = nullptr;

std::vector<QMessageBox*> ReportBoxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->objectName() == "exceptionReport")
            boxes.push_back(box);
    return boxes;
}

void Report(const char* message) {
    ui::Guarded([message] { throw std::runtime_error(message); });
}

// The window as the program runs it: the application's main form, whose
// listener hears every report.
class Reports : public ControlTest {
protected:
    void SetUp() override {
        ASSERT_NE(NotifiedSession::server, nullptr);
        server().calls.clear();
        server().closed.clear();
        server().nextId = 7;
        ControlTest::SetUp();
        Settings("INICIO=09:00\r\nDATA=30/11/2026\r\n");
        desktop::SetApplicationMainForm(&w());
        ui::SetExceptionReportListener(
            [this](const QString& text) { w().ExceptionReported(text); });
        w().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    }
    void TearDown() override {
        ui::CloseExceptionReport();
        ui::SetExceptionReportListener(nullptr);
        desktop::SetApplicationMainForm(nullptr);
        ControlTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static FakeNotifications& server() { return *NotifiedSession::server; }
    bool CallsReach(int count) {
        return QTest::qWaitFor([count] { return server().calls.size() >= count; }, 5000);
    }
    // Into the tray or, without one (as here), minimized.
    void SendAway() {
        w().btminClick();
        ASSERT_FALSE(desktop::IsOnView(desktop::ViewOf(w())));
    }
    void BringBack() {
        w().dc->Restore();
        ASSERT_TRUE(desktop::IsOnView(desktop::ViewOf(w())));
    }
    // The one box, once it is open; nullptr when none opens, or more than one.
    QMessageBox* OneBoxOpens() {
        if (!QTest::qWaitFor([] { return !ReportBoxes().empty(); }, 5000))
            return nullptr;
        QCoreApplication::processEvents();
        const std::vector<QMessageBox*> boxes = ReportBoxes();
        return boxes.size() == 1 ? boxes.front() : nullptr;
    }
    bool LabelShows(const QString& text) {
        return w().tentativa->isVisible() && w().tentativa->text() == text;
    }
};

TEST_F(Reports, WhileAwayANotificationAndOneBoxWithTheLatestTextOnReturn) {
    SendAway();
    Report("Disco cheio");
    EXPECT_TRUE(ReportBoxes().empty()) << "a box opened while the window was away";
    ASSERT_TRUE(CallsReach(1)) << "no notification";
    EXPECT_EQ(server().Body(0), QStringLiteral("Disco cheio."));
    EXPECT_EQ(server().Urgency(0), 2) << "critical, as every failure";

    Report("Rede em baixo");
    EXPECT_TRUE(ReportBoxes().empty());
    ASSERT_TRUE(CallsReach(2));
    EXPECT_EQ(server().Body(1), QStringLiteral("Rede em baixo."));
    EXPECT_EQ(server().ReplacesId(1), 7u) << "one notification, replaced";

    BringBack();
    QMessageBox* box = OneBoxOpens();
    ASSERT_NE(box, nullptr) << ReportBoxes().size() << " boxes";
    EXPECT_EQ(box->text(), QStringLiteral("Rede em baixo."));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Tivano Export"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->parentWidget(), &w());
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    EXPECT_TRUE(LabelShows(QStringLiteral("Rede em baixo."))) << Outcome().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return !server().LastShown(); }, 5000))
        << "the notification stayed once the window was seen";
}

// An open box takes a later report's text, the window on view or away.
TEST_F(Reports, ALaterReportUpdatesTheOpenBox) {
    Report("Disco cheio");
    QMessageBox* box = OneBoxOpens();
    ASSERT_NE(box, nullptr);
    Report("Rede em baixo");
    EXPECT_EQ(OneBoxOpens(), box);
    EXPECT_EQ(box->text(), QStringLiteral("Rede em baixo."));

    SendAway();
    Report("Disco cheio outra vez");
    EXPECT_EQ(OneBoxOpens(), box);
    EXPECT_EQ(box->text(), QStringLiteral("Disco cheio outra vez."));
    BringBack();
    EXPECT_EQ(OneBoxOpens(), box);
    EXPECT_EQ(box->text(), QStringLiteral("Disco cheio outra vez."));
}

// A run that completes ends what told of the earlier failure: the box,
// open or waiting for the window, and the notification.
TEST_F(Reports, ACompletedRunClosesTheBoxAndTheNotification) {
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "reported while away" : "reported on view");
        server().calls.clear();
        server().closed.clear();
        if (away)
            SendAway();
        Report("Disco cheio");
        if (away) {
            ASSERT_TRUE(CallsReach(1));
            ASSERT_TRUE(ui::ExceptionReportHeld());
        } else {
            ASSERT_NE(OneBoxOpens(), nullptr);
        }

        Settings("INICIO=09:00\r\nDATA=30/11/2026\r\n");
        w().processarClick();
        ASSERT_TRUE(LabelShows(QStringLiteral("Exportação concluida!"))) << Outcome().toStdString();
        EXPECT_FALSE(ui::ExceptionReportPending());
        EXPECT_TRUE(QTest::qWaitFor([] { return ReportBoxes().empty(); }, 5000));
        if (away) {
            EXPECT_TRUE(QTest::qWaitFor([] { return !server().LastShown(); }, 5000))
                << "the notification stayed";
            BringBack();
            QCoreApplication::processEvents();
            EXPECT_TRUE(ReportBoxes().empty()) << "the box came back with the window";
        }
        EXPECT_TRUE(LabelShows(QStringLiteral("Exportação concluida!"))) << Outcome().toStdString();
    }
}

// The label says what the box says while the box is open, a tick between;
// once the box is closed, the next tick hides it as any outcome.
TEST_F(Reports, TheLabelKeepsTheFailureWhileItsBoxIsOpen) {
    struct Case {
        const char* name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"a handler's exception", [] { Report("Disco cheio"); }},
        {"a run without DATA on a database without its table",
         [this] {
             Settings("INICIO=09:00\r\n");
             db_->Execute("DROP TABLE marcacoes");
             w().processar->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.fail();
        QMessageBox* box = OneBoxOpens();
        ASSERT_NE(box, nullptr);
        const QString text = box->text();
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(LabelShows(text)) << Outcome().toStdString();

        w().ttTimer(); // not the start minute: it would hide the outcome
        EXPECT_TRUE(LabelShows(text)) << "hidden under the open box";

        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(QTest::qWaitFor([] { return ReportBoxes().empty(); }, 5000));
        EXPECT_TRUE(LabelShows(text)) << "the label keeps it until the next tick";
        w().ttTimer();
        EXPECT_TRUE(w().tentativa->isHidden());
    }
}

} // namespace
} // namespace tivano::test

int main(int argc, char** argv) {
    ::testing::AddGlobalTestEnvironment(new tivano::test::NotifiedSession);
    return tivano::test::RunOffscreen(argc, argv);
}
