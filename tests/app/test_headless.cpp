// The program on a server: no X server, no session bus. The schedule without
// a window, the one-shot runs and their exit statuses, the usage errors, a
// termination signal in the middle of a catch-up, and the end of a start
// that would need a window; one-shot runs handed to a running schedule (a
// caller stopped while it waits, callers of an earlier version, idle
// connections to the schedule's socket), and --status beside it.

#include "app/program.h"
#include "platform/folderlock.h"
#include "support/faketds.h"
#include "support/punchdb.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Program;
using test::ReadFileBytes;

// Whether the program under test was built with its window.
constexpr bool kWithWindow = TIVANO_PROGRAM_HAS_WINDOW;

const std::string kGolden = std::string(TIVANO_TEST_DATA) + "/golden/";
constexpr auto kRunLimit = 120s;

// The local date `daysFromToday` days from today, as strftime `format` writes it.
std::string LocalDate(int daysFromToday, const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday += daysFromToday;
    local.tm_hour = 12; // clear of a change of summer time
    std::mktime(&local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string CurrentMinute() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// A start minute that does not come while a test runs.
std::string MinuteInTwoHours() {
    std::time_t later = std::time(nullptr) + 2 * 3600;
    std::tm local{};
    localtime_r(&later, &local);
    char text[8];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

int SecondOfMinute() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_sec;
}

// A plain connection to the unix socket at `path`, as any process of the
// user can make one, without waiting; -1 when it cannot be made.
int ConnectTo(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `lines` to the socket at `path` and returns all that comes back
// until the other end closes, or two minutes pass.
std::string SendLines(const fs::path& path, const std::string& lines) {
    const int fd = ConnectTo(path);
    if (fd < 0)
        return "(no connection)";
    std::string answer;
    if (::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size())) {
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        char buffer[512];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

// Whether the other end has closed `fd`, looking now.
bool ClosedByPeer(int fd) {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// How many descriptors the process `pid` has open.
int OpenDescriptors(pid_t pid) {
    const fs::path folder = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<int>(std::distance(fs::directory_iterator(folder), {}));
}

// The descriptors this process may open, lowered while it lives: what a
// program started meanwhile gets.
class ScopedDescriptorLimit {
public:
    explicit ScopedDescriptorLimit(int most) {
        EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old_), 0);
        rlimit lowered = old_;
        lowered.rlim_cur = static_cast<rlim_t>(most);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
    }
    ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
    ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

private:
    rlimit old_{};
};

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder_.path() / "out");
        bus_ = std::make_unique<test::SilentSocket>(Program::BusSocket(logs_.path()).string());
        // An X server's socket that nobody else uses: where the X library
        // looks first for the display DISPLAY names.
        display_ = ":" + std::to_string(20000 + getpid() % 20000);
        xServer_ = std::make_unique<test::SilentSocket>("@/tmp/.X11-unix/X" + display_.substr(1));
    }
    void TearDown() override {
        EXPECT_FALSE(bus_->Reached()) << "something tried to reach a session bus";
        EXPECT_FALSE(xServer_->Reached()) << "something tried to reach the X server";
    }

    // The fixture punches of 1 to 3 December 2026.
    void UseFixtureDatabase() {
        db_ = test::CreateSqliteDatabase(data_.path().string());
        db_->CreateTable();
        db_->InsertFixturePunches();
        WriteConnection();
    }
    // `days` days up to yesterday, each with `punches` punches.
    void UseCatchUpDatabase(int days, int punches) {
        db_ = test::CreateSqliteDatabase(data_.path().string());
        db_->CreateTable();
        // The statement begins with INSERT: the SQLite driver would take one
        // beginning with WITH for a query and leave it unstepped.
        db_->Execute("INSERT INTO marcacoes (id, terminal, dataval, datahora, obs, sentido, empid, "
                     "empname, sentidochar, diasemana) WITH RECURSIVE d(n) AS (SELECT 1 UNION "
                     "ALL SELECT n + 1 FROM d WHERE n < " +
                     std::to_string(days) +
                     "), p(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM p WHERE i < " +
                     std::to_string(punches) +
                     ") SELECT n * 100000 + i, 7, "
                     "date('now', 'localtime', '-' || n || ' days') || ' 00:00:00.000', "
                     "date('now', 'localtime', '-' || n || ' days') || ' 08:00:00.000', NULL, 1, "
                     "i, 'José Gonçalves ' || i, 'Entrada', 'Terça' FROM d, p");
        WriteConnection();
    }
    void WriteConnection() {
        test::WriteFileBytes(folder_.file("Tivano.UDL"), db_->ConnectionString() + "\r\n");
    }
    void WriteSettings(const std::string& inicio, const std::string& data) {
        test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"), "[OPCOES]\r\nINICIO=" + inicio +
                                                                      "\r\nDATA=" + data +
                                                                      "\r\nFICHEIRO=.\\out\\M\r\n");
    }
    // INICIO the current minute. The first tick comes a second after the
    // start: the minute must not roll over before it, even on a loaded
    // machine.
    void WriteSettingsStartingNow(const std::string& data) {
        test::WaitFor([] { return SecondOfMinute() < 40; }, 30s);
        WriteSettings(CurrentMinute(), data);
    }
    std::string Settings() const { return ReadFileBytes(folder_.file("TivanoMarcacoes.ini")); }
    std::string DayFile(const std::string& yyyymmdd) const {
        return folder_.file("out/M-" + yyyymmdd + ".csv");
    }

    // With DISPLAY naming an X server that takes connections and answers
    // none, unless `extra` says otherwise: no run may try it.
    std::unique_ptr<Program> Start(const std::vector<std::string>& args,
                                   Program::Environment extra = {}) {
        extra.try_emplace("DISPLAY", display_.c_str());
        return std::make_unique<Program>(folder_.path(), args, logs_.path(), extra);
    }

    // Another start in the same folder while a program works there: the
    // same runtime folder and bus, its output in `logs`.
    std::unique_ptr<Program> StartBeside(const std::vector<std::string>& args,
                                         const test::TempDir& logs,
                                         Program::Environment extra = {}) {
        const std::string runtime = Program::RuntimeFolder(logs_.path()).string();
        const std::string bus = "unix:path=" + Program::BusSocket(logs_.path()).string();
        extra.try_emplace("XDG_RUNTIME_DIR", runtime.c_str());
        extra.try_emplace("DBUS_SESSION_BUS_ADDRESS", bus.c_str());
        extra.try_emplace("DISPLAY", display_.c_str());
        return std::make_unique<Program>(folder_.path(), args, logs.path(), extra);
    }
    // Runs a start beside the running program to its end; its status.
    std::optional<int> RunBeside(const std::vector<std::string>& args, std::string& err,
                                 Program::Environment extra = {}) {
        test::TempDir logs;
        auto program = StartBeside(args, logs, extra);
        const std::optional<int> status = program->Wait(kRunLimit);
        err = program->Stderr();
        lastOut_ = program->Stdout();
        return status;
    }
    // Once `program` answers later starts.
    bool Listening(Program& program) {
        return test::WaitFor(
                   [&] {
                       if (program.Wait(0s))
                           return true; // ended: said by the caller
                       for (const auto& entry :
                            fs::directory_iterator(Program::RuntimeFolder(logs_.path())))
                           if (entry.is_socket())
                               return true;
                       return false;
                   },
                   kRunLimit) &&
               !program.Wait(0s);
    }

    // The running program's socket for later starts; empty when there is
    // none.
    fs::path HandOverSocketPath() const {
        for (const auto& entry : fs::directory_iterator(Program::RuntimeFolder(logs_.path())))
            if (entry.is_socket())
                return entry.path();
        return {};
    }

    // The days 1 to 3 December 2026 as the golden files have them.
    void ExpectGoldenDays() {
        EXPECT_EQ(ReadFileBytes(DayFile("20261201")),
                  ReadFileBytes(kGolden + "sqlite-20261201.csv"));
        EXPECT_EQ(ReadFileBytes(DayFile("20261202")), ReadFileBytes(kGolden + "20261202.csv"));
        EXPECT_EQ(ReadFileBytes(DayFile("20261203")), ReadFileBytes(kGolden + "20261203.csv"));
    }

    // The days a catch-up stopped in the middle leaves: whole days first,
    // then the days not reached with their earlier file; no temporary file.
    void ExpectStoppedCleanly(int days, int punches) {
        int whole = 0;
        int untouched = 0;
        for (int n = days; n >= 1; --n) {
            const std::string bytes = ReadFileBytes(DayFile(LocalDate(-n, "%Y%m%d")));
            if (bytes == "earlier\r\n") {
                ++untouched;
                continue;
            }
            EXPECT_EQ(untouched, 0) << "a day written after one left untouched";
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), punches + 1);
            ++whole;
        }
        EXPECT_GE(whole, 1);
        EXPECT_GE(untouched, 1) << "the export ended before the signal came";
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }

    // Waits until the first day of a catch-up has its file written whole.
    bool FirstDayWritten(int days) {
        return test::WaitFor(
            [&] { return ReadFileBytes(DayFile(LocalDate(-days, "%Y%m%d"))) != "earlier\r\n"; },
            kRunLimit);
    }

    test::TempDir folder_;
    test::TempDir data_;
    test::TempDir logs_;
    std::unique_ptr<test::SilentSocket> bus_;
    std::string display_;
    std::unique_ptr<test::SilentSocket> xServer_;
    std::unique_ptr<test::PunchDatabase> db_;
    std::string lastOut_; // standard output of the last RunBeside
};

