// A database that stops answering in the middle of a day: a PostgreSQL
// server frozen (SIGSTOP, as a hung machine or a network that drops every
// packet looks), a SQL Server that says nothing more after the columns or
// in the middle of a row. The run fails once one answer has been awaited
// for the query timeout, or ends at once as interrupted when the operator
// stops it; the day keeps its earlier file, DATA stays, and the read left
// behind in the driver puts nothing anywhere, even when the server answers
// again later. The next run works.

#include "dbfaults/faultwindow.h"
#include "dbfaults/owncluster.h"
#include "export/backgroundcall.h"
#include "support/faketds.h"
#include "support/punchdb.h"
#include "ui/widgets.h"

#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace tivano::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The query timeout, short for the tests: the same watch as the real 30 s.
constexpr auto kNoAnswer = 3s;

// What stops answering, and when.
enum class Stall {
    PostgresBeforeTheDay, // the server frozen before the run connects
    PostgresAmidTheRows,  // frozen before the third row of 1 December is sent
    TdsAfterTheColumns,   // SQL Server sends the columns, then nothing
    TdsAmidARow,          // SQL Server sends one punch and half of the next
};

struct StallCase {
    const char* name;
    Stall stall;
    bool operatorStops; // "Interromper..." pressed while the server is silent
    std::string outcome;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class StallTest : public FaultWindowTest, public ::testing::WithParamInterface<StallCase> {
public:
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }

protected:
    void SetUp() override {
        const Stall stall = GetParam().stall;
        const bool postgres =
            stall == Stall::PostgresBeforeTheDay || stall == Stall::PostgresAmidTheRows;
        if (postgres && !PostgresConnectionString())
            GTEST_SKIP() << "TIVANO_TEST_PG is not set: the PostgreSQL binaries may be missing";
        if (postgres && !cluster_) {
            std::string why;
            cluster_ = OwnCluster::Start(why).release();
            ASSERT_NE(cluster_, nullptr) << why;
        }
        FaultWindowTest::SetUp();
        dm->noAnswerLimit = kNoAnswer;
        dm->backgroundCalls = &calls_;
        if (postgres) {
            db_ = CreatePostgresDatabase(cluster_->SuperuserConnection());
            db_->CreateTable();
            db_->InsertFixturePunches();
            // A round trip for every row, so that the rows wait for the server.
            WriteUdl(db_->ConnectionString() + "UseDeclareFetch=1;Fetch=1;\r\n");
        } else {
            server_.emplace(stall == Stall::TdsAfterTheColumns ? TdsBehaviour::FrozenAfterColumns
                                                               : TdsBehaviour::FrozenMidRow);
            WriteUdl(server_->ConnectionString());
        }
    }
    void TearDown() override {
        Unfreeze();
        FaultWindowTest::TearDown();
        db_.reset();
    }

    // Arms the stall for the coming tick.
    void ArmStall() {
        switch (GetParam().stall) {
        case Stall::PostgresBeforeTheDay:
            cluster_->Freeze();
            frozen_ = true;
            break;
        case Stall::PostgresAmidTheRows:
            dm->beforeRow = [this](std::int64_t row) {
                if (row == 3 && !frozen_.exchange(true))
                    cluster_->Freeze();
            };
            break;
        case Stall::TdsAfterTheColumns:
        case Stall::TdsAmidARow:
            break;
        }
    }
    bool Silent() const { return server_ ? server_->stalling() : frozen_.load(); }

    // The server answers again (or hangs up), and the read left behind
    // returns.
    void Unfreeze() {
        if (frozen_.exchange(false))
            cluster_->Thaw();
        server_.reset();
    }

    static inline OwnCluster* cluster_ = nullptr;
    std::unique_ptr<PunchDatabase> db_;
    std::optional<FakeSqlServer> server_;
    std::atomic<bool> frozen_ = false;
    BackgroundCalls calls_;
};

