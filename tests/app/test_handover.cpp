// A later start hands its request to the program that works in the folder,
// over a local socket in a private folder: the socket's place, the request
// lines, and the exchange with a stand-in for the running program (shown,
// refused, busy, the run's outcome, a program that goes away, a caller of
// another user, a caller that is to stop, one of an earlier version); the
// server's limits (a silent caller, many idle ones, its socket removed).

#include "app/handover.h"
#include "platform/folderlock.h"
#include "platform/runtimefolder.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tivano::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Runs this thread's event loop until `future` is ready, or `limit` passes.
template <typename T> bool Pump(std::future<T>& future, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (future.wait_for(5ms) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    }
    return true;
}

// Runs this thread's event loop until `condition` holds, or `limit` passes.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A plain connection to `path`, as any process of the user can make one;
// -1 when it cannot be made.
int Connect(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end has closed `fd`, looking now.
bool ClosedByPeer(int fd) {
    pollfd watched{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&watched, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// Sends `request` on a plain connection and returns all that comes back.
std::string Exchange(const QString& path, const std::string& request) {
    const int fd = Connect(path);
    if (fd < 0)
        return "(no connection)";
    std::string answer;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return answer;
}

// The descriptors this process has open.
int OpenDescriptors() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// What a termination signal does for a caller: a pipe that can be read.
class StopPipe {
public:
    StopPipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~StopPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    StopPipe(const StopPipe&) = delete;
    StopPipe& operator=(const StopPipe&) = delete;

    int descriptor() const { return fds_[0]; }
    void Signal() const { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }

private:
    int fds_[2] = {-1, -1};
};

// The running program, as the server sees it: a run "exports" for as long
// as `during` takes, then tells the server its outcome.
class FakeProgram final : public HandOverTarget {
public:
    bool Exporting() const override { return exporting; }
    bool ShowWindow(const std::string& activationToken) override {
        ++shown;
        tokens.push_back(activationToken);
        return hasWindow;
    }
    void RunCatchUp() override { Run(std::nullopt); }
    void RunDay(TDateTime day) override { Run(day); }
    void StopRun() override { ++stops; }

    HandOverServer* server = nullptr;
    int stops = 0;
    bool hasWindow = true;
    bool exporting = false;
    int shown = 0;
    // The activation token of each show.
    std::vector<std::string> tokens;
    std::vector<std::optional<TDateTime>> runs;
    std::function<void()> during;
    // Nothing: the run ends without an outcome.
    std::optional<RunReport> outcome = RunReport(RunResult::Completed, "Exportação concluida!");

private:
    void Run(std::optional<TDateTime> day) {
        runs.push_back(day);
        exporting = true;
        if (during)
            during();
        if (outcome)
            server->RunOutcome(*outcome);
        exporting = false;
    }
};

class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        program_.server = &server_;
        ASSERT_TRUE(server_.Listen(path_));
    }
    std::future<HandOverAnswer> Ask(HandOverRequest request, int stop = -1) {
        return std::async(std::launch::async,
                          [this, request, stop] { return HandOver(path_, request, 5000, stop); });
    }
    HandOverAnswer AskAndWait(HandOverRequest request) {
        auto asked = Ask(request);
        EXPECT_TRUE(Pump(asked));
        return asked.get();
    }

    test::TempDir dir_;
    QString path_ = Q(dir_.path() / "handover.sock");
    FakeProgram program_;
    HandOverServer server_{program_};
};

const HandOverRequest kShow{HandOverRequest::Kind::Show, {}};
const HandOverRequest kRunNow{HandOverRequest::Kind::RunNow, {}};

TEST(HandOverSocket, IsNamedAfterTheFolderInAPrivateRuntimeFolder) {
    test::TempDir dir;
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "a-link");

    test::ScopedEnv scoped("XDG_RUNTIME_DIR", runtime.c_str());
    const auto a = HandOverSocket(Q(dir.path() / "a"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->startsWith(Q(runtime) + QLatin1Char('/')));
    EXPECT_EQ(HandOverSocket(Q(dir.path() / "a-link")), a) << "the same folder by another name";
    EXPECT_NE(HandOverSocket(Q(dir.path() / "b")), a);

    // A runtime folder open to others is not used.
    chmod(runtime.c_str(), 0777);
    const auto fallback = HandOverSocket(Q(dir.path() / "a"));
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->startsWith(Q(runtime)));
    const QString fallbackFolder = fallback->left(fallback->lastIndexOf(QLatin1Char('/')));
    EXPECT_TRUE(IsPrivateFolder(fallbackFolder.toStdString())) << fallbackFolder.toStdString();
}