// ---------------------------------------------------------------- command line

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    std::string out; // on standard output
    std::string err; // on standard error
};

TEST_F(Headless, CommandLineAnswersWithoutRunning) {
    const CommandLineCase cases[] = {
        {{"--help"},
         0,
         "Usage: TivanoMarcacoes [--headless | --run-now | --day YYYY-MM-DD | --status]",
         ""},
        {{"--version"}, 0, "TivanoMarcacoes " TIVANO_VERSION, ""},
        {{"--verbose"}, 64, "", "TivanoMarcacoes: unknown option '--verbose'"},
        {{"--day", "16/12/2026"}, 64, "", "'16/12/2026' is not a day written as YYYY-MM-DD"},
        {{"--day=2026-02-29"}, 64, "", "2026-02-29 is not a day of the calendar"},
        {{"--day", "2026-13-01"}, 64, "", "2026-13-01 is not a day of the calendar"},
        {{"--day", "1899-12-29"}, 64, "", "1899-12-29 is outside the days that can be exported"},
        {{"--day", "2079-06-05"}, 64, "", "2079-06-05 is outside the days that can be exported"},
        {{"--day"}, 64, "", "--day needs the day to export, as YYYY-MM-DD"},
        {{"--run-now", "--headless"}, 64, "", "one option at a time"},
        {{"--run-now", "folder"}, 64, "", "one option at a time"},
        {{"--status", "--headless"}, 64, "", "one option at a time"},
        {{"folder"}, 64, "", "unexpected argument 'folder'"},
    };
    for (const CommandLineCase& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        auto program = Start(c.args);
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        if (c.out.empty())
            EXPECT_EQ(program->Stdout(), "");
        else
            EXPECT_TRUE(program->Stdout().starts_with(c.out)) << program->Stdout();
        if (c.err.empty()) {
            EXPECT_EQ(program->Stderr(), "");
        } else {
            EXPECT_NE(program->Stderr().find(c.err), std::string::npos) << program->Stderr();
            // A wrong command line shows the right one.
            EXPECT_NE(program->Stderr().find("Usage: TivanoMarcacoes"), std::string::npos);
        }
    }
    // Nothing ran: no day file, no settings file.
    EXPECT_TRUE(fs::is_empty(folder_.path() / "out"));
    EXPECT_FALSE(fs::exists(folder_.file("TivanoMarcacoes.ini")));
}

TEST_F(Headless, WindowWithoutDisplayEndsWithOneLine) {
    if (!kWithWindow)
        GTEST_SKIP() << "built without the window";
    struct Case {
        const char* display;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, "TivanoMarcacoes: no display to show the window on (DISPLAY is not set); "
                  "start it in a desktop session, or use --headless\n"},
        // No X server listens on this display.
        {":9731", "TivanoMarcacoes: the X display :9731 (DISPLAY) does not answer; start it in "
                  "a desktop session, or use --headless\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "DISPLAY unset");
        auto program = Start({}, {{"DISPLAY", c.display}});
        EXPECT_EQ(program->Wait(kRunLimit), 78);
        EXPECT_EQ(program->Stderr(), c.line);
    }
}

