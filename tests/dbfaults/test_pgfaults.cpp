// Faults of a real PostgreSQL server met by the scheduled run: the server
// down or stopped under a day's query, a wrong password, a table or column
// that is missing or of the wrong type. On a cluster of the tests' own, since
// they stop it and change its login rules.

#include "dbfaults/faultwindow.h"
#include "dbfaults/owncluster.h"
#include "support/punchdb.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace tivano::test {
namespace {

// The password of the role that the connection file logs in as.
constexpr const char* kPassword = "Segr3do!Tivano";

class PgFaultTest : public OwnClusterTest<PgFaultTest> {
public:
    static void SetUpTestSuite() {
        if (!StartCluster())
            return;
        cluster_->Execute("CREATE ROLE operador LOGIN SUPERUSER PASSWORD 'other'");
        cluster_->AskPasswordOf("operador");
    }

    void SetUp() override {
        if (!PostgresConnectionString())
            GTEST_SKIP() << "TIVANO_TEST_PG is not set: the PostgreSQL binaries may be missing";
        ASSERT_NE(cluster_, nullptr) << why_;
        FaultWindowTest::SetUp();
        cluster_->Execute(std::string("ALTER ROLE operador PASSWORD '") + kPassword + "'");
        db_ = CreatePostgresDatabase(cluster_->SuperuserConnection());
        db_->CreateTable();
        db_->InsertFixturePunches();
        WriteUdl(UdlFor(db_->ConnectionString()) + "\r\n");
    }
    void TearDown() override {
        FaultWindowTest::TearDown();
        db_.reset();
    }

    // The punch schema's connection, as operador with the password.
    static std::string UdlFor(std::string connection) {
        const std::string superuser = "Uid=postgres;";
        connection.replace(connection.find(superuser), superuser.size(),
                           std::string("Uid=operador;PWD=") + kPassword + ";");
        return connection;
    }

    // The fixture table as `columns` describe it.
    void RemakeTable(const std::string& columns) {
        db_->Execute("DROP TABLE marcacoes");
        db_->CreateTable(columns);
    }
    void RemakeStandardTable() {
        RemakeTable(PunchDatabase::StandardColumns());
        db_->InsertFixturePunches();
    }

    // A failed run on day `failingDay`, whose earlier file is kept; the days
    // before it are finished.
    void ExpectFailedRun(int failingDay, const std::vector<std::string>& messageParts) {
        SCOPED_TRACE(Outcome().toStdString());
        EXPECT_TRUE(Outcome().startsWith("Erro: "));
        EXPECT_FALSE(w().tentativa->isHidden());
        for (const std::string& part : messageParts)
            EXPECT_NE(Outcome().toStdString().find(part), std::string::npos) << part;
        std::vector<std::string> kept;
        for (int day = 1; day <= failingDay; ++day)
            kept.push_back(DayFile(day));
        ExpectNothingWritten(kept);
        EXPECT_EQ(Read(DayFile(failingDay)), kEarlier);
        ExpectIdleAfterTick();
        ExpectSecretKept(kPassword);
    }

    void ExpectRecovery() {
        Tick();
        ExpectFullRun("postgres-20261201.csv");
        ExpectIdleAfterTick();
    }

    std::string Port() const { return std::to_string(cluster_->port()); }

    // Day 2's query sleeps a minute in the server.
    void StallDayTwo() {
        db_->Execute("ALTER TABLE marcacoes RENAME TO punches");
        db_->Execute("CREATE FUNCTION stall(d timestamp) RETURNS boolean LANGUAGE plpgsql AS $$ "
                     "BEGIN IF d = '2026-12-02' THEN PERFORM pg_sleep(60); END IF; "
                     "RETURN true; END $$");
        db_->Execute("CREATE VIEW marcacoes AS SELECT * FROM punches WHERE stall(dataval)");
    }
    // A count of the queries sleeping in the server.
    static constexpr const char* kSleeping =
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'";

