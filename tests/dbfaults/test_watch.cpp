// The export's watch against a SQL Server that froze after the columns,
// through the real window: a box opened meanwhile (the date field's
// warning, an exception's report) does not hold it, so the no-answer limit
// and a stop still end the run while the box is open; and the read it gives
// up is counted in the run's record, which --status reports, until it
// returns.

#include "control/runrecord.h"
#include "control/statuscheck.h"
#include "dbfaults/faultwindow.h"
#include "export/backgroundcall.h"
#include "export/settings.h"
#include "platform/inifile.h"
#include "support/faketds.h"
#include "support/punchdb.h"
#include "ui/errorreport.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tivano::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The query timeout, short for the tests: the same watch as the real 30 s.
constexpr auto kNoAnswer = 3s;
const std::string kFrozenQuery =
    "Erro: q_marcacoes: no answer from the database for 3 s to the query";

class FrozenServerTest : public FaultWindowTest {
protected:
    void SetUp() override {
        FaultWindowTest::SetUp();
        dm->noAnswerLimit = kNoAnswer;
        dm->backgroundCalls = &calls_;
        server_.emplace(TdsBehaviour::FrozenAfterColumns);
        WriteUdl(server_->ConnectionString());
    }
    void TearDown() override {
        CloseBoxes();
        // The server hangs up: the read left behind returns.
        server_.reset();
        WaitForCallsToReturn();
        dm->backgroundCalls = nullptr;
        FaultWindowTest::TearDown();
    }

    static void CloseBoxes() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->done(QMessageBox::Ok);
        QCoreApplication::processEvents();
    }
    void WaitForCallsToReturn() {
        const auto until = Clock::now() + 20s;
        while (!calls_.WaitForNone(0s) && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(calls_.WaitForNone(0s)) << "the read left behind never returned";
    }
    // --status's decision, from the folder's record and settings as it
    // reads them, today as the window's clock has it.
    StatusReport Status() const {
        StatusFacts facts;
        facts.record = LoadRunRecord(dir_.file(".TivanoMarcacoes.estado"));
        IniFile settings(dir_.file("TivanoMarcacoes.ini"), CreateAtomicFile);
        facts.data = ReadSetting(settings, kData);
        facts.dataRecord = ReadSetting(settings, kDataRecord);
        facts.inicio = ReadSetting(settings, kInicio);
        facts.now = Now();
        facts.nowEpoch = std::time(nullptr);
        facts.formats = Regional();
        return CheckStatus(facts);
    }

    std::optional<FakeSqlServer> server_;
    BackgroundCalls calls_;
};

enum class Box { DateWarning, ExceptionReport };
enum class Stop { None, Button, WindowClosed };

struct BoxCase {
    const char* name;
    Box box;
    Stop stop;
    std::string outcome;
};

void PrintTo(const BoxCase& c, std::ostream* out) {
    *out << c.name;
}

class BoxWhileFrozen : public FrozenServerTest, public ::testing::WithParamInterface<BoxCase> {
protected:
    // Opens the case's box as the operator or a failing handler would.
    void OpenBox() {
        switch (GetParam().box) {
        case Box::DateWarning:
            w().lbdataforce->show();
            w().dataforce->show();
            w().dataforce->setText(QStringLiteral("31/02/2026"));
            QTest::keyClick(w().dataforce, Qt::Key_Return);
            break;
        case Box::ExceptionReport:
            ui::Guarded([] { throw std::runtime_error("Disco cheio"); });
            break;
        }
    }
    void AskToStop() {
        switch (GetParam().stop) {
        case Stop::None:
            break;
        case Stop::Button:
            w().btstop->click();
            break;
        case Stop::WindowClosed: // as the answer to SIGTERM does
            w().close();
            break;
        }
    }
};

// The box stays open all along; the run ends as it would without it.
TEST_P(BoxWhileFrozen, TheWatchGoesOnWhileTheBoxIsOpen) {
    const BoxCase& c = GetParam();
    QPointer<QMessageBox> box;
    bool opened = false;
    std::optional<Clock::time_point> stoppedAt;
    bool rescued = false;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] {
        if (opened || !server_->stalling())
            return;
        opened = true;
        OpenBox();
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (c.stop != Stop::None) {
            stoppedAt = Clock::now();
            AskToStop();
        }
    });
    // A watch that a box holds would wait for it for ever: the box is closed
    // after a while, so that the fault fails the test instead of hanging it.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        CloseBoxes();
    });
    hand.start(10);
    rescue.start(kNoAnswer + 20s);
    const auto start = Clock::now();
    Tick();
    const auto end = Clock::now();
    hand.stop();
    rescue.stop();

    ASSERT_TRUE(server_->stalling()) << "the server never froze";
    ASSERT_TRUE(opened) << "no box opened";
    EXPECT_FALSE(rescued) << "the run waited for the box to close";
    ASSERT_TRUE(box) << "the box closed before the run ended";
    EXPECT_TRUE(box->isVisible()) << "the box closed before the run ended";
    if (c.stop == Stop::None) {
        EXPECT_GE(end - start, kNoAnswer);
        EXPECT_LT(end - start, kNoAnswer + 10s);
    } else {
        ASSERT_TRUE(stoppedAt.has_value());
        // The stop's grace is 2 s.
        EXPECT_LT(end - *stoppedAt, 5s) << "the stop did not stop";
    }
    EXPECT_EQ(Outcome().toStdString(), c.outcome);
    ExpectNothingWritten({});
    EXPECT_FALSE(w().Exporting());
}