// A platform the user chose is Qt's to use: the window starts without a
// display, and a termination signal closes it.
TEST_F(Headless, WindowOnAPlatformTheUserChoseStarts) {
    if (!kWithWindow)
        GTEST_SKIP() << "built without the window";
    auto program = Start({}, {{"QT_QPA_PLATFORM", "offscreen"},
                              // The window's tray looks for a bus: not this test's.
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    // Once it answers a second start (after its answer to signals is in
    // place), the window holds the folder.
    EXPECT_TRUE(test::WaitFor(
        [&] {
            if (program->Wait(0s))
                return true; // ended: said below
            for (const auto& entry : fs::directory_iterator(Program::RuntimeFolder(logs_.path())))
                if (entry.is_socket())
                    return true;
            return false;
        },
        kRunLimit))
        << program->Stderr();
    ASSERT_FALSE(program->Wait(0s)) << "ended: " << program->Stderr();
    EXPECT_FALSE(FolderLock::Acquire(folder_.path().string()));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0) << program->Stderr();
}

// Built without the window (TIVANO_BUILD_UI=OFF), a start for the window
// says so and ends as one without a display.
TEST_F(Headless, WithoutTheWindowBuiltAStartForItSaysSo) {
    if (kWithWindow)
        GTEST_SKIP() << "built with the window";
    auto program = Start({}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(program->Wait(kRunLimit), 78);
    EXPECT_EQ(program->Stderr(), "TivanoMarcacoes: built without the window; use --headless, "
                                 "--run-now, --day or --status\n");
}

// ---------------------------------------------------------------- one-shot runs

TEST_F(Headless, RunNowExportsUpToYesterdayAndMovesData) {
    UseFixtureDatabase();
    // No INICIO: a run at once does not need one.
    test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"),
                         "[OPCOES]\r\nDATA=30/11/2026\r\nFICHEIRO=.\\out\\M\r\n");
    auto program = Start({"--run-now"});
    ASSERT_EQ(program->Wait(kRunLimit), 0) << program->Stderr();

    ExpectGoldenDays();
    EXPECT_TRUE(fs::exists(DayFile(LocalDate(-1, "%Y%m%d"))));
    EXPECT_FALSE(fs::exists(DayFile(LocalDate(0, "%Y%m%d"))));
    EXPECT_NE(Settings().find("DATA=" + LocalDate(-1, "%d/%m/%Y") + "\r\n"), std::string::npos)
        << Settings();
    const std::string err = program->Stderr();
    EXPECT_NE(err.find(" Exportação concluida! (dias 2026-12-01 a " + LocalDate(-1, "%F") +
                       "; 9 marcações escritas)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(program->Stdout(), "");
}

TEST_F(Headless, DayExportsThatDayAloneAndLeavesData) {
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026");
    const std::string before = Settings();
    auto program = Start({"--day", "2026-12-02"});
    ASSERT_EQ(program->Wait(kRunLimit), 0) << program->Stderr();

    EXPECT_EQ(ReadFileBytes(DayFile("20261202")), ReadFileBytes(kGolden + "20261202.csv"));
    EXPECT_EQ(test::SortedNames(folder_.path() / "out"),
              std::vector<std::string>{"M-20261202.csv"});
    EXPECT_EQ(Settings(), before);
    EXPECT_NE(program->Stderr().find(" Exportação concluida! (dia 2026-12-02;"), std::string::npos)
        << program->Stderr();
}

// A one-shot run reads the last days again as a scheduled one does: a
// punch that came late reaches its day, and the run ends with status 0.
TEST_F(Headless, RunNowWithReverBringsALatePunchToItsDay) {
    UseCatchUpDatabase(3, 2);
    WriteSettings("", LocalDate(-4, "%d/%m/%Y"));
    ASSERT_EQ(Start({"--run-now"})->Wait(kRunLimit), 0);
    const std::string settings = Settings() + "REVER=3\r\n";
    test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"), settings);
    const std::string untouched = ReadFileBytes(DayFile(LocalDate(-3, "%Y%m%d")));
    db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname, "
                 "sentidochar, diasemana) VALUES (999, date('now', 'localtime', '-2 days') || "
                 "' 00:00:00.000', date('now', 'localtime', '-2 days') || ' 17:00:00.000', 2, "
                 "1, 'José Gonçalves 1', 'Saída', 'Terça')");

    auto program = Start({"--run-now"});
    ASSERT_EQ(program->Wait(kRunLimit), 0) << program->Stderr();
    const std::string late = ReadFileBytes(DayFile(LocalDate(-2, "%Y%m%d")));
    EXPECT_EQ(std::count(late.begin(), late.end(), '\n'), 1 + 3);
    EXPECT_EQ(ReadFileBytes(DayFile(LocalDate(-3, "%Y%m%d"))), untouched);
    EXPECT_EQ(Settings(), settings);
    const std::string err = program->Stderr();
    const auto rewritten = err.find(" dia " + LocalDate(-2, "%F") +
                                    " escrito de novo: 1 marcação a mais, 0 a menos\n");
    const auto outcome = err.find(" Ultima data maior que o dia de ontem! (");
    EXPECT_NE(rewritten, std::string::npos) << err;
    EXPECT_NE(outcome, std::string::npos) << err;
    EXPECT_LT(rewritten, outcome) << err;
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    std::string data; // DATA; "yesterday" for yesterday's date
    bool connection;  // a Tivano.UDL to the fixture database
    bool folderHeld;  // another holder has the folder
    int status;
    std::string err;
    const char* locale = "pt_PT.UTF-8"; // LC_ALL
};

TEST_F(Headless, OneShotExitStatuses) {
    UseFixtureDatabase();
    const std::string yesterday = LocalDate(-1, "%d/%m/%Y");
    const StatusCase cases[] = {
        {"nothing to export",
         {"--run-now"},
         yesterday,
         true,
         false,
         0,
         " Ultima data maior que o dia de ontem!"},
        {"DATA not a date", {"--run-now"}, "31/02/2026", true, false, 1, " Erro: "},
        {"no database", {"--run-now"}, "30/11/2026", false, false, 1, " Erro: "},
        {"no database, one day", {"--day", "2026-12-01"}, yesterday, false, false, 1, " Erro: "},
        {"folder held",
         {"--run-now"},
         "30/11/2026",
         true,
         true,
         2,
         "Já há um TivanoMarcacoes a trabalhar nesta pasta:"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connection)
            WriteConnection();
        else
            test::WriteFileBytes(folder_.file("Tivano.UDL"),
                                 "Driver=SQLite3;Database=" + data_.file("missing/x.db") + "\r\n");
        WriteSettings("", c.data);
        const std::string before = Settings();
        std::optional<FolderLock> held;
        if (c.folderHeld)
            held = FolderLock::Acquire(folder_.path().string());
        auto program = Start(c.args, {{"LC_ALL", c.locale}});
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        EXPECT_NE(program->Stderr().find(c.err), std::string::npos) << program->Stderr();
        EXPECT_EQ(Settings(), before);
        EXPECT_TRUE(fs::is_empty(folder_.path() / "out"));
    }
}

// A damaged settings value or a punch time that is no date fails the run
// with status 1 and an "Erro:" naming the key or the column; the days are
// not written elsewhere, DATA stays, and --status reads the run's record.
// A DATA on the last day there is leaves a record --status reads.
TEST_F(Headless, DamagedValuesFailTheRunAndRecordsReadBack) {
    UseFixtureDatabase();
    struct Case {
        const char* name;
        std::string settings;
        std::string datahora; // of a punch of 2 December, SQL; empty: none
        int status;
        std::string err;
        std::vector<std::string> written; // in out/
        int statusLevel;
        std::string statusSays;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"NUL in FICHEIRO",
         "[OPCOES]\r\nDATA=30/11/2026\r\nFICHEIRO=.\\out\\M" + nul + "ARC\r\n",
         "",
         1,
         " Erro: FICHEIRO in ./TivanoMarcacoes.ini holds a control character (U+0000) at "
         "character 8: the value is not used\n",
         {},
         2,
         "última: Erro: FICHEIRO in ./TivanoMarcacoes.ini holds a control character "
         "(U+0000) at character 8: the value is not used às "},
        {"NUL in DATA",
         "[OPCOES]\r\nDATA=30/11/2026" + nul + "\r\nFICHEIRO=.\\out\\M\r\n",
         "",
         1,
         " Erro: DATA in ./TivanoMarcacoes.ini holds a control character (U+0000) at "
         "character 11",
         {},
         2,
         "DATA in ./TivanoMarcacoes.ini holds a control character (U+0000)"},
        {"a punch time that is a text",
         "[OPCOES]\r\nDATA=30/11/2026\r\nFICHEIRO=.\\out\\M\r\n",
         "'abc'",
         1,
         " Erro: q_marcacoes: datahora: 'abc' is not a date",
         {"M-20261201.csv"},
         2,
         "última: Erro: q_marcacoes: datahora: 'abc' is not a date"},
        {"DATA on the last day there is",
         "[OPCOES]\r\nDATA=31/12/9999\r\nFICHEIRO=.\\out\\M\r\n",
         "",
         0,
         " Ultima data maior que o dia de ontem!",
         {},
         1,
         "; DATA depois de ontem: os dias até lá não serão exportados; última: Ultima data "
         "maior que o dia de ontem! às "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_.path() / "out");
        fs::create_directory(folder_.path() / "out");
        db_->Execute("DELETE FROM marcacoes WHERE id = 999");
        if (!c.datahora.empty())
            db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname, "
                         "sentidochar, diasemana) VALUES (999, '2026-12-02 00:00:00.000', " +
                         c.datahora + ", 1, 7, 'Ana', 'Entrada', 'Quarta')");
        test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"), c.settings);
        auto program = Start({"--run-now"});
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        EXPECT_NE(program->Stderr().find(c.err), std::string::npos) << program->Stderr();
        EXPECT_EQ(test::SortedNames(folder_.path() / "out"), c.written);
        EXPECT_EQ(Settings(), c.settings) << "DATA stays";

        auto status = Start({"--status"});
        EXPECT_EQ(status->Wait(kRunLimit), c.statusLevel) << status->Stdout();
        EXPECT_NE(status->Stdout().find(c.statusSays), std::string::npos) << status->Stdout();
        EXPECT_EQ(status->Stdout().find("não se lê"), std::string::npos) << status->Stdout();
    }
}

