#pragma once
// A punch table in a real database for the export tests: a SQLite file in a
// temporary folder, or a schema of its own on the throwaway PostgreSQL server.

#include <memory>
#include <string>

namespace tivano::test {

enum class Engine { SQLite, Postgres };

class PunchDatabase {
public:
    virtual ~PunchDatabase() = default;
    // The ODBC connection string that reaches the table as `marcacoes`.
    virtual const std::string& ConnectionString() const = 0;
    virtual void Execute(const std::string& sql) = 0;
    virtual Engine engine() const = 0;

    // The table with the columns the module reads (and two it does not), in
    // an order other than the module's. "{TS}" in `columns` stands for the
    // engine's date-time type.
    void CreateTable(const std::string& columns = StandardColumns());
    static std::string StandardColumns();
    // The fixture punches of 1 and 2 December 2026 (3 December has none).
    void InsertFixturePunches();
};

// A SQLite database under `folder`; a PostgreSQL schema (nothing when no
// server runs: the caller skips).
std::unique_ptr<PunchDatabase> CreateSqliteDatabase(const std::string& folder);
std::unique_ptr<PunchDatabase> CreatePostgresDatabase();
// A schema of its own on the server that `server` (a connection string as a
// superuser, ending with ";") reaches.
std::unique_ptr<PunchDatabase> CreatePostgresDatabase(const std::string& server);

} // namespace tivano::test