const std::string kInterrupted = "Exportação interrompida!";

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxWhileFrozen,
    ::testing::Values(
        BoxCase{"DateWarningAndNoAnswer", Box::DateWarning, Stop::None, kFrozenQuery},
        BoxCase{"ExceptionReportAndNoAnswer", Box::ExceptionReport, Stop::None, kFrozenQuery},
        BoxCase{"DateWarningAndStopButton", Box::DateWarning, Stop::Button, kInterrupted},
        BoxCase{"ExceptionReportAndWindowClosed", Box::ExceptionReport, Stop::WindowClosed,
                kInterrupted}),
    [](const auto& param) { return std::string(param.param.name); });

// The read given up on the frozen server is in the record of every run
// while it has not returned, and --status warns of it with its age; once
// it returns, the next tick's record no longer has it.
TEST_F(FrozenServerTest, AReadGivenUpIsRecordedUntilItReturns) {
    Tick();
    ASSERT_EQ(Outcome().toStdString(), kFrozenQuery);
    ASSERT_EQ(calls_.GivenUpStillRunning().count, 1);

    // The next run, on a database that answers, completes; the frozen read
    // still holds its connection.
    auto db = CreateSqliteDatabase(dir_.path().string());
    db->CreateTable();
    db->InsertFixturePunches();
    WriteUdl(db->ConnectionString());
    Tick();
    ASSERT_EQ(Outcome().toStdString(), "Exportação concluida!");
    const RecordRead read = LoadRunRecord(dir_.file(".TivanoMarcacoes.estado"));
    ASSERT_TRUE(std::holds_alternative<RunRecord>(read));
    const RunRecord& record = std::get<RunRecord>(read);
    EXPECT_EQ(record.callsLeft, 1);
    EXPECT_LE(record.oldestCallLeft, record.epoch - 3) << "the read began before its 3 s";
    EXPECT_GE(record.oldestCallLeft, record.epoch - 60);
    const StatusReport status = Status();
    EXPECT_EQ(status.level, StatusLevel::Warning) << status.line;
    EXPECT_NE(status.line.find("1 chamada abandonada ainda em curso, a mais antiga há "),
              std::string::npos)
        << status.line;

    // The server hangs up and the read returns: the next minute's tick,
    // which starts no run, records that, the run's outcome as it was.
    server_.reset();
    WaitForCallsToReturn();
    clock_.advanceMinute();
    Tick();
    const RecordRead after = LoadRunRecord(dir_.file(".TivanoMarcacoes.estado"));
    ASSERT_TRUE(std::holds_alternative<RunRecord>(after));
    RunRecord expected = record;
    expected.callsLeft = 0;
    expected.oldestCallLeft = 0;
    EXPECT_EQ(std::get<RunRecord>(after), expected);
    EXPECT_EQ(ReadFileBytes(dir_.file(".TivanoMarcacoes.estado")).find("calls_left"),
              std::string::npos);
    EXPECT_EQ(Status().level, StatusLevel::Ok) << Status().line;
}

// Failures that come while the report of an earlier one is open: one box,
// with the latest text; once it is closed, the next failure opens one.
TEST(ExceptionReport, ALaterFailureUpdatesTheOpenBox) {
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box && box->isVisible() && box->objectName() == "exceptionReport")
                boxes.push_back(box);
        return boxes;
    };
    ui::Guarded([] { throw std::runtime_error("Disco cheio"); });
    ui::Guarded([] { throw std::runtime_error("Rede em baixo"); });
    std::vector<QMessageBox*> boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->text(), "Rede em baixo.");
    EXPECT_EQ(QApplication::activeModalWidget(), boxes.front());

    boxes.front()->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown().empty());
    ui::Guarded([] { throw std::runtime_error("Disco cheio outra vez"); });
    boxes = shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front()->text(), "Disco cheio outra vez.");
    boxes.front()->button(QMessageBox::Ok)->click();
}

} // namespace
} // namespace tivano::test
