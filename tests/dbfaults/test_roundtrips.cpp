// The round trips of a run, counted where they arrive: a run logs in once,
// whatever it reads (the earliest day, the days read again, the new days),
// and each day costs the day query's few requests, nothing more; after the
// run the program holds no connection. Over a link of 20 ms each round
// trip is 20 ms of every day of a catch-up.

#include "dbfaults/faultwindow.h"
#include "dbfaults/owncluster.h"
#include "support/faketds.h"
#include "support/punchdb.h"
#include "ui/widgets.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace tivano::test {
namespace {

using namespace std::chrono_literals;

// The requests a day costs on PostgreSQL: the day query's cursor declared
// with its first rows, and closed with its transaction.
constexpr int kPgRequestsPerDay = 2;
// The connection's set-up, once a run: psqlODBC's own (its date style, and
// the look-up of the large-object type), the server's statement timeout,
// and the catalog query with which psqlODBC describes the day query's
// columns, once for the statement prepared.
constexpr int kPgSetUp = 4;

struct RunCase {
    const char* name;
    const char* settings;
    int days;    // day queries the run makes
    int lookups; // earliest-day look-ups
};

void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.name;
}

const RunCase kRuns[] = {
    {"CatchUp", "[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\n", 3, 0},
    // No DATA: the earliest punch, 1 December, is looked up first.
    {"EarliestDayLookedUp", "[OPCOES]\r\nINICIO=07:30\r\n", 3, 1},
    {"DaysReadAgain", "[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\nREVER=2\r\n", 5, 0},
};

// The lines of `log` that follow its first `from` bytes.
std::vector<std::string> LinesAfter(const std::string& log, std::size_t from) {
    std::vector<std::string> lines;
    std::istringstream in(log.substr(std::min(from, log.size())));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

class PgRoundTrips : public OwnClusterTest<PgRoundTrips>,
                     public ::testing::WithParamInterface<RunCase> {
public:
    static void SetUpTestSuite() {
        if (!StartCluster())
            return;
        // Every statement of the program's role in the log, and every login.
        cluster_->Execute("CREATE ROLE contador LOGIN SUPERUSER");
        cluster_->Execute("ALTER ROLE contador SET log_statement = 'all'");
        cluster_->Execute("ALTER SYSTEM SET log_connections = on");
        cluster_->Execute("SELECT pg_reload_conf()");
    }

protected:
    void SetUp() override {
        if (!PostgresConnectionString())
            GTEST_SKIP() << "TIVANO_TEST_PG is not set: the PostgreSQL binaries may be missing";
        ASSERT_NE(cluster_, nullptr) << why_;
        FaultWindowTest::SetUp();
        db_ = CreatePostgresDatabase(cluster_->SuperuserConnection());
        db_->CreateTable();
        db_->InsertFixturePunches();
        // The operator's plain connection string: the schema comes with the
        // role, not with a set-up of the connection string's own.
        const std::string& test = db_->ConnectionString();
        const std::string to = "search_path TO ";
        const std::size_t at = test.find(to) + to.size();
        const std::string schema = test.substr(at, test.find('}', at) - at);
        cluster_->Execute("ALTER ROLE contador SET search_path TO " + schema);
        WriteUdl("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" +
                 std::to_string(cluster_->port()) + ";Database=postgres;Uid=contador;\r\n");
    }
    void TearDown() override {
        FaultWindowTest::TearDown();
        db_.reset();
    }

    static constexpr const char* kSessions =
        "SELECT count(*) FROM pg_stat_activity WHERE usename = 'contador'";

    std::unique_ptr<PunchDatabase> db_;
};

TEST_P(PgRoundTrips, OneLoginAndTheDayQueryAlonePerDay) {
    const RunCase& c = GetParam();
    Settings(c.settings);
    const std::size_t logBefore = cluster_->Log().size();
    Tick();
    ASSERT_EQ(Outcome(), "Exportação concluida!") << lasterror;
    ExpectIdleAfterTick();
    // Between runs the program holds no connection.
    EXPECT_TRUE(cluster_->WaitFor(std::string("SELECT CASE WHEN (") + kSessions +
                                  ") = 0 THEN 1 ELSE 0 END"));

    const std::vector<std::string> lines = LinesAfter(cluster_->Log(), logBefore);
    std::string shown;
    for (const std::string& line : lines)
        shown += line + "\n";
    SCOPED_TRACE(shown);
    EXPECT_EQ(Count(lines, "connection authorized: user=contador"), 1);
    EXPECT_EQ(Count(lines, "FROM marcacoes WHERE dataval"), c.days);
    EXPECT_EQ(Count(lines, "MIN(dataval)"), c.lookups);
    // The statements of the connection's set-up come once a run, whatever
    // its length; a day adds its own requests, no more.
    const int statements = Count(lines, "LOG:  statement: ") + Count(lines, "LOG:  execute ");
    EXPECT_EQ(statements, kPgSetUp + 2 * c.lookups + kPgRequestsPerDay * c.days);
    EXPECT_EQ(Count(lines, "SET statement_timeout = 30000"), 1);
}

INSTANTIATE_TEST_SUITE_P(Runs, PgRoundTrips, ::testing::ValuesIn(kRuns),
                         [](const auto& param) { return std::string(param.param.name); });

// The same through FreeTDS, against a server that answers every request as
// for a day without punches and counts them.
class TdsRoundTrips : public FaultWindowTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TdsRoundTrips, OneLoginAndOneRequestPerRead) {
    const RunCase& c = GetParam();
    Settings(c.settings);
    FakeSqlServer server(TdsBehaviour::AnswerEveryRequest);
    WriteUdl(server.ConnectionString());
    Tick();
    ASSERT_EQ(Outcome(), "Exportação concluida!") << lasterror;
    ExpectIdleAfterTick();
    EXPECT_EQ(server.logins(), 1);
    EXPECT_EQ(server.requests(), c.days);
    // The run's connection is closed when it ends.
    for (int i = 0; i < 500 && server.hungUp() < 1; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.hungUp(), 1);
}

// The fake server has no earliest punch to give: the runs with DATA.
INSTANTIATE_TEST_SUITE_P(Runs, TdsRoundTrips, ::testing::Values(kRuns[0], kRuns[2]),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tivano::test
