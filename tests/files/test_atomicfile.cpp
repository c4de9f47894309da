#include "platform/atomicfile.h"
#include "platform/lefttemporaries.h"

#include "platform/ioerror.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::SortedNames;
using test::TempDir;
using test::WriteFileBytes;

unsigned PermissionBits(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Sets the process umask for the scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// Limits the size of the files the process writes, so that write(2) fails
// with EFBIG past it (SIGXFSZ ignored meanwhile).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(AtomicFile, TargetChangesOnlyOnCommit) {
    TempDir dir;
    const std::string target = dir.file("20261214.txt");
    WriteFileBytes(target, "old");

    auto sink = CreateAtomicFile(target);
    sink->write("new ");
    sink->write("content\r\n");
    EXPECT_EQ(ReadFileBytes(target), "old");
    const auto during = SortedNames(dir.path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".20261214.txt.")) << during[0];
    EXPECT_TRUE(during[0].ends_with(".tmp")) << during[0];

    sink->commit();
    EXPECT_EQ(ReadFileBytes(target), "new content\r\n");
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"20261214.txt"});
}

TEST(AtomicFile, WritesMoreThanItsBufferInOrder) {
    TempDir dir;
    const std::string target = dir.file("big.txt");
    std::string expected;
    auto sink = CreateAtomicFile(target);
    for (int i = 0; i < 3000; ++i) {
        const std::string line =
            std::to_string(i) + ";" + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
        sink->write(line);
        expected += line;
    }
    const std::string block(200 * 1024, 'b');
    sink->write(block);
    expected += block;
    sink->write("end");
    expected += "end";
    sink->commit();
    EXPECT_EQ(ReadFileBytes(target), expected);
}

TEST(AtomicFile, RelativePathWritesInTheCurrentFolder) {
    TempDir dir;
    test::ScopedCurrentDir inDir(dir.path());
    auto sink = CreateAtomicFile("day.txt");
    sink->write("x");
    sink->commit();
    EXPECT_EQ(ReadFileBytes(dir.file("day.txt")), "x");
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"day.txt"});
}

TEST(AtomicFile, GivenUpLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string existing = dir.file("existing.txt");
    WriteFileBytes(existing, "keep");
    {
        auto sink = CreateAtomicFile(existing);
        sink->write("discarded");
    }
    {
        auto sink = CreateAtomicFile(dir.file("new.txt"));
        sink->write(std::string(100 * 1024, 'z')); // past the buffer: on disk already
    }
    EXPECT_EQ(ReadFileBytes(existing), "keep");
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"existing.txt"});
}

// A file given up from another thread while its writer is stuck elsewhere:
// its temporary file goes at once, and neither the writer's later writes
// nor its commit put anything in place.
TEST(AtomicFile, AbandonedFileIsGoneAndNeverPutInPlace) {
    TempDir dir;
    const std::string existing = dir.file("existing.txt");
    WriteFileBytes(existing, "keep");
    PendingFiles pending;
    auto sink = CreateListedAtomicFile(existing, pending);
    sink->write(std::string(100 * 1024, 'z')); // past the buffer: on disk already
    std::thread([&] { sink->abandon(); }).join();
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"existing.txt"});

    sink->write("more");
    EXPECT_THROW(sink->commit(), EInOutError);
    sink.reset();
    EXPECT_EQ(ReadFileBytes(existing), "keep");
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"existing.txt"});
}

// The temporary files of a program that ends in the middle of them are
// listed for its end to remove: the targets keep what they had, and a file
// put in place is no longer listed.
TEST(AtomicFile, ListedTemporariesAreRemovedWithTheirList) {
    TempDir dir;
    const std::string existing = dir.file("existing.txt");
    WriteFileBytes(existing, "keep");
    PendingFiles pending;
    auto first = CreateListedAtomicFile(existing, pending);
    first->write(std::string(100 * 1024, 'z')); // past the buffer: on disk already
    auto second = ListedAtomicFiles(pending)(dir.file("new.txt"));
    second->write("partial");
    auto done = CreateListedAtomicFile(dir.file("done.txt"), pending);
    done->write("whole");
    done->commit();
    ASSERT_EQ(SortedNames(dir.path()).size(), 4u);
    pending.RemoveAll();
    EXPECT_EQ(ReadFileBytes(existing), "keep");
    EXPECT_EQ(ReadFileBytes(dir.file("done.txt")), "whole");
    EXPECT_EQ(SortedNames(dir.path()), (std::vector<std::string>{"done.txt", "existing.txt"}));
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const std::string target = dir.file("settings.ini");
    WriteFileBytes(target, "a");
    fs::permissions(target, fs::perms(0640));
    ScopedUmask umask(022);
    auto sink = CreateAtomicFile(target);
    sink->write("b");
    sink->commit();
    EXPECT_EQ(PermissionBits(target), 0640u);
}

