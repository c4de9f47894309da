#include "platform/folderlock.h"
#include "platform/runtimefolder.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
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
    // runtime folder and `temporary` for its temporary folder (nullptr: none
    // named); its exit status, 10 when the child could not become the user.
    template <typename Body>
    int AsUser(const char* runtime, Body body, const char* temporary = nullptr) {
        return InChildProcess([&] {
            if (::geteuid() == 0 && !test::BecomeNobody())
                return 10;
            const test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
            const test::ScopedEnv tmpdir("TMPDIR", temporary);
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
        const test::ScopedEnv tmpdir("TMPDIR", nullptr);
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
// a failure that says why, never a pass. The runtime folder named is not
// to be had, nor one of the user's own in a temporary folder that is
// missing.
TEST_F(AsAUser, NoLockAtAllIsAFailure) {
    const fs::path missingTemporary = dir_.path() / "no-tmp";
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
        const int status = AsUser(
            c.runtime.c_str(),
            [&]() -> int {
                try {
                    FolderLock::Acquire(work_.string());
                    return 1;
                } catch (const EFolderLockError& e) {
                    const std::string message = e.what();
                    const bool says =
                        message.find("the folder cannot be opened") != std::string::npos &&
                        message.find(c.why) != std::string::npos &&
                        message.find(missingTemporary.string()) != std::string::npos;
                    return says ? 0 : 2;
                }
            },
            missingTemporary.c_str());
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

TEST(RuntimeFolder, OnlyAFolderOfTheUsersOwnClosedToOthersIsPrivate) {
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
        chmod(folder.c_str(), c.mode);
        fs::path asked = folder;
        if (c.link) {
            asked = dir.path() / (std::string(c.name) + "-link");
            fs::create_directory_symlink(folder, asked);
        }
        EXPECT_EQ(IsPrivateFolder(asked.string()), c.isPrivate);
    }
    EXPECT_FALSE(IsPrivateFolder((dir.path() / "missing").string()));
}

// Where the lock's file and the hand-over's socket go: the runtime folder the
// environment names when it is private, else one of the user's own in the
// temporary folder.
TEST(RuntimeFolder, TheEnvironmentsWhenPrivateElseOneOfTheUsersOwn) {
    test::TempDir dir;
    const fs::path runtime = dir.path() / "runtime";
    const fs::path open = dir.path() / "open";
    const fs::path temporary = dir.path() / "tmp";
    for (const fs::path& folder : {runtime, open, temporary})
        fs::create_directory(folder);
    chmod(runtime.c_str(), 0700);
    chmod(open.c_str(), 0777);
    const std::string own = "tivano-marcacoes-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        const char* runtime;
        const char* temporary;
        std::optional<fs::path> expected;
    };
    const std::string missing = (dir.path() / "missing").string();
    const std::string slashed = temporary.string() + "/";
    const Case cases[] = {
        {"private runtime folder", runtime.c_str(), temporary.c_str(), runtime},
        {"none named", nullptr, temporary.c_str(), temporary / own},
        {"one open to others", open.c_str(), temporary.c_str(), temporary / own},
        {"a relative one", "runtime", temporary.c_str(), temporary / own},
        {"a temporary folder with a slash after it", nullptr, slashed.c_str(), temporary / own},
        {"neither", open.c_str(), missing.c_str(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime);
        const test::ScopedEnv tmpdir("TMPDIR", c.temporary);
        std::string why;
        const std::optional<std::string> folder = PrivateRuntimeFolder(&why);
        EXPECT_EQ(folder ? std::optional<fs::path>(*folder) : std::nullopt, c.expected);
        if (folder) {
            EXPECT_TRUE(IsPrivateFolder(*folder));
        } else {
            EXPECT_NE(why.find(open.string() + " is not private"), std::string::npos) << why;
            EXPECT_NE(why.find(missing + "/" + own + " cannot be opened"), std::string::npos)
                << why;
        }
    }
}

// The system service (its runtime folder made by systemd, no
// XDG_RUNTIME_DIR, a /tmp of its own) and an administrator's run as its user
// (no runtime folder named, or a login's own) must find the same folder, or
// the hand-over's socket and the lock's file are where the other cannot see
// them. Only a folder of this user's closed to others, and never a link,
// takes the service's place.
TEST(RuntimeFolder, TheServicesFolderFirstForItsUserWhateverTheEnvironment) {
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755)); // nobody goes through it
    const fs::path service = dir.path() / "run-tivano";
    const fs::path login = dir.path() / "login";
    const fs::path serviceTmp = dir.path() / "service-tmp";
    const fs::path adminTmp = dir.path() / "admin-tmp";
    for (const fs::path& folder : {login, serviceTmp, adminTmp})
        fs::create_directory(folder);
    chmod(login.c_str(), 0700);
    const std::string own = "tivano-marcacoes-" + std::to_string(::geteuid());
    enum class Service { Private, Missing, Open, Link, OthersWhenRoot };
    struct Case {
        const char* name;
        Service service;
        const char* runtime;
        const fs::path& temporary;
        fs::path expected;
    };
    const Case cases[] = {
        {"the service as its unit starts it", Service::Private, nullptr, serviceTmp, service},
        {"the administrator's sudo run", Service::Private, nullptr, adminTmp, service},
        {"a login of the service's user", Service::Private, login.c_str(), adminTmp, service},
        {"a desktop user, no service folder", Service::Missing, login.c_str(), adminTmp, login},
        {"a desktop user, without a runtime folder", Service::Missing, nullptr, adminTmp,
         adminTmp / own},
        {"the service's folder open to others", Service::Open, login.c_str(), adminTmp, login},
        {"a link at the service's folder", Service::Link, nullptr, adminTmp, adminTmp / own},
        {"another user's service folder", Service::OthersWhenRoot, login.c_str(), adminTmp, login},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(service);
        fs::remove_all(dir.path() / "behind");
        switch (c.service) {
        case Service::Missing:
            break;
        case Service::Link:
            fs::create_directory(dir.path() / "behind");
            chmod((dir.path() / "behind").c_str(), 0700);
            fs::create_directory_symlink(dir.path() / "behind", service);
            break;
        default:
            fs::create_directory(service);
            chmod(service.c_str(), c.service == Service::Open ? 0755 : 0700);
        }
        const int status = InChild([&] {
            if (c.service == Service::OthersWhenRoot) {
                // Root owns every folder it makes: the service's folder
                // stays root's and this side becomes nobody.
                if (::geteuid() != 0)
                    return 0; // as a user, a folder it makes is its own
                for (const fs::path& folder : {login, adminTmp})
                    if (::chown(folder.c_str(), 65534, 65534) != 0)
                        return 10;
                if (!test::BecomeNobody())
                    return 10;
            }
            const test::ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime);
            const test::ScopedEnv tmpdir("TMPDIR", c.temporary.c_str());
            const std::optional<std::string> folder =
                PrivateRuntimeFolder(service.string(), nullptr);
            return folder && fs::path(*folder) == c.expected ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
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
