/*
 * Builds real databases for a punch table, on SQLite or on PostgreSQL, behind one interface. The
 * shared steps (create the table, insert the fixture rows) only compose SQL and hand it to the
 * engine's Execute, which opens a connection of its own, puts the engine's date-time type in place
 * of {TS} and runs the statement. What one statement leaves for the next is therefore in the file
 * or the schema, not in a connection. CreateTable has to come before InsertFixturePunches, whose
 * statement names the table and its columns.
 */
#include "support/punchdb.h"

#include "platform/odbc.h"
#include "support/testsupport.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

namespace tivano::test {

namespace {

void ExecuteOn(odbc::Connection& connection, const std::string& sql) {
    odbc::Statement statement = connection.prepare(sql);
    statement.execute();
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would be found at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class SqliteDatabase final : public PunchDatabase {
public:
    // The program does not create a database file that is not there: an
    // empty file is a new database.
    explicit SqliteDatabase(const std::string& folder)
        : connectionString_("Driver=SQLite3;Database=" + folder + "/punches.db;") {
        // A file already there is left as it is, so a second object on the same folder reaches the
        // tables of the first.
        if (!std::filesystem::exists(folder + "/punches.db"))
            WriteFileBytes(folder + "/punches.db", "");
    }
    const std::string& ConnectionString() const override { return connectionString_; }
    Engine engine() const override { return Engine::SQLite; }
    void Execute(const std::string& sql) override {
        auto connection = odbc::Connection::open(connectionString_);
        ExecuteOn(connection, ReplaceAll(sql, "{TS}", "datetime"));
    }

private:
    std::string connectionString_;
};

// Owns one schema: made in the constructor, dropped with all it holds in the destructor. Objects
// on the same server can thus each have a `marcacoes` of their own.
class PostgresDatabase final : public PunchDatabase {
public:
    explicit PostgresDatabase(const std::string& server) : server_(server) {
        // The process id keeps apart test processes that run at once, the counter the objects of
        // one process: process 4321 makes punches_4321_1, then punches_4321_2.
        static std::atomic<int> counter{0};
        schema_ = "punches_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        auto connection = odbc::Connection::open(server_);
        // Process ids come round again, so a schema left by a process that died may bear this
        // name, and CREATE SCHEMA would fail on it.
        ExecuteOn(connection, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        ExecuteOn(connection, "CREATE SCHEMA " + schema_);
        // The driver runs ConnSettings as it connects, so the unqualified name `marcacoes` finds
        // this schema for whoever uses the string.
        connectionString_ = server_ + "ConnSettings={SET search_path TO " + schema_ + "};";
    }
    ~PostgresDatabase() override {
        // An exception that left a destructor would end the test process; a server that cannot be
        // reached keeps the schema instead.
        try {
            auto connection = odbc::Connection::open(server_);
            ExecuteOn(connection, "DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
        } catch (...) {
        }
    }
    const std::string& ConnectionString() const override { return connectionString_; }
    Engine engine() const override { return Engine::Postgres; }
    void Execute(const std::string& sql) override {
        auto connection = odbc::Connection::open(connectionString_);
        ExecuteOn(connection, ReplaceAll(sql, "{TS}", "timestamp(3)"));
    }

private:
    std::string server_;
    std::string schema_;
    std::string connectionString_;
};

} // namespace

std::string PunchDatabase::StandardColumns() {
    return "id integer, terminal integer, dataval {TS}, datahora {TS}, obs varchar(40), "
           "sentido smallint, empid integer, empname varchar(80), sentidochar varchar(10), "
           "diasemana varchar(10)";
}

void PunchDatabase::CreateTable(const std::string& columns) {
    Execute("CREATE TABLE marcacoes (" + columns + ")");
}

// Rows 2 and 3 share one time, 4 and 5 carry milliseconds, 6 has no datahora, and 7 is null in all
// but its id and its two dates.
void PunchDatabase::InsertFixturePunches() {
    // Dates as text in the form the SQLite driver sends its parameters in.
    const char* rows[] = {
        "(1, 7, '2026-12-01 00:00:00.000', '2026-12-01 00:00:00.000', 'x', 1, 101, "
        "'Ana Sofia Gonçalves', 'Entrada', 'Terça')",
        "(2, 7, '2026-12-01 00:00:00.000', '2026-12-01 08:00:00.000', NULL, 2, 102, "
        "'João; Pereira', 'Saída', 'Terça')",
        "(3, 7, '2026-12-01 00:00:00.000', '2026-12-01 08:00:00.000', NULL, 1, 103, "
        "'Łukasz Nowak', 'Entrada', 'Terça')",
        "(4, 8, '2026-12-01 00:00:00.000', '2026-12-01 12:30:15.250', NULL, 2, 104, "
        "'Inês Conceição', 'Saída', 'Terça')",
        "(5, 8, '2026-12-01 00:00:00.000', '2026-12-01 17:59:59.999', NULL, 1, 105, "
        "'Cantina € Lda', 'Entrada  ', 'Terça')",
        "(6, 8, '2026-12-01 00:00:00.000', NULL, NULL, 1, 106, 'Rui Sá', 'Entrada', 'Terça')",
        "(7, NULL, '2026-12-01 00:00:00.000', '2026-12-01 18:00:00.000', NULL, NULL, NULL, NULL, "
        "NULL, NULL)",
        // Counted to a day at a time other than midnight: never selected.
        "(8, 7, '2026-12-01 06:00:00.000', '2026-12-01 06:00:00.000', NULL, 1, 108, "
        "'Não Aparece', 'Entrada', 'Terça')",
        "(9, 7, '2026-12-02 00:00:00.000', '2026-12-02 09:00:00.000', NULL, 1, 101, "
        "'Ana Sofia Gonçalves', 'Entrada', 'Quarta')",
        // Longer than the field's 50 characters: kept whole.
        "(10, 7, '2026-12-01 00:00:00.000', '2026-12-01 19:00:00.000', NULL, 2, 110, "
        "'Maria da Conceição Albuquerque de Vasconcelos e Sá Pinto Ribeiro', 'Saída', 'Terça')",
    };
    // One statement: every statement here makes a connection of its own.
    std::string values;
    // The separator is empty only before the first row: "(1, ...), (2, ...)".
    for (const char* row : rows)
        values += (values.empty() ? "" : ", ") + std::string(row);
    // The columns are named, so the table may have them in another order, as long as it has them
    // all.
    Execute("INSERT INTO marcacoes (id, terminal, dataval, datahora, obs, sentido, empid, "
            "empname, sentidochar, diasemana) VALUES " +
            values);
}

std::unique_ptr<PunchDatabase> CreateSqliteDatabase(const std::string& folder) {
    return std::make_unique<SqliteDatabase>(folder);
}

std::unique_ptr<PunchDatabase> CreatePostgresDatabase() {
    auto server = PostgresConnectionString();
    if (!server)
        return nullptr;
    return std::make_unique<PostgresDatabase>(*server);
}

std::unique_ptr<PunchDatabase> CreatePostgresDatabase(const std::string& server) {
    return std::make_unique<PostgresDatabase>(server);
}

} // namespace tivano::test