TEST_P(StallTest, EndsTheRunInTimeAndLeavesNothingBehind) {
    const StallCase& c = GetParam();
    WriteFileBytes(dir_.file(DayFile(1)), kEarlier);
    ArmStall();

    std::optional<Clock::time_point> pressedAt;
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (c.operatorStops && !pressedAt && Silent() && !w().btstop->isHidden()) {
            pressedAt = Clock::now();
            w().btstop->click();
        }
    });
    operatorHand.start(10);
    const auto start = Clock::now();
    Tick();
    const auto end = Clock::now();
    operatorHand.stop();

    SCOPED_TRACE(Outcome().toStdString());
    ASSERT_TRUE(Silent()) << "the server never stopped answering";
    if (c.operatorStops) {
        ASSERT_TRUE(pressedAt.has_value());
        EXPECT_LT(end - *pressedAt, 5s) << "the stop did not stop";
    } else {
        EXPECT_GE(end - start, kNoAnswer);
        EXPECT_LT(end - start, kNoAnswer + 10s);
    }
    std::string outcome = c.outcome;
    if (const auto at = outcome.find("{PORT}"); at != std::string::npos)
        outcome.replace(at, 6, std::to_string(cluster_->port()));
    EXPECT_EQ(Outcome().toStdString(), outcome);
    ExpectNothingWritten({DayFile(1)});
    EXPECT_EQ(Read(DayFile(1)), kEarlier);

    // The server answers again: the read left behind in the driver goes on,
    // and still nothing of it reaches a file.
    Unfreeze();
    const auto until = Clock::now() + 20s;
    while (!calls_.WaitForNone(0s) && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(calls_.WaitForNone(0s)) << "the read left behind never returned";
    ExpectNothingWritten({DayFile(1)});
    EXPECT_EQ(Read(DayFile(1)), kEarlier);
    ExpectIdleAfterTick();

    // The next run, against a database that answers, exports the days.
    dm->beforeRow = nullptr;
    auto db = CreateSqliteDatabase(dir_.path().string());
    db->CreateTable();
    db->InsertFixturePunches();
    WriteUdl(db->ConnectionString());
    Tick();
    ExpectFullRun("sqlite-20261201.csv");
    ExpectIdleAfterTick();
}

const std::string kInterrupted = "Exportação interrompida!";

INSTANTIATE_TEST_SUITE_P(
    Cases, StallTest,
    ::testing::Values(
        StallCase{"PostgresFrozenBeforeTheConnect", Stall::PostgresBeforeTheDay, false,
                  "Erro: Cannot connect to the database of ./Tivano.UDL (server 127.0.0.1, "
                  "port {PORT}, database postgres): no answer from the database for 3 s to the "
                  "connect"},
        StallCase{"PostgresFrozenAmidTheRows", Stall::PostgresAmidTheRows, false,
                  "Erro: q_marcacoes: no answer from the database for 3 s to the fetch of row 3"},
        StallCase{"StopWhilePostgresIsFrozenAmidTheRows", Stall::PostgresAmidTheRows, true,
                  kInterrupted},
        StallCase{"StopWhilePostgresIsFrozenAtTheConnect", Stall::PostgresBeforeTheDay, true,
                  kInterrupted},
        StallCase{"TdsSilentAfterTheColumns", Stall::TdsAfterTheColumns, false,
                  "Erro: q_marcacoes: no answer from the database for 3 s to the query"},
        StallCase{"TdsSilentAmidARow", Stall::TdsAmidARow, false,
                  "Erro: q_marcacoes: no answer from the database for 3 s to the fetch of row 2"},
        StallCase{"StopWhileTdsIsSilentAfterTheColumns", Stall::TdsAfterTheColumns, true,
                  kInterrupted},
        StallCase{"StopWhileTdsIsSilentAmidARow", Stall::TdsAmidARow, true, kInterrupted}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tivano::test