// A FIFO at the name of a file the program reads (anyone who may write the
// folder may make one): the run or the check ends at once with the file
// named, never waits; DATA stays when the run fails, and no temporary file
// is left.
TEST_F(Headless, AFifoInPlaceOfAFileEndsTheRunNamingIt) {
    UseFixtureDatabase();
    const struct Case {
        const char* name; // in the working folder
        const char* mode;
        int status;
        std::string said; // on standard error, or standard output for --status
    } cases[] = {
        {"TivanoMarcacoes.ini", "--run-now", 1,
         " Erro: File access denied (./TivanoMarcacoes.ini: a FIFO, not a regular file)"},
        {"Tivano.UDL", "--run-now", 1,
         "Cannot read the connection file ./Tivano.UDL: a FIFO, not a regular file"},
        // The record of the days written: the run goes on without it.
        {".TivanoMarcacoes.dias", "--run-now", 0,
         "Aviso: Unable to read ./.TivanoMarcacoes.dias (a FIFO, not a regular file)"},
        {"out/M-20261202.csv", "--run-now", 1, "./out/M-20261202.csv: a FIFO, not a regular file"},
        // CRITICAL: DATA, 30/11/2026, is late besides.
        {".TivanoMarcacoes.estado", "--status", 2,
         ".TivanoMarcacoes.estado cannot be read (a FIFO, not a regular file)"},
        {"TivanoMarcacoes.ini", "--status", 3,
         "./TivanoMarcacoes.ini não se lê (a FIFO, not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        WriteConnection();
        WriteSettings("", "30/11/2026");
        const std::string path = folder_.file(c.name);
        fs::remove(path);
        test::MakeSpecialFile(path, test::SpecialFile::Fifo);
        const std::string before = std::string(c.name) == "TivanoMarcacoes.ini" || c.status == 0
                                       ? std::string()
                                       : Settings();
        std::string said;
        {
            const test::FifoWatchdog watchdog(path);
            auto program = Start({c.mode});
            EXPECT_EQ(program->Wait(kRunLimit), c.status);
            said = std::string(c.mode) == "--status" ? program->Stdout() : program->Stderr();
            EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        fs::remove(path);
        if (!before.empty()) {
            EXPECT_EQ(Settings(), before) << "DATA stays";
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
        for (const auto& entry : fs::directory_iterator(folder_.path() / "out"))
            fs::remove(entry.path());
    }
}

// ---------------------------------------------------------------- the schedule

TEST_F(Headless, ScheduleExportsAtTheStartMinuteAndEndsOnSigterm) {
    if (LocalDate(-1, "%Y%m%d") < "20261203")
        GTEST_SKIP() << "the fixture's days are not all before yesterday yet";
    UseFixtureDatabase();
    WriteSettingsStartingNow("30/11/2026");
    auto program = Start({"--headless"});
    ASSERT_TRUE(test::WaitFor(
        [&] { return Settings().find("DATA=" + LocalDate(-1, "%d/%m/%Y")) != std::string::npos; },
        kRunLimit))
        << Settings() << program->Stderr();
    ExpectGoldenDays();
    // Idle between ticks: a signal ends it at once.
    EXPECT_FALSE(program->Wait(0s)) << "the schedule ended on its own";
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0);
    const std::string err = program->Stderr();
    EXPECT_NE(err.find(" Exportação concluida! (dias 2026-12-01 a "), std::string::npos) << err;
    EXPECT_EQ(program->Stdout(), "");
}

// A signal in the middle of a catch-up stops the export after the line in
// progress: a one-shot run ends with status 3, the schedule with status 0.
TEST_F(Headless, SignalInTheMiddleOfACatchUp) {
    struct Case {
        const char* option;
        int signal;
        int status;
    };
    const Case cases[] = {
        {"--run-now", SIGTERM, 3},
        {"--run-now", SIGINT, 3},
        {"--run-now", SIGHUP, 3},
        {"--headless", SIGTERM, 0},
    };
    constexpr int kDays = 30;
    constexpr int kPunches = 15000;
    UseCatchUpDatabase(kDays, kPunches);
    const std::string data = LocalDate(-kDays - 1, "%d/%m/%Y");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + strsignal(c.signal));
        for (int n = 1; n <= kDays; ++n)
            test::WriteFileBytes(DayFile(LocalDate(-n, "%Y%m%d")), "earlier\r\n");
        // The schedule's first look at the start time is a second after
        // the start; INICIO does not matter to a run at once.
        WriteSettingsStartingNow(data);
        auto program = Start({c.option});
        ASSERT_TRUE(FirstDayWritten(kDays)) << program->Stderr();
        program->Signal(c.signal);
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        EXPECT_NE(program->Stderr().find(" Exportação interrompida!"), std::string::npos)
            << program->Stderr();
        ExpectStoppedCleanly(kDays, kPunches);
        EXPECT_NE(Settings().find("DATA=" + data + "\r\n"), std::string::npos) << Settings();
    }
}

// ---------------------------------------------------------------- a database that stops answering

