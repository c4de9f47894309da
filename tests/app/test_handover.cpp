// A later start hands its request to the program that works in the folder,
// over a local socket in a private folder: the socket's place, the request
// lines, and the exchange with a stand-in for the running program (shown,
// refused, busy, the run's outcome, a program that goes away, a caller of
// another user).

#include "app/handover.h"
#include "platform/folderlock.h"
#include "platform/runtimefolder.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The running program, as the server sees it: a run "exports" for as long
// as `during` takes, then tells the server its outcome.
class FakeProgram final : public HandOverTarget {
public:
    bool Exporting() const override { return exporting; }
    bool ShowWindow() override {
        ++shown;
        return hasWindow;
    }
    void RunCatchUp() override { Run(std::nullopt); }
    void RunDay(TDateTime day) override { Run(day); }

    HandOverServer* server = nullptr;
    bool hasWindow = true;
    bool exporting = false;
    int shown = 0;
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
    std::future<HandOverAnswer> Ask(HandOverRequest request) {
        return std::async(std::launch::async,
                          [this, request] { return HandOver(path_, request, 5000); });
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
    EXPECT_EQ(RequestLine({HandOverRequest::Kind::Day, day}), "TIVANO 1 day 2026-12-02");
    for (const char* line : {"show", "TIVANO 2 show", "TIVANO 1 run-now ", "TIVANO 1 reboot",
                             "TIVANO 1 day 2026-02-30", "TIVANO 1 day 02/12/2026",
                             "TIVANO 1 day 1899-12-29", "TIVANO 1 day", ""}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ReadRequestLine(line));
    }
}

TEST_F(HandOverTest, ASecondStartOfTheWindowIsShownIt) {
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::Shown);
    EXPECT_EQ(program_.shown, 1);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.text);
        program_.outcome = c.outcome;
        const HandOverAnswer answer = AskAndWait(kRunNow);
        EXPECT_EQ(answer.kind, HandOverAnswer::Kind::Outcome);
        EXPECT_EQ(answer.status, c.status);
        // The journal line as the running program writes it: its time, then
        // the outcome with its days.
        std::tm when{};
        ASSERT_NE(strptime(answer.line.c_str(), "%Y-%m-%d %H:%M:%S ", &when), nullptr)
            << answer.line;
        EXPECT_EQ(answer.line.substr(20), JournalLine(when, c.outcome).substr(20));
    }
    EXPECT_EQ(program_.runs.size(), std::size(cases));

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
    HandOverServer next(program_);
    EXPECT_TRUE(next.Listen(path_));
    EXPECT_EQ(AskAndWait(kShow).kind, HandOverAnswer::Kind::Shown);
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

} // namespace
} // namespace tivano::app

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
