// A day's rows stream through the driver, as many at a time as the program
// asks for: the peak memory of a day of a million punches stays within
// 16 MiB of an empty day's, with the connection string as an operator
// writes it (the program adds what makes the driver stream).

#include "support/punchdb.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tivano {
namespace {

using test::Engine;

constexpr long kMostGrowthKiB = 16 * 1024;
constexpr long kPunches = 1000000;

// The environment with the address sanitizer's quarantine off, where it
// runs: freed memory held back to catch its later use would count as the
// peak of a day that keeps nothing.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> variables;
    std::string asan = "ASAN_OPTIONS=";
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) == 0)
            asan = std::string(*variable) + ":";
        else
            variables.emplace_back(*variable);
    }
    variables.push_back(asan + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    return variables;
}

// What the child printed, and its exit status (-1: no exit).
struct ChildRun {
    std::string output;
    int status = -1;
};

ChildRun RunChild(const std::vector<std::string>& arguments) {
    std::vector<std::string> variables = ChildEnvironment();
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ChildRun run;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// A million punches on 2 December 2026, none on the 1st.
std::string MillionPunches(Engine engine) {
    const std::string values =
        "i, 7, '2026-12-02 00:00:00.000', {TIME}, NULL, 1 + i % 2, 100 + i % 500, "
        "'Funcionário ' || (i % 500), CASE WHEN i % 2 = 0 THEN 'Entrada' ELSE 'Saída' END, "
        "'Quarta'";
    const std::string columns = "INSERT INTO marcacoes (id, terminal, dataval, datahora, obs, "
                                "sentido, empid, empname, sentidochar, diasemana) ";
    const std::string count = std::to_string(kPunches);
    std::string select;
    if (engine == Engine::SQLite) {
        // INSERT first: SQLite's driver would step a statement that begins
        // with WITH only as its rows were fetched.
        select = columns +
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 count + ") SELECT " + values + " FROM n";
        select.replace(select.find("{TIME}"), 6,
                       "datetime('2026-12-02', '+' || (i * 86 / 1000) || ' seconds')");
    } else {
        select = columns + "SELECT " + values + " FROM generate_series(1, " + count + ") AS i";
        select.replace(select.find("{TIME}"), 6,
                       "timestamp '2026-12-02' + (i * 86 / 1000) * interval '1 second'");
    }
    return select;
}

class PeakMemory : public ::testing::TestWithParam<Engine> {};

TEST_P(PeakMemory, AMillionPunchDayWithinSixteenMiBOfAnEmptyDay) {
    test::TempDir dir;
    auto db = GetParam() == Engine::SQLite ? test::CreateSqliteDatabase(dir.path().string())
                                           : test::CreatePostgresDatabase();
    if (!db)
        GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
    db->CreateTable();
    db->Execute(MillionPunches(GetParam()));
    test::WriteFileBytes(dir.file("Tivano.UDL"), db->ConnectionString() + "\r\n");

    const ChildRun run =
        RunChild({TIVANO_PEAK_CHILD, dir.path().string(), "2026-12-01", "2026-12-02"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream peaks(run.output);
    long emptyDay = 0, millionDay = 0;
    ASSERT_TRUE(peaks >> emptyDay >> millionDay) << run.output;
    RecordProperty("peak_empty_day_kib", std::to_string(emptyDay));
    RecordProperty("peak_million_day_kib", std::to_string(millionDay));
    EXPECT_LE(millionDay - emptyDay, kMostGrowthKiB)
        << "peak " << emptyDay << " KiB after the empty day, " << millionDay
        << " KiB after the million punches";

    // The day was read whole: a header and a line a punch.
    const std::string file = test::ReadFileBytes(dir.file("MARCACOES-20261202.csv"));
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), kPunches + 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, PeakMemory, ::testing::Values(Engine::SQLite, Engine::Postgres),
                         [](const auto& param) {
                             return param.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

} // namespace
} // namespace tivano