// A server that says nothing more in the middle of a day's rows: the run
// fails once the query timeout has passed, and does not wait for the
// driver, which would wait as long as the server is silent.
TEST_F(Headless, ARunDoesNotWaitForASilentServer) {
    test::FakeSqlServer server(test::TdsBehaviour::FrozenMidRow);
    test::WriteFileBytes(folder_.file("Tivano.UDL"), server.ConnectionString());
    WriteSettings("", "30/11/2026");
    test::WriteFileBytes(DayFile("20261201"), "earlier\r\n");
    const std::string before = Settings();

    const auto start = std::chrono::steady_clock::now();
    auto program = Start({"--day", "2026-12-01"});
    EXPECT_EQ(program->Wait(kRunLimit), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 30s);
    EXPECT_LT(took, 45s);
    EXPECT_NE(program->Stderr().find(" Erro: q_marcacoes: no answer from the database for 30 s "
                                     "to the fetch of row 2"),
              std::string::npos)
        << program->Stderr();
    EXPECT_EQ(ReadFileBytes(DayFile("20261201")), "earlier\r\n");
    EXPECT_EQ(test::SortedNames(folder_.path() / "out"),
              std::vector<std::string>{"M-20261201.csv"});
    EXPECT_EQ(Settings(), before);
}

// A stop while the database says nothing - at the connect, in the middle of
// a day's rows - ends the program within seconds: a one-shot run as
// interrupted (3), the schedule with 0.
TEST_F(Headless, ASignalEndsTheProgramWhileTheServerIsSilent) {
    struct Case {
        const char* name;
        test::TdsBehaviour server;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"connect, one day", test::TdsBehaviour::Silent, {"--day", "2026-12-01"}, 3},
        {"amid the rows, one day", test::TdsBehaviour::FrozenMidRow, {"--day", "2026-12-01"}, 3},
        {"amid the rows, run now", test::TdsBehaviour::FrozenAfterColumns, {"--run-now"}, 3},
        {"amid the rows, schedule", test::TdsBehaviour::FrozenMidRow, {"--headless"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSqlServer server(c.server);
        test::WriteFileBytes(folder_.file("Tivano.UDL"), server.ConnectionString());
        WriteSettingsStartingNow(LocalDate(-2, "%d/%m/%Y"));
        const std::string before = Settings();
        auto program = Start(c.args);
        ASSERT_TRUE(test::WaitFor([&] { return server.clients() > 0; }, kRunLimit))
            << program->Stderr();
        if (c.server != test::TdsBehaviour::Silent)
            ASSERT_TRUE(test::WaitFor([&] { return server.stalling(); }, kRunLimit));
        const auto signalled = std::chrono::steady_clock::now();
        program->Signal(SIGTERM);
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
        EXPECT_NE(program->Stderr().find(" Exportação interrompida!"), std::string::npos)
            << program->Stderr();
        EXPECT_EQ(Settings(), before);
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path()))
            EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
}

// A termination signal while the program is still starting (here: as it
// reads its settings and sweeps the day files' folder) is answered as any
// other: a one-shot run ends as interrupted, with its line.
TEST_F(Headless, ASignalWhileTheProgramStartsIsAnswered) {
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026");
    // Many files in the day files' folder make the start's sweep take a
    // moment.
    for (int i = 0; i < 50000; ++i)
        test::WriteFileBytes(folder_.file("out/other-" + std::to_string(i) + ".txt"), "");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder_.file("TivanoMarcacoes.ini").c_str(), IN_OPEN), 0);

    auto program = Start({"--run-now"});
    char event[sizeof(inotify_event) + 256];
    ASSERT_GT(read(watch, event, sizeof event), 0) << "the program never read its settings";
    program->Signal(SIGTERM);
    close(watch);
    EXPECT_EQ(program->Wait(kRunLimit), 3) << program->Stderr();
    EXPECT_NE(program->Stderr().find(" Exportação interrompida!"), std::string::npos)
        << program->Stderr();
}

// ---------------------------------------------------------------- --status

// --status takes no lock and needs no database: beside a running schedule,
// in another locale than the schedule's, it tells of the last run.
TEST_F(Headless, StatusBesideARunningSchedule) {
    UseFixtureDatabase();
    WriteSettings("", LocalDate(-1, "%d/%m/%Y"));
    std::string err;
    EXPECT_EQ(RunBeside({"--status"}, err), 3);
    EXPECT_EQ(lastOut_, "TIVANO UNKNOWN - nenhuma exportação registada nesta pasta; DATA " +
                            LocalDate(-1, "%F") + " | days_behind=0 punches=U age=U\n");
    EXPECT_EQ(err, "");

    WriteSettingsStartingNow("30/11/2026");
    auto program = Start({"--headless"});
    ASSERT_TRUE(test::WaitFor(
        [&] { return Settings().find("DATA=" + LocalDate(-1, "%d/%m/%Y")) != std::string::npos; },
        kRunLimit))
        << program->Stderr();
    ASSERT_TRUE(test::WaitFor([&] { return RunBeside({"--status"}, err) == 0; }, kRunLimit))
        << lastOut_;
    // A monitor's own locale does not change how DATA reads.
    for (const char* locale : {"pt_PT.UTF-8", "C", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(RunBeside({"--status"}, err, {{"LC_ALL", locale}}), 0);
        EXPECT_TRUE(std::regex_match(
            lastOut_, std::regex("TIVANO OK - Exportação concluida! às " + LocalDate(0, "%F") +
                                 R"( \d\d:\d\d:\d\d \(agendada\); DATA )" + LocalDate(-1, "%F") +
                                 R"( \| days_behind=0 punches=9 age=\d+s\n)")))
            << lastOut_;
        EXPECT_EQ(err, "");
    }
    EXPECT_FALSE(FolderLock::Acquire(folder_.path().string())) << "the schedule holds the folder";
    EXPECT_FALSE(program->Wait(0s));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0);
}

// ---------------------------------------------------------------- hand-over