// Replacing a file does what creating it anew over the earlier one did.
class ReplacedFile : public ::testing::Test {
protected:
    void SetUp() override { WriteFileBytes(target_, "earlier"); }
    void Replace(const std::string& path) {
        auto sink = CreateAtomicFile(path);
        sink->write("new");
        sink->commit();
    }
    // The code of the EInOutError that replacing `path` raises; 0 for none.
    int ReplaceFails(const std::string& path) {
        try {
            Replace(path);
        } catch (const EInOutError& e) {
            return e.errorCode();
        }
        return 0;
    }
    static struct stat Stat(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info;
    }

    TempDir dir_;
    TempDir elsewhere_;
    const std::string target_ = dir_.file("M-20261201.csv");
};

// The read-only attribute is the owner's write bit, and root is held to it
// as well.
TEST_F(ReplacedFile, ReadOnlyFileIsNotReplaced) {
    fs::permissions(target_, fs::perms(0444));
    EXPECT_EQ(ReplaceFails(target_), 5);
    EXPECT_EQ(ReadFileBytes(target_), "earlier");
    EXPECT_EQ(PermissionBits(target_), 0444u);
    EXPECT_EQ(SortedNames(dir_.path()), std::vector<std::string>{"M-20261201.csv"});

    fs::permissions(target_, fs::perms(0644));
    Replace(target_);
    EXPECT_EQ(ReadFileBytes(target_), "new");
}

TEST_F(ReplacedFile, LinkIsWrittenWhereItLeadsAndStays) {
    struct Case {
        const char* name;
        std::string linkTo; // as written in the link
        std::string lands;  // the file that gets the content
    } cases[] = {
        {"absolute", elsewhere_.file("real.csv"), elsewhere_.file("real.csv")},
        {"relative", "sub/real.csv", dir_.file("sub/real.csv")},
        {"to a link", dir_.file("second-link"), elsewhere_.file("second.csv")},
        {"dangling", elsewhere_.file("not-yet.csv"), elsewhere_.file("not-yet.csv")},
    };
    fs::create_directory(dir_.path() / "sub");
    fs::create_symlink(elsewhere_.file("second.csv"), dir_.file("second-link"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (fs::exists(c.lands))
            WriteFileBytes(c.lands, "earlier");
        const std::string link = dir_.file(std::string("link-") + c.name);
        fs::create_symlink(c.linkTo, link);
        Replace(link);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), c.linkTo);
        EXPECT_EQ(ReadFileBytes(c.lands), "new");
        for (const fs::path& folder : {dir_.path(), dir_.path() / "sub", elsewhere_.path()})
            for (const std::string& name : SortedNames(folder))
                EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// Another user's link in a shared folder does not choose which of this
// user's files is overwritten; this user's and root's are followed.
TEST_F(ReplacedFile, OnlyThisUsersOrRootsLinksAreFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    const std::string precious = elsewhere_.file("precious");
    WriteFileBytes(precious, "keep");
    const std::string link = dir_.file("M-20261202.csv");
    fs::create_symlink(precious, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ReplaceFails(link), 5);
    EXPECT_EQ(ReadFileBytes(precious), "keep");
    EXPECT_TRUE(fs::is_symlink(link));

    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    Replace(link);
    EXPECT_EQ(ReadFileBytes(precious), "new");
}

// Owner and group carry over as far as this user may give them: root gives
// any; another user its own uid and its groups. The permissions carry over
// from this user's own file only (the table below).
TEST_F(ReplacedFile, OwnerAndGroupCarryOver) {
    uid_t owner = ::geteuid();
    gid_t group = ::getegid();
    if (::geteuid() == 0) {
        owner = 65534; // nobody
        group = 1;     // daemon
    } else {
        std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
        ::getgroups(static_cast<int>(groups.size()), groups.data());
        for (const gid_t g : groups)
            if (g != group) {
                group = g;
                break;
            }
    }
    ASSERT_EQ(::chown(target_.c_str(), owner, group), 0);
    fs::permissions(target_, fs::perms(0640));
    ScopedUmask umask(022);
    Replace(target_);
    const struct stat after = Stat(target_);
    EXPECT_EQ(ReadFileBytes(target_), "new");
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode & 07777, owner == ::geteuid() ? 0640u : 0644u);
}