// A later start finds the running program's socket where the running
// program keeps its lock, whatever the environment names: the runtime
// folder, the temporary folder, or both.
TEST(HandOverSocket, LiesBesideTheFolderLocksFile) {
    test::TempDir dir;
    const fs::path runtime = dir.path() / "runtime";
    const fs::path open = dir.path() / "open";
    const fs::path temporary = dir.path() / "tmp";
    const fs::path work = dir.path() / "work";
    for (const fs::path& folder : {runtime, open, temporary, work})
        fs::create_directory(folder);
    chmod(runtime.c_str(), 0700);
    chmod(open.c_str(), 0777);
    struct stat identity {};
    ASSERT_EQ(stat(work.c_str(), &identity), 0);
    const std::string lockName = "tivano-marcacoes-" + std::to_string(identity.st_dev) + "-" +
                                 std::to_string(identity.st_ino) + ".lock";
    const fs::path own = temporary / ("tivano-marcacoes-" + std::to_string(geteuid()));
    struct Case {
        const char* name;
        const char* runtime;
        const char* temporary;
        fs::path expected;
    };
    for (const Case& c :
         {Case{"runtime folder", runtime.c_str(), nullptr, runtime},
          Case{"runtime and temporary folder", runtime.c_str(), temporary.c_str(), runtime},
          Case{"temporary folder", nullptr, temporary.c_str(), own},
          Case{"runtime folder open to others", open.c_str(), temporary.c_str(), own}}) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime);
        const test::ScopedEnv tmpdir("TMPDIR", c.temporary);
        const std::optional<FolderLock> lock = FolderLock::Acquire(work.string());
        ASSERT_TRUE(lock);
        const std::optional<QString> socket = HandOverSocket(Q(work));
        ASSERT_TRUE(socket);
        const fs::path socketFolder = fs::path(socket->toStdString()).parent_path();
        EXPECT_EQ(socketFolder, c.expected);
        EXPECT_TRUE(fs::exists(socketFolder / lockName))
            << socket->toStdString() << " is not beside the lock's file";
        // The next case finds no file of this one's.
        fs::remove(socketFolder / lockName);
    }
}

TEST(HandOverRequestLine, ReadsBackWhatItWritesAndNothingElse) {
    const TDateTime day = test::At(2026, 12, 2);
    for (const HandOverRequest& request :
         {kShow, kRunNow, HandOverRequest{HandOverRequest::Kind::Day, day}}) {
        const std::string line = RequestLine(request);
        SCOPED_TRACE(line);
        const auto read = ReadRequestLine(line);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, request.kind);
        EXPECT_EQ(read->day, request.day);
    }
    EXPECT_EQ(RequestLine({HandOverRequest::Kind::Day, day}), "TIVANO 2 day 2026-12-02");
    // The lines of version 1, which callers of an earlier version send.
    EXPECT_EQ(RequestLine({HandOverRequest::Kind::Day, day, 1}), "TIVANO 1 day 2026-12-02");
    for (const char* line : {"TIVANO 1 show", "TIVANO 1 run-now", "TIVANO 1 day 2026-12-02"}) {
        SCOPED_TRACE(line);
        const auto read = ReadRequestLine(line);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->version, 1);
        EXPECT_EQ(RequestLine(*read), line);
    }
    for (const char* line :
         {"show", "TIVANO 3 show", "TIVANO 12 show", "TIVANO 1 run-now ", "TIVANO 2 reboot",
          "TIVANO 2 stop", "stop", "TIVANO 2 day 2026-02-30", "TIVANO 1 day 02/12/2026",
          "TIVANO 2 day 1899-12-29", "TIVANO 2 day", "TIVANO 2  show", "TIVANO 1 2 show", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReadRequestLine(line));
    }
}

