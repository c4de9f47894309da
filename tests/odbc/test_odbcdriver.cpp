// What a connection string becomes for each driver the program knows, and
// what each connection can do: the streaming options added unless the
// operator set them, and the capabilities the export asks of a connection.

#include "platform/odbc.h"
#include "platform/odbcdriver.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tivano::odbc {
namespace {

// An environment variable set for the scope's life, and put back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DriverOptions, AddedWhereNeitherTheStringNorItsDataSourceSetsThem) {
    const std::string fetch = "Fetch=" + std::to_string(kPostgresFetchRows) + ";";
    struct Case {
        DriverKind kind;
        std::string given;
        std::vector<std::string> dataSourceKeys;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // As operators write them, with and without a closing ";".
        {DriverKind::SQLite,
         "Driver=SQLite3;Database=/srv/p.db",
         {},
         "Driver=SQLite3;Database=/srv/p.db;StepAPI=1;NoCreat=1;"},
        {DriverKind::SQLite,
         "Driver=SQLite3;Database=/srv/p.db;",
         {},
         "Driver=SQLite3;Database=/srv/p.db;StepAPI=1;NoCreat=1;"},
        {DriverKind::SQLite,
         "Driver=SQLite3;Database=p.db;stepapi=0;nocreat=0",
         {},
         "Driver=SQLite3;Database=p.db;stepapi=0;nocreat=0"},
        {DriverKind::SQLite, "DSN=ponto", {"StepAPI", "NoCreat"}, "DSN=ponto"},
        {DriverKind::SQLite, "DSN=ponto", {"Fetch"}, "DSN=ponto;StepAPI=1;NoCreat=1;"},
        {DriverKind::PostgreSQL,
         "Driver={PostgreSQL Unicode};Server=db1",
         {},
         "Driver={PostgreSQL Unicode};Server=db1;UseDeclareFetch=1;" + fetch},
        {DriverKind::PostgreSQL,
         "Driver={PostgreSQL Unicode};usedeclarefetch=0;",
         {},
         "Driver={PostgreSQL Unicode};usedeclarefetch=0;" + fetch},
        {DriverKind::PostgreSQL,
         "Driver={PostgreSQL Unicode};UseDeclareFetch=1;Fetch=100",
         {},
         "Driver={PostgreSQL Unicode};UseDeclareFetch=1;Fetch=100"},
        // psqlODBC's abbreviations, as it writes a connection string back.
        {DriverKind::PostgreSQL,
         "Driver={PostgreSQL Unicode};B6=0;A7=50",
         {},
         "Driver={PostgreSQL Unicode};B6=0;A7=50"},
        {DriverKind::PostgreSQL,
         "Driver={PostgreSQL Unicode};CX=1c305008b",
         {},
         "Driver={PostgreSQL Unicode};CX=1c305008b;" + fetch},
        {DriverKind::PostgreSQL, "DSN=ponto", {"UseDeclareFetch", "Fetch"}, "DSN=ponto"},
        // FreeTDS streams by itself; it needs a protocol version named.
        {DriverKind::FreeTds,
         "Driver=FreeTDS;Server=srv;Port=1433",
         {},
         "Driver=FreeTDS;Server=srv;Port=1433;TDS_Version=7.4;"},
        {DriverKind::FreeTds,
         "Driver=FreeTDS;Server=srv;tds_version=7.1;",
         {},
         "Driver=FreeTDS;Server=srv;tds_version=7.1;"},
        {DriverKind::FreeTds,
         "Driver=FreeTDS;Servername=ponto",
         {},
         "Driver=FreeTDS;Servername=ponto"},
        {DriverKind::FreeTds, "DSN=ponto", {"TDS_Version"}, "DSN=ponto"},
        {DriverKind::Other, "Driver=Other;Server=x", {}, "Driver=Other;Server=x"},
        // A value that merely holds a key's name sets nothing.
        {DriverKind::SQLite,
         "Driver=SQLite3;Database={/srv/StepAPI=0;p.db}",
         {},
         "Driver=SQLite3;Database={/srv/StepAPI=0;p.db};StepAPI=1;NoCreat=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const DataSourceSets dataSource = [&c](std::string_view key) {
            for (const std::string& k : c.dataSourceKeys)
                if (k == key)
                    return true;
            return false;
        };
        EXPECT_EQ(WithDriverOptions(c.given, c.kind, dataSource), c.expected);
    }
}