// --day and --run-now while the schedule holds the folder: the schedule runs
// them, and the caller prints the outcome and ends as the run would have.
TEST_F(Headless, OneShotRunsAreHandedToTheRunningSchedule) {
    UseFixtureDatabase();
    WriteSettings(MinuteInTwoHours(), "30/11/2026");
    const std::string before = Settings();
    auto program = Start({"--headless"});
    ASSERT_TRUE(Listening(*program)) << program->Stderr();

    std::string err;
    EXPECT_EQ(RunBeside({"--day", "2026-12-02"}, err), 0);
    EXPECT_TRUE(std::regex_match(
        err, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Exportação concluida! \(dia )"
                        R"(2026-12-02; 1 marcação escrita\)\n)")))
        << err;
    EXPECT_EQ(ReadFileBytes(DayFile("20261202")), ReadFileBytes(kGolden + "20261202.csv"));
    EXPECT_EQ(Settings(), before) << "a day leaves DATA alone";

    EXPECT_EQ(RunBeside({"--run-now"}, err), 0);
    EXPECT_NE(err.find(" Exportação concluida! (dias 2026-12-01 a " + LocalDate(-1, "%F") +
                       "; 9 marcações escritas)\n"),
              std::string::npos)
        << err;
    ExpectGoldenDays();
    EXPECT_NE(Settings().find("DATA=" + LocalDate(-1, "%d/%m/%Y") + "\r\n"), std::string::npos)
        << Settings();
    EXPECT_EQ(RunBeside({"--status"}, err), 0);
    EXPECT_NE(lastOut_.find(" (processar já); DATA " + LocalDate(-1, "%F")), std::string::npos)
        << lastOut_;

    EXPECT_EQ(RunBeside({"--run-now"}, err), 0);
    EXPECT_NE(err.find(" Ultima data maior que o dia de ontem!"), std::string::npos) << err;

    // A failure ends the caller with status 1, and a monitor sees it.
    WriteSettings(MinuteInTwoHours(), LocalDate(-1, "%d/%m/%Y"));
    fs::remove_all(folder_.path() / "out");
    EXPECT_EQ(RunBeside({"--day", "2026-12-01"}, err), 1);
    EXPECT_NE(err.find(" Erro: Invalid filename (dia 2026-12-01;"), std::string::npos) << err;
    EXPECT_EQ(RunBeside({"--status"}, err), 2);
    EXPECT_TRUE(lastOut_.starts_with("TIVANO CRITICAL - a última exportação falhou; última: "
                                     "Erro: Invalid filename às "))
        << lastOut_;

    // The schedule's own journal has every run, and it goes on.
    const std::string journal = program->Stderr();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 4) << journal;

    // A caller of an earlier version (its request line of version 1) is
    // answered as it was.
    fs::create_directory(folder_.path() / "out");
    EXPECT_TRUE(std::regex_match(
        SendLines(HandOverSocketPath(), "TIVANO 1 day 2026-12-02\n"),
        std::regex(R"(ACCEPTED\nOUTCOME 0 \d{4}-\d\d-\d\d \d\d:\d\d:\d\d Exportação )"
                   R"(concluida! \(dia 2026-12-02; 1 marcação escrita\)\n)")));
    EXPECT_FALSE(program->Wait(0s));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0);
}