// A show may carry the later start's activation token: printable, without
// blanks, bounded; version 1 has none. A token that cannot be handed is left
// out of the line, and a line with a malformed one is no request.
TEST(HandOverRequestLine, AShowCarriesAnActivationTokenThatCanBeHanded) {
    const std::string longest(kLongestActivationToken, 'x');
    struct Case {
        std::string token;
        int version;
        std::string line;
    };
    const Case cases[] = {
        {"4f2c9e0b1d8a7c6e5f4a3b2c1d0e9f8a", 2,
         "TIVANO 2 show activation-token 4f2c9e0b1d8a7c6e5f4a3b2c1d0e9f8a"},
        {"gnome-shell/Tivano Export/1234-0-host_TIME42", 2, "TIVANO 2 show"},
        {"kde/_TIME1234:x=1;y-2", 2, "TIVANO 2 show activation-token kde/_TIME1234:x=1;y-2"},
        {longest, 2, "TIVANO 2 show activation-token " + longest},
        {longest + "x", 2, "TIVANO 2 show"},
        {"abc\\def", 2, "TIVANO 2 show activation-token abc\\def"},
        {"abc\ndef", 2, "TIVANO 2 show"},
        {"abc\tdef", 2, "TIVANO 2 show"},
        {"abc\x7f", 2, "TIVANO 2 show"},
        {"t\xc3\xa9", 2, "TIVANO 2 show"},
        {"4f2c", 1, "TIVANO 1 show"},
        {"", 2, "TIVANO 2 show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HandOverRequest show = kShow;
        show.version = c.version;
        show.activationToken = c.token;
        EXPECT_EQ(RequestLine(show), c.line);
        const auto read = ReadRequestLine(c.line);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, HandOverRequest::Kind::Show);
        EXPECT_EQ(read->activationToken, c.line.ends_with(" show") ? "" : c.token);
    }
    for (const std::string& line :
         {std::string("TIVANO 1 show activation-token 4f2c"), std::string("TIVANO 2 show 4f2c"),
          std::string("TIVANO 2 show activation-token "),
          std::string("TIVANO 2 show activation-token"),
          std::string("TIVANO 2 show activation-token a b"),
          std::string("TIVANO 2 show activation-token  ab"),
          std::string("TIVANO 2 show activation-token ab\r"),
          std::string("TIVANO 2 show activation-token ") + longest + "x",
          std::string("TIVANO 2 showactivation-token ab"),
          std::string("TIVANO 2 run-now activation-token ab")}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReadRequestLine(line));
    }
}

TEST_F(HandOverTest, ASecondStartOfTheWindowIsShownIt) {
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::Shown);
    EXPECT_EQ(program_.shown, 1);
    // With the later start's activation token, which the window is shown with.
    HandOverRequest withToken = kShow;
    withToken.activationToken = "4f2c9e0b1d8a7c6e";
    EXPECT_EQ(AskAndWait(withToken).kind, HandOverAnswer::Kind::Shown);
    EXPECT_EQ(program_.tokens, (std::vector<std::string>{"", "4f2c9e0b1d8a7c6e"}));
    // Without a window there is nothing to show: the start is refused.
    program_.hasWindow = false;
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::NoAnswer);
    EXPECT_TRUE(program_.runs.empty());
}

