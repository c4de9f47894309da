#include "platform/folderlock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;

using test::InChildProcess;

// Runs `body` in a child process; its exit status.
template <typename Body> int InChild(Body body) {
    return InChildProcess(body);
}

// Folders for a program of a user who is not root: `work` is the working
// folder, `runtime` the user's runtime folder. Under root the user is
// nobody, whom a child process becomes (root opens any folder).
class AsAUser : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directory(work_);
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms(0700));
        if (::geteuid() == 0) {
            for (const fs::path& folder : {work_, runtime_}) {
                ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            }
        }
    }
    // `body` in a child process as that user, with `runtime` for its
    // runtime folder (nullptr: none named); its exit status, 10 when the
    // child could not become the user.
    template <typename Body> int AsUser(const char* runtime, Body body) {
        return InChildProcess([&] {
            if (::geteuid() == 0 && !test::BecomeNobody())
                return 10;
            const test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
            return body();
        });
    }

    test::TempDir dir_;
    const fs::path work_ = dir_.path() / "work";
    const fs::path runtime_ = dir_.path() / "runtime";
};

// A folder that may be written but not read (0333) cannot be locked
// itself; the lock in the runtime folder holds it all the same.
TEST_F(AsAUser, FolderThatCannotBeReadIsHeldAllTheSame) {
    fs::permissions(work_, fs::perms(0333));
    fs::create_directory_symlink(work_, dir_.path() / "link");
    const int status = AsUser(runtime_.c_str(), [&]() -> int {
        auto held = FolderLock::Acquire(work_.string());
        if (!held)
            return 1;
        if (FolderLock::Acquire(work_.string()) ||
            FolderLock::Acquire((dir_.path() / "link").string()))
            return 2;
        if (InChild([&] { return FolderLock::Acquire(work_.string()) ? 0 : 3; }) != 3)
            return 3; // another program sees it held
        held.reset();
        return FolderLock::Acquire(work_.string()) ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

// Without a runtime folder named, one of the user's own is made under /tmp,
// private.
TEST_F(AsAUser, WithoutARuntimeFolderOneIsMadeUnderTmp) {
    fs::permissions(work_, fs::perms(0333));
    const uid_t uid = ::geteuid() == 0 ? 65534 : ::geteuid();
    const fs::path own = "/tmp/tivano-marcacoes-" + std::to_string(uid);
    const bool existed = fs::exists(own);
    const int status = AsUser(nullptr, [&]() -> int {
        auto held = FolderLock::Acquire(work_.string());
        if (!held)
            return 1;
        return FolderLock::Acquire(work_.string()) ? 2 : 0;
    });
    EXPECT_EQ(status, 0);
    struct stat info {};
    ASSERT_EQ(::lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, uid);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    if (!existed)
        fs::remove_all(own);
}

// Where neither lock can be taken the folder cannot be known to be free:
// a failure that says why, never a pass.
TEST_F(AsAUser, NoLockAtAllIsAFailure) {
    fs::permissions(work_, fs::perms(0333));
    const fs::path open = dir_.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms(0777));
    fs::create_directory_symlink(runtime_, dir_.path() / "runtime-link");
    struct Case {
        fs::path runtime;
        std::string why;
    } cases[] = {
        {open, "is not private to this user"},
        {dir_.path() / "missing", "cannot be opened (No such file or directory)"},
        {dir_.path() / "runtime-link", "cannot be opened ("}, // a link is not followed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime);
        const int status = AsUser(c.runtime.c_str(), [&]() -> int {
            try {
                FolderLock::Acquire(work_.string());
                return 1;
            } catch (const EFolderLockError& e) {
                const std::string message = e.what();
                const bool says =
                    message.find("the folder cannot be opened") != std::string::npos &&
                    message.find(c.why) != std::string::npos;
                return says ? 0 : 2;
            }
        });
        EXPECT_EQ(status, 0);
    }
    // A folder that can be read is held by its own lock then.
    fs::permissions(work_, fs::perms(0755));
    const int status = AsUser(open.c_str(), [&]() -> int {
        auto held = FolderLock::Acquire(work_.string());
        return !held ? 1 : FolderLock::Acquire(work_.string()) ? 2 : 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(FolderLock, OneHolderPerFolderWhateverPathNamesIt) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");

    auto held = FolderLock::Acquire((dir.path() / "a").string());
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(FolderLock::Acquire((dir.path() / "a").string()).has_value());
    EXPECT_FALSE(FolderLock::Acquire((dir.path() / "link").string()).has_value());
    EXPECT_FALSE(FolderLock::Acquire((dir.path() / "b" / ".." / "a").string()).has_value());
    EXPECT_TRUE(FolderLock::Acquire((dir.path() / "b").string()).has_value());

    // Another program sees it held.
    EXPECT_EQ(InChild([&] { return FolderLock::Acquire((dir.path() / "a").string()) ? 0 : 2; }), 2);

    held.reset();
    EXPECT_TRUE(FolderLock::Acquire((dir.path() / "a").string()).has_value());
}

TEST(FolderLock, GoesWithTheProcessThatHeldIt) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    // The child takes the folder and ends without releasing anything.
    EXPECT_EQ(InChild([&] {
                  auto lock = FolderLock::Acquire(folder);
                  if (!lock)
                      return 1;
                  new FolderLock(std::move(*lock)); // never destroyed
                  _exit(0);
              }),
              0);
    EXPECT_TRUE(FolderLock::Acquire(folder).has_value());
}

} // namespace
} // namespace tivano