// A user who is not root gives its own uid, and the group only when it is
// one of that user's groups; the permissions of another user's file never
// (creating the file anew's instead).
TEST_F(ReplacedFile, AUserGivesWhatItMay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root (the test above covers this user)";
    fs::permissions(dir_.path(), fs::perms(0777));
    const std::string ownGroup = dir_.file("daemon-group.csv");
    const std::string otherGroup = dir_.file("root-group.csv");
    for (const std::string& path : {ownGroup, otherGroup})
        WriteFileBytes(path, "earlier");
    ASSERT_EQ(::chown(ownGroup.c_str(), 0, 1), 0); // root:daemon
    fs::permissions(ownGroup, fs::perms(0640));
    ASSERT_EQ(::chown(otherGroup.c_str(), 0, 0), 0); // root:root
    fs::permissions(otherGroup, fs::perms(0604));
    const int status = test::InChildProcess([&] {
        if (!test::BecomeNobody({1}))
            return 10;
        ScopedUmask umask(022);
        for (const std::string& path : {ownGroup, otherGroup}) {
            auto sink = CreateAtomicFile(path);
            sink->write("new");
            sink->commit();
        }
        return 0;
    });
    ASSERT_EQ(status, 0);
    const struct stat own = Stat(ownGroup), other = Stat(otherGroup);
    EXPECT_EQ(own.st_uid, 65534u);
    EXPECT_EQ(own.st_gid, 1u);
    EXPECT_EQ(own.st_mode & 07777, 0644u);
    EXPECT_EQ(other.st_uid, 65534u);
    EXPECT_EQ(other.st_gid, 65534u);
    EXPECT_EQ(other.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFileBytes(ownGroup), "new");
    EXPECT_EQ(ReadFileBytes(otherGroup), "new");
}

// A file with other hard links is replaced by a new file: the other names
// keep the earlier content.
TEST_F(ReplacedFile, HardLinkIsReplacedByANewFile) {
    const std::string other = dir_.file("copy-for-payroll.csv");
    fs::create_hard_link(target_, other);
    Replace(target_);
    EXPECT_EQ(ReadFileBytes(target_), "new");
    EXPECT_EQ(ReadFileBytes(other), "earlier");
    EXPECT_EQ(Stat(target_).st_nlink, 1u);
    EXPECT_EQ(Stat(other).st_nlink, 1u);
}

// The permissions a replaced file ends with: an earlier file's only when it
// is this user's own, without set-id bits and without a write permission for
// the group or others that the umask would not give; another user's
// (who may have made it 0666 in a shared folder) give none of theirs.
TEST_F(ReplacedFile, PermissionsComeOnlyFromThisUsersOwnFile) {
    const uid_t us = ::geteuid();
    const struct Case {
        const char* what;
        bool ours;
        mode_t earlier;
        mode_t umask;
        mode_t after;
    } cases[] = {
        {"ours, private to the group", true, 0640, 022, 0640},
        {"ours, owner only", true, 0600, 022, 0600},
        {"ours, group-writable under a umask that allows it", true, 0664, 002, 0664},
        {"ours, group-writable under a umask that does not", true, 0664, 022, 0644},
        {"ours, everything and set-id", true, 06777, 022, 0755},
        {"ours, everything and set-id, umask 002", true, 06777, 002, 0775},
        {"another user's, writable by all", false, 0666, 022, 0644},
        {"another user's, everything and set-id", false, 06777, 022, 0644},
        {"another user's, everything, umask 077", false, 06777, 077, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.ours && us != 0)
            continue; // only root can make a file that another user owns
        WriteFileBytes(target_, "earlier");
        ASSERT_EQ(::chown(target_.c_str(), c.ours ? us : 65534, c.ours ? ::getegid() : 65534), 0);
        ASSERT_EQ(::chmod(target_.c_str(), c.earlier), 0);
        ASSERT_EQ(PermissionBits(target_), c.earlier);
        {
            ScopedUmask umask(c.umask);
            Replace(target_);
        }
        EXPECT_EQ(ReadFileBytes(target_), "new");
        EXPECT_EQ(PermissionBits(target_), c.after);
        EXPECT_EQ(Stat(target_).st_uid, c.ours ? us : 65534);
    }
}

// Anything but a regular file at the target's name is no file of ours: it
// is neither replaced nor waited on, and no temporary file is left.
TEST_F(ReplacedFile, AnythingButARegularFileIsLeftAndNamed) {
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        SCOPED_TRACE(test::KindText(kind));
        const std::string path = dir_.file("special.csv");
        test::MakeSpecialFile(path, kind);
        const test::FifoWatchdog watchdog(path);
        try {
            Replace(path);
            ADD_FAILURE() << "replaced";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Detail(), path + ": " + test::KindText(kind) + ", not a regular file");
        }
        EXPECT_FALSE(watchdog.Released());
        EXPECT_EQ(SortedNames(dir_.path()),
                  (std::vector<std::string>{"M-20261201.csv", "special.csv"}));
        fs::remove(path);
    }
}