TEST_F(HandOverTest, ARunAnswersWithItsOutcomeAndTheStatusItWouldHaveHad) {
    struct Case {
        RunReport outcome;
        int status;
    };
    RunReport failed(RunResult::Failed, "Erro: Invalid filename", 46357, 46370);
    failed.failedDay = 46357;
    const Case cases[] = {
        {RunReport(RunResult::Completed, "Exportação concluida!", 46357, 46357), 0},
        {RunReport(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!"), 0},
        {RunReport(RunResult::Interrupted, "Exportação interrompida!"), 3},
        {failed, 1},
        {RunReport(RunResult::ExceptionReport, "Unable to write to ./TivanoMarcacoes.ini."), 1},
    };
    // A caller of an earlier version is answered as it was.
    for (const int version : {2, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.outcome.text + " version " + std::to_string(version));
            program_.outcome = c.outcome;
            const HandOverAnswer answer = AskAndWait({HandOverRequest::Kind::RunNow, {}, version});
            EXPECT_EQ(answer.kind, HandOverAnswer::Kind::Outcome);
            EXPECT_EQ(answer.status, c.status);
            // The journal line as the running program writes it: its time, then
            // the outcome with its days.
            std::tm when{};
            ASSERT_NE(strptime(answer.line.c_str(), "%Y-%m-%d %H:%M:%S ", &when), nullptr)
                << answer.line;
            EXPECT_EQ(answer.line.substr(20), JournalLine(when, c.outcome).substr(20));
        }
    EXPECT_EQ(program_.runs.size(), 2 * std::size(cases));

    const TDateTime day = test::At(2026, 12, 2);
    program_.outcome = RunReport(RunResult::Completed, "Exportação concluida!");
    EXPECT_EQ(AskAndWait({HandOverRequest::Kind::Day, day}).kind, HandOverAnswer::Kind::Outcome);
    EXPECT_EQ(program_.runs.back(), day);
}

TEST_F(HandOverTest, ARunIsRefusedWhileAnExportIsInProgress) {
    program_.exporting = true; // the window's own run, or the schedule's
    EXPECT_EQ(AskAndWait(kRunNow).kind, HandOverAnswer::Kind::Busy);
    EXPECT_TRUE(program_.runs.empty());
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::Shown) << "shown all the same";

    // A run handed over is in progress: a second caller is told so at once,
    // and the first one waits for its outcome as long as the run takes.
    program_.exporting = false;
    std::optional<HandOverAnswer> second;
    std::future<HandOverAnswer> first;
    program_.during = [&] {
        auto asked = Ask({HandOverRequest::Kind::Day, test::At(2026, 12, 1)});
        ASSERT_TRUE(Pump(asked));
        second = asked.get();
        EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the first waits on";
    };
    first = Ask(kRunNow);
    ASSERT_TRUE(Pump(first));
    EXPECT_EQ(first.get().kind, HandOverAnswer::Kind::Outcome);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind, HandOverAnswer::Kind::Busy);
    EXPECT_EQ(program_.runs.size(), 1u);
}

TEST_F(HandOverTest, ACallerIsToldWhenTheRunEndsWithoutAnOutcome) {
    program_.outcome.reset();
    EXPECT_EQ(AskAndWait(kRunNow).kind, HandOverAnswer::Kind::Gone);
    EXPECT_EQ(program_.runs.size(), 1u);
}

TEST_F(HandOverTest, NoAnswerWithinTheTimeGivenAndASocketLeftBehindIsTakenOver) {
    const QString nobody = Q(dir_.path() / "nobody.sock");
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(HandOver(nobody, kShow, 300).kind, HandOverAnswer::Kind::NoAnswer);
    EXPECT_GE(clock.elapsed(), 250) << "it keeps asking until its time is up";

    // A program that died left its socket: the next one listens there.
    const QString left = Q(dir_.path() / "left.sock");
    const int died = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, left.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(died, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(died, 1), 0);
    ::close(died);
    HandOverServer next(program_);
    EXPECT_TRUE(next.Listen(left));
    auto asked = std::async(std::launch::async, [&left] { return HandOver(left, kShow, 5000); });
    ASSERT_TRUE(Pump(asked));
    EXPECT_EQ(asked.get().kind, HandOverAnswer::Kind::Shown);
}

