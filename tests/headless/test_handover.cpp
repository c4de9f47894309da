// A second start asks the running program, over a local socket in a
// private folder, to show its window.

#include "ui/secondstart.h"

#include <support/testsupport.h>

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sys/stat.h>

namespace tivano::ui {
namespace {

namespace fs = std::filesystem;

// Goes through the path's narrow string, which Qt reads as UTF-8.
QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The runtime folder for a test, restored however the test ends.
class ScopedRuntimeDir {
public:
    // Whether the variable was set is kept apart from its value, because qgetenv gives an empty
    // array both for an unset variable and for one set to nothing. The destructor needs to tell
    // the two apart to put back what was there.
    explicit ScopedRuntimeDir(const QString& value)
        : had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
          previous_(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", value.toLocal8Bit());
    }
    ~ScopedRuntimeDir() {
        if (had_)
            qputenv("XDG_RUNTIME_DIR", previous_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool had_;
    QByteArray previous_;
};

TEST(SecondStart, OnlyAFolderOfTheUsersOwnClosedToOthersIsPrivate) {
    test::TempDir dir;
    struct Case {
        const char* name;
        mode_t mode;
        bool link;
        bool isPrivate;
    };
    for (const Case& c :
         {Case{"0700", 0700, false, true}, Case{"0755", 0755, false, false},
          Case{"0770", 0770, false, false}, Case{"a link to a 0700 folder", 0700, true, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / c.name;
        fs::create_directory(folder);
        // The mode is set after creation because create_directory is subject to the umask, which
        // could strip the group bits that the 0770 case depends on.
        chmod(folder.c_str(), c.mode);
        fs::path asked = folder;
        // The link points to a folder that is itself 0700, so a refusal here can come from nothing
        // but the link.
        if (c.link) {
            asked = dir.path() / (std::string(c.name) + "-link");
            fs::create_directory_symlink(folder, asked);
        }
        EXPECT_EQ(IsPrivateFolder(Q(asked)), c.isPrivate);
    }
    EXPECT_FALSE(IsPrivateFolder(Q(dir.path() / "missing")));
}

TEST(SecondStart, TheSocketIsNamedAfterTheFolderInAPrivateRuntimeFolder) {
    test::TempDir dir;
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "a-link");

    // From here to the end of the test the variable names this folder. The later change to 0777
    // alters the folder's mode, not the variable, so the fallback is chosen on the mode alone.
    ScopedRuntimeDir scoped(Q(runtime));
    const auto a = ShowRequestSocket(Q(dir.path() / "a"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->startsWith(Q(runtime) + QLatin1Char('/')));
    EXPECT_EQ(ShowRequestSocket(Q(dir.path() / "a-link")), a) << "the same folder by another name";
    EXPECT_NE(ShowRequestSocket(Q(dir.path() / "b")), a);

    // A runtime folder open to others is not used.
    chmod(runtime.c_str(), 0777);
    const auto fallback = ShowRequestSocket(Q(dir.path() / "a"));
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->startsWith(Q(runtime)));
    const QString fallbackFolder = fallback->left(fallback->lastIndexOf(QLatin1Char('/')));
    EXPECT_TRUE(IsPrivateFolder(fallbackFolder)) << fallbackFolder.toStdString();
}

TEST(SecondStart, TheRunningProgramAnswersAndAnUnansweredAskGivesUp) {
    test::TempDir dir;
    const QString path = Q(dir.path() / "show.sock");
    // Asked while nobody listens: no answer within the time given.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(AskRunningProgramToShow(path, 300));
    // The ask is given 300 ms and 250 are demanded, which leaves room for timer rounding while
    // still catching an ask that returns at the first refused connection.
    EXPECT_GE(clock.elapsed(), 250) << "it keeps asking until its time is up";

    ShowRequestServer server;
    int shown = 0;
    server.onShowAsked = [&shown] { ++shown; };
    ASSERT_TRUE(server.Listen(path));
    // The ask blocks until it is answered or its time is up, so it runs on a thread of its own.
    // This thread has to stay free to run the event loop.
    auto asked =
        std::async(std::launch::async, [&] { return AskRunningProgramToShow(path, 2000); });
    // qWaitFor handles events between its checks, which lets the server take the request and call
    // onShowAsked. The zero wait just polls the future; a blocking get() here would keep the
    // server from answering.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        5000));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(shown, 1);

    // A socket left by a program that died is taken over.
    ShowRequestServer next;
    EXPECT_TRUE(next.Listen(path));
}

} // namespace
} // namespace tivano::ui