// A pid that no process has: a child's that has ended and been reaped.
pid_t GonePid() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Another process, alive for the scope's life.
class LiveChild {
public:
    LiveChild() : pid_(::fork()) {
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// Temporary files left by a program that was killed: only those of the
// accepted targets, made by this user, whose process is gone, go.
TEST(LeftTemporaries, OnlyTheGoneProcessesOwnFilesOfTheTargetsGo) {
    TempDir dir;
    const std::string gone = std::to_string(GonePid());
    const LiveChild child;
    const std::string live = std::to_string(child.pid());
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".day.csv." + gone + ".5f3a09c2.tmp", true},
        {".day.csv." + own + ".0000abcd.tmp", true}, // this process's, made before it started
        {".day.csv." + live + ".5f3a09c2.tmp", false},
        {".other.csv." + gone + ".5f3a09c2.tmp", false}, // not a target
        {".day.csv." + gone + ".5F3A09C2.tmp", false},
        {".day.csv." + gone + ".5f3a09c.tmp", false},
        {".day.csv." + gone + ".5f3a09c2", false},
        {"day.csv." + gone + ".5f3a09c2.tmp", false},
        {".day.csv.0" + gone + ".5f3a09c2.tmp", false},
        {".day.csv.x" + gone + ".5f3a09c2.tmp", false},
        {".day.csv." + gone + ".5f3a09c2.tmp.tmp", false},
        {"day.csv", false},
    };
    for (const Case& c : cases)
        WriteFileBytes(dir.file(c.name), "partial");
    // Not a regular file: left alone.
    fs::create_directory(dir.path() / (".day.csv." + gone + ".11111111.tmp"));
    fs::create_symlink(dir.file("day.csv"), dir.file(".day.csv." + gone + ".22222222.tmp"));
    // This process's own file in progress stays.
    PendingFiles ours;
    auto inProgress = CreateListedAtomicFile(dir.file("day.csv"), ours);
    inProgress->write("going on");

    const std::vector<std::string> removed = RemoveLeftTemporaries(
        dir.path().string(), [](std::string_view target) { return target == "day.csv"; }, &ours);

    std::vector<std::string> expectedRemoved;
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed) << c.name;
        if (c.removed)
            expectedRemoved.push_back(dir.file(c.name));
    }
    std::vector<std::string> sortedRemoved = removed;
    std::sort(sortedRemoved.begin(), sortedRemoved.end());
    std::sort(expectedRemoved.begin(), expectedRemoved.end());
    EXPECT_EQ(sortedRemoved, expectedRemoved);
    EXPECT_TRUE(fs::is_directory(dir.path() / (".day.csv." + gone + ".11111111.tmp")));
    EXPECT_TRUE(fs::is_symlink(dir.file(".day.csv." + gone + ".22222222.tmp")));
    inProgress->commit();
    EXPECT_EQ(ReadFileBytes(dir.file("day.csv")), "going on");
}

TEST(LeftTemporaries, AnotherUsersFilesStay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file that another user owns";
    TempDir dir;
    const std::string name = dir.file(".day.csv." + std::to_string(GonePid()) + ".5f3a09c2.tmp");
    WriteFileBytes(name, "partial");
    ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(
        RemoveLeftTemporaries(dir.path().string(), [](std::string_view) { return true; }).empty());
    EXPECT_TRUE(fs::exists(name));
}

TEST(AtomicFile, NewFileGetsTheUsualPermissionsLessTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        const std::string target = dir.file("new.txt");
        ScopedUmask umask(mask);
        auto sink = CreateAtomicFile(target);
        sink->write("x");
        sink->commit();
        EXPECT_EQ(PermissionBits(target), 0666u & ~mask);
    }
}

TEST(AtomicFile, MissingFolderIsAnInvalidFilename) {
    TempDir dir;
    try {
        CreateAtomicFile(dir.file("missing/20261214.txt"));
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.errorCode(), 3);
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
}

TEST(AtomicFile, FailedWriteRemovesTheTemporaryFile) {
    TempDir dir;
    const std::string target = dir.file("day.txt");
    WriteFileBytes(target, "old");
    auto sink = CreateAtomicFile(target);
    {
        ScopedFileSizeLimit limit(1000);
        try {
            sink->write(std::string(100 * 1024, 'x'));
            FAIL() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.errorCode(), 223);
        }
    }
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"day.txt"});
    EXPECT_THROW(sink->commit(), EInOutError);
    EXPECT_EQ(ReadFileBytes(target), "old");
}

TEST(AtomicFile, FailedCommitRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder put in the target's place while the file is written: the
    // rename cannot replace it.
    const std::string target = dir.file("occupied");
    auto sink = CreateAtomicFile(target);
    fs::create_directory(target);
    WriteFileBytes(dir.file("occupied/inside"), "");
    sink->write("x");
    EXPECT_THROW(sink->commit(), EInOutError);
    EXPECT_EQ(SortedNames(dir.path()), std::vector<std::string>{"occupied"});
    EXPECT_TRUE(fs::is_directory(target));
}

} // namespace
} // namespace tivano