// A line that is no request of this version is answered as such.
TEST_F(HandOverTest, ARequestNotUnderstoodIsAnsweredSo) {
    auto asked = std::async(std::launch::async, [this] {
        QLocalSocket socket;
        socket.connectToServer(path_);
        if (!socket.waitForConnected(5000))
            return std::string("(no connection)");
        socket.write("show\n"); // the form of an earlier version
        std::string answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll().toStdString();
        return answer;
    });
    ASSERT_TRUE(Pump(asked));
    EXPECT_EQ(asked.get(), "NOT-UNDERSTOOD\n");
    EXPECT_EQ(program_.shown, 0);
}

// The socket's folder keeps other users out; should one reach the socket,
// the running program still refuses it.
TEST_F(HandOverTest, ACallerOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to connect as another user";
    chmod(dir_.path().c_str(), 0755);
    chmod(path_.toLocal8Bit().constData(), 0777);
    const std::string path = path_.toStdString();
    const std::string request = RequestLine(kRunNow) + "\n";
    // A plain socket in the child, and nothing allocated: no Qt, no malloc
    // after a fork of a process with threads.
    auto child = std::async(std::launch::async, [&path, &request] {
        return test::InChildProcess([&path, &request] {
            if (!test::BecomeNobody())
                return 10;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return 11;
            if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
                return 12;
            char answer[64];
            const ssize_t got = ::read(fd, answer, sizeof answer);
            // Closed without a word (a reset: the request was left unread).
            if (got == 0 || (got < 0 && errno == ECONNRESET))
                return 0;
            return got > 0 ? 13 : 14;
        });
    });
    ASSERT_TRUE(Pump(child));
    EXPECT_EQ(child.get(), 0);
    EXPECT_TRUE(program_.runs.empty());
    // The same request of this user is taken.
    EXPECT_EQ(AskAndWait(kRunNow).kind, HandOverAnswer::Kind::Outcome);
}

// ---------------------------------------------------------------- a caller that is to stop

// A caller that is to stop (a termination signal) while its run is in
// progress asks the running program to stop that run, and ends within 5 s:
// with the run's outcome when it comes in time, without it otherwise. A
// running program of version 1 cannot be asked: the caller ends at once and
// says that the run goes on.
TEST_F(HandOverTest, ACallerThatIsToStopAsksForItsRunsStop) {
    struct Case {
        const char* name;
        int version;
        bool programStops; // the stand-in ends its run once asked
        HandOverAnswer::Kind kind;
        int status;
        HandOverAnswer::RunLeft left;
        int stops;
    };
    const Case cases[] = {
        {"run stopped", 2, true, HandOverAnswer::Kind::Outcome, 3,
         HandOverAnswer::RunLeft::NotTaken, 1},
        {"outcome late", 2, false, HandOverAnswer::Kind::Stopped, 3,
         HandOverAnswer::RunLeft::AskedToStop, 1},
        {"version 1", 1, true, HandOverAnswer::Kind::Stopped, 3, HandOverAnswer::RunLeft::GoesOn,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_.stops = 0;
        StopPipe stop;
        std::future<HandOverAnswer> asked;
        std::chrono::steady_clock::time_point signalled;
        std::chrono::steady_clock::duration took{};
        program_.during = [&] {
            signalled = std::chrono::steady_clock::now();
            stop.Signal();
            const bool stopped = PumpUntil(
                [&] {
                    return (c.programStops && program_.stops > 0) ||
                           asked.wait_for(0s) == std::future_status::ready;
                },
                20s);
            EXPECT_TRUE(stopped);
            if (c.programStops && program_.stops > 0) {
                program_.outcome = RunReport(RunResult::Interrupted, "Exportação interrompida!");
                return;
            }
            // The caller is gone; the run goes on a while, then completes.
            took = std::chrono::steady_clock::now() - signalled;
            program_.outcome = RunReport(RunResult::Completed, "Exportação concluida!");
        };
        asked = Ask({HandOverRequest::Kind::RunNow, {}, c.version}, stop.descriptor());
        ASSERT_TRUE(Pump(asked));
        if (took == std::chrono::steady_clock::duration{})
            took = std::chrono::steady_clock::now() - signalled;
        const HandOverAnswer answer = asked.get();
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.status, c.status);
        if (c.kind == HandOverAnswer::Kind::Stopped)
            EXPECT_EQ(answer.runLeft, c.left);
        else
            EXPECT_NE(answer.line.find(" Exportação interrompida!"), std::string::npos)
                << answer.line;
        EXPECT_LT(took, 5s);
        EXPECT_EQ(program_.stops, c.stops);
    }
    EXPECT_EQ(program_.runs.size(), std::size(cases));

    // A stop before anything was handed over ends the wait at once.
    StopPipe stop;
    stop.Signal();
    const auto start = std::chrono::steady_clock::now();
    const HandOverAnswer early =
        HandOver(Q(dir_.path() / "nobody.sock"), kRunNow, 5000, stop.descriptor());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(early.kind, HandOverAnswer::Kind::Stopped);
    EXPECT_EQ(early.runLeft, HandOverAnswer::RunLeft::NotTaken);
    EXPECT_EQ(program_.runs.size(), std::size(cases));
}