    std::unique_ptr<PunchDatabase> db_;
};

// Faults in place before the run, on its first day; the run after the fault
// is mended exports the same days in full.
struct EarlyFault {
    std::string name;
    std::function<void(PgFaultTest&)> inject;
    std::function<void(PgFaultTest&)> mend;
    std::function<std::vector<std::string>(const std::string& port)> message;
};

class PgEarlyFault : public PgFaultTest, public ::testing::WithParamInterface<EarlyFault> {};

TEST_P(PgEarlyFault, FailsTheRunAndTheNextRunRedoesIt) {
    GetParam().inject(*this);
    WriteFileBytes(dir_.file(DayFile(1)), kEarlier);
    Tick();
    ExpectFailedRun(1, GetParam().message(Port()));

    GetParam().mend(*this);
    ExpectRecovery();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PgEarlyFault,
    ::testing::Values(
        EarlyFault{"ServerDown", [](PgFaultTest&) { PgFaultTest::cluster_->Stop(); },
                   [](PgFaultTest&) { PgFaultTest::cluster_->Restart(); },
                   [](const std::string& port) -> std::vector<std::string> {
                       return {"Erro: Cannot connect to the database of ./Tivano.UDL (server "
                               "127.0.0.1, port " +
                                   port + ", database postgres): ",
                               "Connection refused"};
                   }},
        EarlyFault{"WrongPassword",
                   [](PgFaultTest&) {
                       PgFaultTest::cluster_->Execute("ALTER ROLE operador PASSWORD 'changed'");
                   },
                   [](PgFaultTest&) {
                       PgFaultTest::cluster_->Execute(
                           std::string("ALTER ROLE operador PASSWORD '") + kPassword + "'");
                   },
                   [](const std::string&) -> std::vector<std::string> {
                       return {"Erro: Cannot connect to the database of ./Tivano.UDL",
                               "password authentication failed for user \"operador\""};
                   }},
        EarlyFault{"TableMissing", [](PgFaultTest& f) { f.db_->Execute("DROP TABLE marcacoes"); },
                   [](PgFaultTest& f) {
                       f.db_->CreateTable();
                       f.db_->InsertFixturePunches();
                   },
                   [](const std::string&) -> std::vector<std::string> {
                       return {"Erro: q_marcacoes: ", "relation \"marcacoes\" does not exist"};
                   }},
        EarlyFault{"ColumnMissing",
                   [](PgFaultTest& f) {
                       f.RemakeTable(
                           "id integer, dataval timestamp, datahora timestamp, sentido integer, "
                           "empid integer, empname varchar(50), sentidochar varchar(10)");
                   },
                   [](PgFaultTest& f) { f.RemakeStandardTable(); },
                   [](const std::string&) -> std::vector<std::string> {
                       return {"Erro: q_marcacoes: Field 'diasemana' not found"};
                   }},
        EarlyFault{"ColumnOfTheWrongType",
                   [](PgFaultTest& f) {
                       f.RemakeTable(
                           "id integer, dataval timestamp, datahora timestamp, sentido integer, "
                           "empid bigint, empname varchar(50), sentidochar varchar(10), "
                           "diasemana varchar(10)");
                   },
                   [](PgFaultTest& f) { f.RemakeStandardTable(); },
                   [](const std::string&) -> std::vector<std::string> {
                       return {"Erro: q_marcacoes: Type mismatch for field 'empid', expecting: "
                               "Integer actual: LargeInt"};
                   }},
        // Dates kept as text: a server with a date type is not read as SQLite,
        // whose driver has none, is.
        EarlyFault{"DateColumnOfText",
                   [](PgFaultTest& f) {
                       std::string columns = PunchDatabase::StandardColumns();
                       columns.replace(columns.find("dataval {TS}"), 12, "dataval varchar(30)");
                       f.RemakeTable(columns);
                       f.db_->InsertFixturePunches();
                   },
                   [](PgFaultTest& f) { f.RemakeStandardTable(); },
                   [](const std::string&) -> std::vector<std::string> {
                       return {"Erro: q_marcacoes: Type mismatch for field 'dataval', expecting: "
                               "DateTime actual: String"};
                   }}),
    [](const auto& param) { return param.param.name; });

// Day 2's query waits inside the server; the server stops under it. Day 1
// is done and stays; day 2's earlier file stays.
TEST_F(PgFaultTest, ServerStoppedWhileADayQueryRuns) {
    StallDayTwo();
    WriteFileBytes(dir_.file(DayFile(2)), kEarlier);

    // The window goes on answering while the query waits in the server.
    std::atomic<bool> stalled = false;
    int answeredWhileStalled = 0;
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] { answeredWhileStalled += stalled; });
    answering.start();
    std::thread stopper([&] {
        stalled = cluster_->WaitFor(kSleeping);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cluster_->Stop();
    });
    Tick();
    stopper.join();
    answering.stop();
    ASSERT_TRUE(stalled) << "day 2's query never reached the server";
    EXPECT_GE(answeredWhileStalled, 3) << "the window froze while the query waited";
    ExpectFailedRun(2, {"Erro: q_marcacoes: ", "server closed the connection unexpectedly"});
    EXPECT_EQ(Read(DayFile(1)),
              ReadFileBytes(std::string(TIVANO_TEST_DATA) + "/golden/postgres-20261201.csv"));

    cluster_->Restart();
    db_->Execute("CREATE OR REPLACE VIEW marcacoes AS SELECT * FROM punches");
    ExpectRecovery();
}