// While a run handed over exports, another start is told so and ends with
// status 2; the run's caller waits as long as the run takes, and is told its
// outcome, or that the running program went away without one.
TEST_F(Headless, AHandedOverRunInProgress) {
    constexpr int kDays = 30;
    constexpr int kPunches = 15000;
    UseCatchUpDatabase(kDays, kPunches);
    const std::string data = LocalDate(-kDays - 1, "%d/%m/%Y");
    struct Case {
        int signal;
        int status;        // the caller's
        std::string line;  // the caller's
        int programStatus; // the schedule's; -1 for a kill
    };
    const Case cases[] = {
        {SIGTERM, 3, " Exportação interrompida! (dias ", 0},
        {SIGKILL, 1,
         " O TivanoMarcacoes que trabalha nesta pasta (" + folder_.path().string() +
             ") terminou sem dar o resultado da exportação.\n",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        for (int n = 1; n <= kDays; ++n)
            test::WriteFileBytes(DayFile(LocalDate(-n, "%Y%m%d")), "earlier\r\n");
        WriteSettings(MinuteInTwoHours(), data);
        auto program = Start({"--headless"});
        ASSERT_TRUE(Listening(*program)) << program->Stderr();

        test::TempDir callerLogs;
        auto caller = StartBeside({"--run-now"}, callerLogs);
        ASSERT_TRUE(FirstDayWritten(kDays)) << program->Stderr();
        std::string err;
        EXPECT_EQ(RunBeside({"--day", LocalDate(-1, "%F")}, err), 2);
        EXPECT_NE(err.find(" O TivanoMarcacoes que trabalha nesta pasta (" +
                           folder_.path().string() +
                           ") está a meio de uma exportação; este termina sem exportar.\n"),
                  std::string::npos)
            << err;
        // Beside the export, a monitor gets its line at once.
        const auto status = RunBeside({"--status"}, err);
        EXPECT_TRUE(status && *status >= 0 && *status <= 3);
        EXPECT_TRUE(lastOut_.starts_with("TIVANO ")) << lastOut_;
        EXPECT_FALSE(caller->Wait(0s)) << "the caller waits for the run";

        program->Signal(c.signal);
        EXPECT_EQ(program->Wait(kRunLimit), c.programStatus);
        EXPECT_EQ(caller->Wait(kRunLimit), c.status);
        EXPECT_NE(caller->Stderr().find(c.line), std::string::npos) << caller->Stderr();
        if (c.signal == SIGTERM)
            ExpectStoppedCleanly(kDays, kPunches);
        EXPECT_NE(Settings().find("DATA=" + data + "\r\n"), std::string::npos) << Settings();
    }
}

// A caller waiting for a run it handed over, stopped by a signal while the
// database says nothing: it ends within 5 s with status 3, and the run it
// asked for ends interrupted with DATA left alone; the schedule goes on.
TEST_F(Headless, AStoppedCallerStopsTheRunItHandedOver) {
    struct Case {
        int signal;
        test::TdsBehaviour server;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {SIGTERM, test::TdsBehaviour::FrozenMidRow, {"--day", "2026-12-01"}},
        {SIGINT, test::TdsBehaviour::FrozenAfterColumns, {"--run-now"}},
        {SIGHUP, test::TdsBehaviour::FrozenMidRow, {"--run-now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        test::FakeSqlServer server(c.server);
        test::WriteFileBytes(folder_.file("Tivano.UDL"), server.ConnectionString());
        WriteSettings(MinuteInTwoHours(), LocalDate(-2, "%d/%m/%Y"));
        const std::string before = Settings();
        auto program = Start({"--headless"});
        ASSERT_TRUE(Listening(*program)) << program->Stderr();

        test::TempDir callerLogs;
        auto caller = StartBeside(c.args, callerLogs);
        ASSERT_TRUE(test::WaitFor([&] { return server.stalling(); }, kRunLimit))
            << program->Stderr() << caller->Stderr();
        const auto signalled = std::chrono::steady_clock::now();
        caller->Signal(c.signal);
        EXPECT_EQ(caller->Wait(kRunLimit), 3);
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s);
        EXPECT_NE(caller->Stderr().find(" Exportação interrompida!"), std::string::npos)
            << caller->Stderr();
        EXPECT_NE(program->Stderr().find(" Exportação interrompida!"), std::string::npos)
            << program->Stderr();
        EXPECT_EQ(Settings(), before);
        EXPECT_FALSE(program->Wait(0s)) << "the schedule goes on";
        program->Signal(SIGTERM);
        EXPECT_EQ(program->Wait(kRunLimit), 0);
    }
}

// Idle connections to the schedule's socket, more than it keeps, with a
// descriptor limit that would not hold them all: with room for the few it
// keeps, they neither close its socket nor keep a caller out. With less
// room than that, taking a connection fails and its socket closes: it
// listens again, says so once, and the next caller is answered.
TEST_F(Headless, IdleCallersDoNotEndTheHandOver) {
    UseFixtureDatabase();
    WriteSettings(MinuteInTwoHours(), "30/11/2026");
    // What the schedule has open while it waits.
    int waiting = 0;
    {
        auto program = Start({"--headless"});
        ASSERT_TRUE(Listening(*program)) << program->Stderr();
        waiting = OpenDescriptors(program->pid());
        program->Signal(SIGTERM);
        ASSERT_EQ(program->Wait(kRunLimit), 0);
    }
    constexpr int kIdle = 200;
    struct Case {
        const char* name;
        int room; // descriptors allowed beyond those open while it waits
        bool lost;
    };
    const Case cases[] = {{"room for the few kept", 48, false}, {"less room", 12, true}};
    // Without room the program runs with every descriptor taken, where the
    // undefined behaviour sanitizer cannot check a virtual call's type: it
    // reads the object through a pipe, and a pipe it cannot open makes any
    // object look like the wrong type. That check alone is off there.
    const test::TempDir sanitizer;
    test::WriteFileBytes(sanitizer.file("ubsan.supp"), "vptr:*\n");
    const char* const given = std::getenv("UBSAN_OPTIONS");
    const std::string starved =
        std::string(given ? given : "") + ":suppressions=" + sanitizer.file("ubsan.supp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Program> program;
        {
            const ScopedDescriptorLimit limit(waiting + c.room);
            Program::Environment extra;
            if (c.lost)
                extra.emplace("UBSAN_OPTIONS", starved.c_str());
            program = Start({"--headless"}, extra);
        }
        ASSERT_TRUE(Listening(*program)) << program->Stderr();
        const fs::path socket = HandOverSocketPath();
        std::vector<int> idle;
        for (int i = 0; i < kIdle; ++i)
            if (const int fd = ConnectTo(socket); fd >= 0)
                idle.push_back(fd);
        auto dropped = [&] { return std::count_if(idle.begin(), idle.end(), ClosedByPeer); };
        if (c.lost) {
            EXPECT_TRUE(test::WaitFor(
                [&] { return program->Stderr().find("went away") != std::string::npos; }, 30s))
                << program->Stderr();
            for (const int fd : idle)
                ::close(fd);
            idle.clear();
        } else {
            ASSERT_TRUE(test::WaitFor(
                [&] { return dropped() >= static_cast<long>(idle.size()) - 16; }, kRunLimit));
        }
        // A caller now, the idle ones still there when there was room.
        std::string err;
        EXPECT_EQ(RunBeside({"--day", "2026-12-02"}, err), 0) << err << program->Stderr();
        EXPECT_NE(err.find(" Exportação concluida! (dia 2026-12-02;"), std::string::npos) << err;
        for (const int fd : idle)
            ::close(fd);
        const std::string journal = program->Stderr();
        int said = 0;
        for (auto at = journal.find("went away"); at != std::string::npos;
             at = journal.find("went away", at + 1))
            ++said;
        EXPECT_EQ(said, c.lost ? 1 : 0) << journal;
        EXPECT_FALSE(program->Wait(0s));
        program->Signal(SIGTERM);
        EXPECT_EQ(program->Wait(kRunLimit), 0);
    }
}

// The schedule's working folder renamed from under it (a backup job, an
// operator tidying up): at the next tick the program says so and ends with
// a status that the service manager restarts on, instead of exporting
// where nobody looks.
TEST_F(Headless, TheScheduleEndsWhenItsFolderIsGone) {
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026"); // no start time: each tick only says so
    auto program = Start({"--headless"});
    ASSERT_TRUE(test::WaitFor(
        [&] { return program->Stderr().find("Não definiu hora de inicio!") != std::string::npos; },
        kRunLimit))
        << program->Stderr();
    const fs::path moved = folder_.path().string() + "-moved";
    fs::rename(folder_.path(), moved);
    const auto status = program->Wait(90s);
    fs::rename(moved, folder_.path());
    EXPECT_EQ(status, 75) << program->Stderr();
    // The system's reason comes in the locale's language.
    const std::string err = program->Stderr();
    EXPECT_NE(err.find(" The working folder " + folder_.path().string() +
                       " cannot be reached any more ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("): it was renamed or deleted: the program ends (status 75)\n"),
              std::string::npos)
        << err;
}

// --day for today, or a day still to come: exported as asked, and its line
// says that the day is not over; a past day's line says nothing of it.
TEST_F(Headless, ADayNotOverIsExportedWithAWarning) {
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026");
    struct Case {
        int fromToday;
        bool warned;
    };
    for (const Case c : {Case{0, true}, Case{3, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.fromToday);
        const std::string day = LocalDate(c.fromToday, "%Y-%m-%d");
        auto program = Start({"--day", day});
        EXPECT_EQ(program->Wait(kRunLimit), 0) << program->Stderr();
        const std::string err = program->Stderr();
        EXPECT_NE(err.find(" Exportação concluida! (dia " + day), std::string::npos) << err;
        EXPECT_EQ(err.find(" Aviso: o dia " + day +
                           " ainda não acabou: o seu ficheiro pode não ter todas as marcações do "
                           "dia") != std::string::npos,
                  c.warned)
            << err;
        EXPECT_TRUE(fs::exists(DayFile(LocalDate(c.fromToday, "%Y%m%d"))));
    }
}

// A standard error that nobody reads any more (cron's job whose mail went,
// a pipe whose reader left): the lines are dropped, and the run goes on to
// its end and stores DATA.
TEST_F(Headless, AStandardErrorNobodyReadsDoesNotEndTheRun) {
    if (LocalDate(-1, "%Y%m%d") < "20261203")
        GTEST_SKIP() << "the fixture's days are not all before yesterday yet";
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026");
    Program program(folder_.path(), {"--run-now"}, logs_.path(), {{"DISPLAY", display_.c_str()}},
                    Program::Errors::ReaderGone);
    EXPECT_EQ(program.Wait(kRunLimit), 0) << "ended by SIGPIPE";
    ExpectGoldenDays();
    EXPECT_NE(Settings().find("DATA=" + LocalDate(-1, "%d/%m/%Y")), std::string::npos)
        << Settings();
}

// ---------------------------------------------------------------- the journal's stream

// The "<device>:<inode>" of `file`, made empty when missing, as the service
// manager puts it in JOURNAL_STREAM: the program's standard error keeps the
// file (it is opened without being made anew).
std::string StreamOf(const fs::path& file) {
    if (!fs::exists(file))
        test::WriteFileBytes(file.string(), "");
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::regex kStampedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");

// Standard error that is the journal's stream: each line begins with its
// priority, and carries no date and time; with JOURNAL_STREAM naming
// another file, or unset, the lines are as always.
TEST_F(Headless, OnTheJournalsStreamEachLineHasItsPriority) {
    UseFixtureDatabase();
    WriteSettings("", "30/11/2026");
    const std::string stream = StreamOf(logs_.path() / "stderr");
    const std::string elsewhere = StreamOf(logs_.path() / "elsewhere");
    const std::string failing = "Driver=SQLite3;Database=" + data_.file("missing/x.db") + "\r\n";
    const std::string today = LocalDate(0, "%F");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool reachesDatabase;
        int status;
        std::string journal; // the first line in the journal's form
    };
    const Case cases[] = {
        {"a failed run", {"--day", "2026-12-01"}, false, 1, "<3>Erro: "},
        {"a run with a warning",
         {"--day", today},
         true,
         0,
         "<4>Exportação concluida! (dia " + today + "; 0 marcações escritas) Aviso: o dia " +
             today},
        {"a run",
         {"--day", "2026-12-02"},
         true,
         0,
         "<6>Exportação concluida! (dia 2026-12-02; 1 marcação escrita)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFileBytes(folder_.file("Tivano.UDL"),
                             c.reachesDatabase ? db_->ConnectionString() + "\r\n" : failing);
        auto program = Start(c.args, {{"JOURNAL_STREAM", stream.c_str()}});
        EXPECT_EQ(program->Wait(kRunLimit), c.status);
        const std::vector<std::string> journal = Lines(program->Stderr());
        ASSERT_EQ(journal.size(), 1u) << program->Stderr();
        EXPECT_TRUE(journal[0].starts_with(c.journal)) << journal[0];

        for (const char* other : {elsewhere.c_str(), static_cast<const char*>(nullptr)}) {
            auto plain = Start(c.args, {{"JOURNAL_STREAM", other}});
            EXPECT_EQ(plain->Wait(kRunLimit), c.status);
            const std::vector<std::string> lines = Lines(plain->Stderr());
            ASSERT_EQ(lines.size(), 1u) << plain->Stderr();
            EXPECT_TRUE(std::regex_match(lines[0], kStampedLine)) << lines[0];
            EXPECT_EQ(lines[0].substr(20), journal[0].substr(3));
        }
    }
    EXPECT_EQ(ReadFileBytes(logs_.file("elsewhere")), "");

    // What the start finds wrong in its folder asks the operator to act.
    const fs::perms before = fs::status(folder_.path()).permissions();
    fs::permissions(folder_.path(), fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::add);
    auto opened = Start({"--day", "2026-12-02"}, {{"JOURNAL_STREAM", stream.c_str()}});
    EXPECT_EQ(opened->Wait(kRunLimit), 0);
    fs::permissions(folder_.path(), before);
    const std::vector<std::string> start = Lines(opened->Stderr());
    ASSERT_EQ(start.size(), 2u) << opened->Stderr();
    EXPECT_TRUE(start[0].starts_with("<4>Warning: the working folder ")) << start[0];
    EXPECT_TRUE(start[1].starts_with("<6>Exportação concluida!")) << start[1];

    // A wrong command line: the message is an error, the usage after it not.
    auto program = Start({"--verbose"}, {{"JOURNAL_STREAM", stream.c_str()}});
    EXPECT_EQ(program->Wait(kRunLimit), 64);
    const std::vector<std::string> usage = Lines(program->Stderr());
    ASSERT_GE(usage.size(), 3u) << program->Stderr();
    EXPECT_EQ(usage[0], "<3>TivanoMarcacoes: unknown option '--verbose'");
    EXPECT_EQ(usage[1], "<6>");
    EXPECT_TRUE(usage[2].starts_with("<6>Usage: TivanoMarcacoes")) << usage[2];
    for (const std::string& line : usage)
        EXPECT_TRUE(line.starts_with("<6>") || line.starts_with("<3>")) << line;
}

// A run handed to the running schedule: the caller's journal has the
// outcome with its priority, as the schedule's own journal has it.
TEST_F(Headless, AHandedOverRunOnTheJournalsStream) {
    UseFixtureDatabase();
    WriteSettings(MinuteInTwoHours(), "30/11/2026");
    const std::string stream = StreamOf(logs_.path() / "stderr");
    auto program = Start({"--headless"}, {{"JOURNAL_STREAM", stream.c_str()}});
    ASSERT_TRUE(Listening(*program)) << program->Stderr();

    const auto runBeside = [&](const std::vector<std::string>& args, int status) {
        test::TempDir logs;
        const std::string callerStream = StreamOf(logs.path() / "stderr");
        auto caller = StartBeside(args, logs, {{"JOURNAL_STREAM", callerStream.c_str()}});
        EXPECT_EQ(caller->Wait(kRunLimit), status);
        return caller->Stderr();
    };
    EXPECT_EQ(runBeside({"--day", "2026-12-02"}, 0),
              "<6>Exportação concluida! (dia 2026-12-02; 1 marcação escrita)\n");
    fs::remove_all(folder_.path() / "out");
    const std::string failed = runBeside({"--day", "2026-12-01"}, 1);
    EXPECT_TRUE(failed.starts_with("<3>Erro: Invalid filename (dia 2026-12-01;")) << failed;
    EXPECT_EQ(Lines(failed).size(), 1u) << failed;

    EXPECT_EQ(
        Lines(program->Stderr()),
        (std::vector<std::string>{"<6>Exportação concluida! (dia 2026-12-02; 1 marcação escrita)",
                                  failed.substr(0, failed.size() - 1)}));
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0);
}

// ---------------------------------------------------------------- a start minute missed

// libfaketime for the program, after the sanitizer's runtime when that is a
// library of its own (GCC's), which must come first; the program is built
// as this test is.
std::string FaketimePreload(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto path = line.find('/');
            path != std::string::npos && line.find("/libasan.so") != std::string::npos)
            return line.substr(path) + ":" + library;
    return library;
}

// RECUPERAR=1: a schedule started after the start minute, with days over
// not exported, exports them at its first look at the start time, a second
// after its start, not at tomorrow's start minute. The wall clock is faked
// (the waits' monotonic clock runs true): 4 December 2026 at 10:00.
TEST_F(Headless, AScheduleStartedAfterTheStartMinuteMakesItUp) {
    const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
    if (!fs::exists(faketime))
        GTEST_SKIP() << "faketime is not installed (scripts/deps.sh)";
    UseFixtureDatabase();
    test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"),
                         "[OPCOES]\r\nINICIO=07:30\r\nRECUPERAR=1\r\nDATA=30/11/2026\r\n"
                         "FICHEIRO=.\\out\\M\r\n");
    const std::string preload = FaketimePreload(faketime);
    // AddressSanitizer's allocator would read the clock in faketime's own
    // set-up, under its lock, when it gives memory back: it never does.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = std::string(asan ? asan : "") + (asan ? ":" : "") +
                                    "allocator_release_to_os_interval_ms=-1";
    auto program = Start({"--headless"}, {{"LD_PRELOAD", preload.c_str()},
                                          {"FAKETIME", "@2026-12-04 10:00:00"},
                                          {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                          {"NO_FAKE_STAT", "1"},
                                          {"TZ", "UTC"},
                                          {"ASAN_OPTIONS", asanOptions.c_str()}});
    ASSERT_TRUE(test::WaitFor(
        [&] { return Settings().find("\r\nDATA=03/12/2026\r\n") != std::string::npos; }, kRunLimit))
        << Settings() << program->Stderr();
    ExpectGoldenDays();
    EXPECT_FALSE(program->Wait(0s)) << "the schedule ended on its own";
    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(kRunLimit), 0);
    const std::string err = program->Stderr();
    EXPECT_NE(err.find(" Exportação concluida! (dias 2026-12-01 a 2026-12-03"), std::string::npos)
        << err;
    EXPECT_EQ(Lines(err).size(), 1u) << err;
}

} // namespace
} // namespace tivano