// The kind of driver a connection string leads to, through odbcinst.ini
// (Debian's drivers are registered by their packages) or a DSN of the
// user's odbc.ini.
TEST(DriverOptions, TargetIsFoundThroughTheDriverManagersFiles) {
    test::TempDir dir;
    test::WriteFileBytes(dir.file("odbc.ini"), "[ponto_sqlite]\nDriver=SQLite3\nstepapi=0\n"
                                               "[ponto_pg]\nDriver=PostgreSQL Unicode\n");
    const ScopedEnvironment userDataSources("ODBCINI", dir.file("odbc.ini"));
    struct Case {
        std::string connection;
        DriverKind kind;
    };
    const std::vector<Case> cases = {
        {"Driver=SQLite3;Database=x.db", DriverKind::SQLite},
        {"Driver={PostgreSQL Unicode};Server=db1", DriverKind::PostgreSQL},
        {"Driver={PostgreSQL ANSI};Server=db1", DriverKind::PostgreSQL},
        {"Driver=FreeTDS;Server=srv", DriverKind::FreeTds},
        {"driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Server=srv", DriverKind::FreeTds},
        {"Driver=NoSuchDriver", DriverKind::Other},
        {"DSN=ponto_sqlite", DriverKind::SQLite},
        {"DSN=ponto_pg;UID=x", DriverKind::PostgreSQL},
        {"DSN=no_such_dsn", DriverKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(TargetOf(c.connection).kind, c.kind);
    }
    const DriverTarget dsn = TargetOf("DSN=ponto_sqlite");
    ASSERT_TRUE(dsn.dataSourceSets);
    EXPECT_TRUE(dsn.dataSourceSets("StepAPI"));
    EXPECT_FALSE(dsn.dataSourceSets("Fetch"));
    EXPECT_FALSE(TargetOf("Driver=SQLite3").dataSourceSets);
}

TEST(Capabilities, FollowTheDriverThatTheDriverManagerReports) {
    test::TempDir dir;
    const Capabilities sqlite =
        Connection::open("Driver=SQLite3;NoCreat=0;Database=" + dir.file("x.db")).capabilities();
    EXPECT_FALSE(sqlite.hasDateType);
    EXPECT_TRUE(sqlite.valuesAsLiterals);
    EXPECT_FALSE(sqlite.fetchWhileCancelSafe);
    EXPECT_TRUE(sqlite.describesPrepared);
    if (const auto pg = test::PostgresConnectionString()) {
        const Capabilities postgres = Connection::open(*pg).capabilities();
        EXPECT_TRUE(postgres.hasDateType);
        EXPECT_FALSE(postgres.valuesAsLiterals);
        EXPECT_TRUE(postgres.fetchWhileCancelSafe);
        EXPECT_TRUE(postgres.describesPrepared);
    }
}

// psqlODBC would set the server's statement timeout before every query of a
// statement with a query timeout, and clear it after: the connection sets
// it once as it opens, from its own query timeout, and a query finds it in
// place.
TEST(Capabilities, PostgresStatementTimeoutIsTheConnections) {
    const auto pg = test::PostgresConnectionString();
    if (!pg)
        GTEST_SKIP() << "TIVANO_TEST_PG is not set: no PostgreSQL server to test against";
    for (const auto& [seconds, shown] : {std::pair{30, "30s"}, std::pair{7, "7s"}}) {
        Connection db = Connection::open(*pg, Timeouts{15, seconds});
        EXPECT_TRUE(db.capabilities().timeoutOnServer);
        for (int query = 0; query < 2; ++query) {
            Statement show = db.prepare("SHOW statement_timeout");
            show.execute();
            ASSERT_TRUE(show.fetch());
            EXPECT_EQ(show.getText(1), shown);
        }
    }
}

// Whether a connection made from `connection` hands out rows as the query
// yields them, for a query that fails to compute one of its later rows.
// Streamed, the execute succeeds and a fetch fails; read whole at once, the
// execute fails.
bool Streams(const std::string& connection, const std::string& sql) {
    Connection db = Connection::open(connection);
    Statement statement = db.prepare(sql);
    try {
        statement.execute();
    } catch (const Error&) {
        return false;
    }
    EXPECT_THROW(while (statement.fetch()){}, Error);
    return true;
}

// The connection strings an operator writes stream a day's rows; the same
// strings with streaming turned off, in any of the drivers' spellings, do
// not: what the operator wrote wins.
TEST(Streaming, PlainConnectionStringsStreamTheRows) {
    test::TempDir dir;
    const std::string sqlite = "Driver=SQLite3;Database=" + dir.file("s.db") + ";";
    {
        Connection db = Connection::open(sqlite + "NoCreat=0;");
        db.prepare("CREATE TABLE t (id integer)").execute();
        db.prepare("INSERT INTO t VALUES (1), (2), (3)").execute();
    }
    // abs() of the smallest integer overflows: an error at the second row.
    const std::string sqliteQuery =
        "SELECT CASE WHEN id = 2 THEN abs(-9223372036854775807 - 1) ELSE id END FROM t ORDER BY id";
    struct Case {
        std::string connection;
        bool streams;
    };
    std::vector<Case> cases = {
        {sqlite, true},
        {"Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" + dir.file("s.db"),
         true},
        {sqlite + "StepAPI=0;", false},
        {sqlite + "stepapi=0;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(Streams(c.connection, sqliteQuery), c.streams);
    }

    const auto pg = test::PostgresConnectionString();
    if (!pg)
        GTEST_SKIP() << "TIVANO_TEST_PG is not set: no PostgreSQL server to test against";
    // A division by zero past the first fetch's rows.
    const std::string pgQuery = "SELECT CASE WHEN i = " + std::to_string(kPostgresFetchRows + 10) +
                                " THEN 1 / (i - i) ELSE i END FROM generate_series(1, " +
                                std::to_string(kPostgresFetchRows + 20) + ") AS i";
    cases = {
        {*pg, true},
        {*pg + "UseDeclareFetch=0;", false},
        {*pg + "usedeclarefetch=0;", false},
        {*pg + "B6=0;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(Streams(c.connection, pgQuery), c.streams);
    }
}

} // namespace
} // namespace tivano::odbc