// "Interromper..." while day 2's query waits in the server: the query is
// cancelled there and the run ends at once, as interrupted. Day 1 is done and
// stays; day 2's earlier file and DATA stay.
TEST_F(PgFaultTest, InterruptionCancelsADayQueryThatWaits) {
    StallDayTwo();
    WriteFileBytes(dir_.file(DayFile(2)), kEarlier);

    std::atomic<bool> stalled = false;
    std::thread watcher([&] { stalled = cluster_->WaitFor(kSleeping); });
    QTimer operatorHand;
    operatorHand.setInterval(5);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        if (stalled && !w().btstop->isHidden()) {
            operatorHand.stop();
            w().btstop->click();
        }
    });
    operatorHand.start();
    const auto start = std::chrono::steady_clock::now();
    Tick();
    const auto took = std::chrono::steady_clock::now() - start;
    watcher.join();
    operatorHand.stop();

    ASSERT_TRUE(stalled) << "day 2's query never reached the server";
    EXPECT_LT(took, std::chrono::seconds(20)) << "the query was left to sleep its 60 s";
    EXPECT_EQ(Outcome(), "Exportação interrompida!");
    ExpectNothingWritten({DayFile(1), DayFile(2)});
    EXPECT_EQ(Read(DayFile(1)),
              ReadFileBytes(std::string(TIVANO_TEST_DATA) + "/golden/postgres-20261201.csv"));
    EXPECT_EQ(Read(DayFile(2)), kEarlier);
    ExpectIdleAfterTick();
    EXPECT_TRUE(cluster_->WaitFor("SELECT CASE WHEN (" + std::string(kSleeping) +
                                  ") = 0 THEN 1 ELSE 0 END"))
        << "the query still runs on the server";

    db_->Execute("CREATE OR REPLACE VIEW marcacoes AS SELECT * FROM punches");
    ExpectRecovery();
}

// Ends operador's session once a day's query is open and its first punch
// is written, before the second is asked for.
class SessionKiller {
public:
    explicit SessionKiller(OwnCluster& cluster) : cluster_(cluster) {
        dm->beforeRow = [this](std::int64_t row) {
            if (killed_ || row != 2)
                return;
            killed_ = true;
            const std::string session = " FROM pg_stat_activity WHERE usename = 'operador'";
            cluster_.Execute("SELECT pg_terminate_backend(pid)" + session);
            gone_ = cluster_.WaitFor("SELECT CASE WHEN count(*) = 0 THEN 1 ELSE 0 END" + session);
        };
    }
    ~SessionKiller() { dm->beforeRow = nullptr; }
    bool killed() const { return killed_ && gone_; }

private:
    OwnCluster& cluster_;
    std::atomic<bool> killed_ = false;
    std::atomic<bool> gone_ = false;
};

// Rows fetched a few at a time: the session ends between two fetches of
// day 1. The rows read so far are not the day: its file is not replaced.
TEST_F(PgFaultTest, SessionEndedWhileRowsAreFetched) {
    WriteUdl(UdlFor(db_->ConnectionString()) + "UseDeclareFetch=1;Fetch=1;\r\n");
    WriteFileBytes(dir_.file(DayFile(1)), kEarlier);
    {
        SessionKiller killer(*cluster_);
        Tick();
        ASSERT_TRUE(killer.killed());
    }
    ExpectFailedRun(1, {"Erro: q_marcacoes: ", "terminating connection"});
    ExpectRecovery();
}

// Rows fetched all at once: the session ends after day 1 was read in full.
// Day 1 is whole, and day 2 is not asked of the dead connection.
TEST_F(PgFaultTest, SessionEndedAfterADayWasReadIsNotUsedAgain) {
    SessionKiller killer(*cluster_);
    Tick();
    ASSERT_TRUE(killer.killed());
    ExpectFullRun("postgres-20261201.csv");
    ExpectIdleAfterTick();
}

// What a message box said before the test answered it.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// No DATA: the earliest punch is looked up outside the export. Its failure
// leaves the handler and is reported in a message box; the timer goes on.
TEST_F(PgFaultTest, FailedEarliestDayLookupIsReportedAndTheScheduleGoesOn) {
    const std::string settings = "[OPCOES]\r\nINICIO=07:30\r\n";
    Settings(settings);
    cluster_->Stop();

    BoxSeen box;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown || box.seen)
            return;
        box = {true, shown->windowTitle(), shown->text(), shown->icon()};
        shown->button(QMessageBox::Ok)->click();
    });
    answer.start(5);
    NoteDescriptors(); // before the captures, which hold descriptors of their own
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    w().tt->start(0); // the tick comes from the timer, as in the program
    for (int i = 0; i < 1000 && !box.seen; ++i)
        QTest::qWait(10);
    output_ = ::testing::internal::GetCapturedStdout();
    output_ += ::testing::internal::GetCapturedStderr();
    answer.stop();

    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.title, "Tivano Export");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.text.startsWith("Cannot connect to the database of ./Tivano.UDL (server "
                                    "127.0.0.1, port " +
                                    QString::fromStdString(Port()) + ", database postgres): "))
        << box.text.toStdString();
    EXPECT_EQ(box.text.toStdString().find(kPassword), std::string::npos);
    EXPECT_EQ(SettingsBytes(), settings);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Tivano.UDL", "TivanoMarcacoes.ini"}));
    ExpectIdleAfterTick();
    ExpectSecretKept(kPassword);

    cluster_->Restart();
    ExpectRecovery();
}

} // namespace
} // namespace tivano::test