// Only the caller of a run can stop it: a "stop" of another connection, as
// a request or after one refused, stops nothing.
TEST_F(HandOverTest, OnlyTheCallerOfARunCanStopIt) {
    std::string asRequest;
    std::string afterBusy;
    program_.during = [&] {
        auto other = std::async(std::launch::async, [this] {
            return std::pair(Exchange(path_, "stop\n"),
                             Exchange(path_, RequestLine(kRunNow) + "\nstop\n"));
        });
        ASSERT_TRUE(Pump(other));
        std::tie(asRequest, afterBusy) = other.get();
    };
    const HandOverAnswer answer = AskAndWait(kRunNow);
    EXPECT_EQ(answer.kind, HandOverAnswer::Kind::Outcome);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(asRequest, "NOT-UNDERSTOOD\n");
    EXPECT_EQ(afterBusy, "BUSY\n");
    EXPECT_EQ(program_.stops, 0);
}

// A caller asks again when the first connection is not answered as it
// asked: in version 1 when the running program, of an earlier version,
// does not understand version 2 (or a show's activation token, which
// version 1 does not carry); in the same version when the connection was
// dropped without a word (a server that had too many callers at once).
TEST(HandOverAgain, TheCallerAsksAgainInTheVersionThatIsUnderstood) {
    HandOverRequest showWithToken = kShow;
    showWithToken.activationToken = "4f2c9e0b";
    const std::string outcome = "ACCEPTED\nOUTCOME 0 2026-12-18 08:00:00 Exportação concluida!\n";
    struct Case {
        const char* name;
        HandOverRequest request;
        const char* firstAnswer;
        std::string lastAnswer;
        std::vector<std::string> requests;
        HandOverAnswer::Kind kind;
    };
    const Case cases[] = {
        {"earlier version",
         kRunNow,
         "NOT-UNDERSTOOD\n",
         outcome,
         {"TIVANO 2 run-now", "TIVANO 1 run-now"},
         HandOverAnswer::Kind::Outcome},
        {"dropped",
         kRunNow,
         "",
         outcome,
         {"TIVANO 2 run-now", "TIVANO 2 run-now"},
         HandOverAnswer::Kind::Outcome},
        {"a show's token not understood",
         showWithToken,
         "NOT-UNDERSTOOD\n",
         "SHOWN\n",
         {"TIVANO 2 show activation-token 4f2c9e0b", "TIVANO 1 show"},
         HandOverAnswer::Kind::Shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = (dir.path() / "running.sock").string();
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        std::vector<std::string> requests;
        std::thread running([&] {
            for (const std::string& answer : {std::string(c.firstAnswer), c.lastAnswer}) {
                const int caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (caller < 0)
                    return;
                std::string line;
                char byte = 0;
                while (::read(caller, &byte, 1) == 1 && byte != '\n')
                    line += byte;
                requests.push_back(line);
                [[maybe_unused]] const ssize_t written =
                    ::write(caller, answer.data(), answer.size());
                ::close(caller);
            }
        });
        const HandOverAnswer answer = HandOver(Q(path), c.request, 5000);
        running.join();
        ::close(listener);
        EXPECT_EQ(answer.kind, c.kind);
        if (c.kind == HandOverAnswer::Kind::Outcome) {
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.line, "2026-12-18 08:00:00 Exportação concluida!");
        }
        EXPECT_EQ(requests, c.requests);
    }
}

// ---------------------------------------------------------------- the server's limits

// A caller that says nothing is dropped once its time to send the request
// is up.
TEST_F(HandOverTest, ASilentCallerIsDropped) {
    auto silent = std::async(std::launch::async, [this] {
        const int fd = Connect(path_);
        const auto start = std::chrono::steady_clock::now();
        char byte = 0;
        const ssize_t got = fd < 0 ? -2 : ::read(fd, &byte, 1);
        ::close(fd);
        return std::pair(got, std::chrono::steady_clock::now() - start);
    });
    ASSERT_TRUE(Pump(silent));
    const auto [got, took] = silent.get();
    EXPECT_EQ(got, 0) << "closed without a word";
    EXPECT_GE(took, std::chrono::milliseconds(kRequestTimeoutMs) - 100ms);
    EXPECT_LT(took, std::chrono::milliseconds(kRequestTimeoutMs) + 10s);
}

// Idle connections beyond the few the server keeps drop the oldest ones:
// they cannot take the program's descriptors, nor keep a caller out.
TEST_F(HandOverTest, IdleCallersBeyondTheFewKeptAreDroppedOldestFirst) {
    constexpr int kIdle = 100;
    const int before = OpenDescriptors();
    // Connected from another thread: this one runs the server.
    auto connecting = std::async(std::launch::async, [this] {
        std::vector<int> fds;
        for (int i = 0; i < kIdle; ++i)
            fds.push_back(Connect(path_));
        return fds;
    });
    ASSERT_TRUE(Pump(connecting));
    const std::vector<int> idle = connecting.get();
    ASSERT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    // A few: far fewer than the descriptors a process has.
    constexpr int kFew = 32;
    auto closed = [&] { return std::count_if(idle.begin(), idle.end(), ClosedByPeer); };
    // Well before the silent ones' time is up, which would drop them all.
    EXPECT_TRUE(PumpUntil([&] { return closed() >= kIdle - kFew; }, 3s));
    // The server's own side of the connections left.
    EXPECT_LE(OpenDescriptors() - before - kIdle, kFew);
    // Oldest first: none dropped while an older one stays.
    const auto firstOpen = std::find_if_not(idle.begin(), idle.end(), ClosedByPeer);
    EXPECT_TRUE(std::all_of(firstOpen, idle.end(), [](int fd) { return !ClosedByPeer(fd); }));

    // A caller now is answered, while the idle ones still hold their places.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::Shown);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kRequestTimeoutMs));
    for (const int fd : idle)
        ::close(fd);
}

// Its socket removed, or replaced by anything else, the server listens at
// its path again and says so once.
TEST_F(HandOverTest, TheSocketIsListenedOnAgainOnceItGoes) {
    const std::string path = path_.toStdString();
    for (const char* how : {"removed", "replaced by a file", "removed again"}) {
        SCOPED_TRACE(how);
        ::testing::internal::CaptureStderr();
        fs::remove(path);
        if (std::string(how) == "replaced by a file")
            test::WriteFileBytes(path, "");
        const HandOverAnswer answer = AskAndWait(kShow);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.kind, HandOverAnswer::Kind::Shown);
        EXPECT_EQ(said, "TivanoMarcacoes: the socket for later starts went away (removed); "
                        "listening on " +
                            path + " again\n");
    }
    EXPECT_EQ(program_.shown, 3);
}

} // namespace
} // namespace tivano::app

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
