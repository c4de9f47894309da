#include "platform/atomicfile.h"

#include "platform/ioerror.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    const auto during = FolderEntries(dir.path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".20261214.txt.")) << during[0];
    EXPECT_TRUE(during[0].ends_with(".tmp")) << during[0];

    sink->commit();
    EXPECT_EQ(ReadFileBytes(target), "new content\r\n");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"20261214.txt"});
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
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"day.txt"});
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
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"existing.txt"});
}

// A program that ends by exit() in the middle of a file (as the window
// system's loss ends it) leaves the target as it was and no temporary file.
TEST(AtomicFile, ExitInTheMiddleLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    const std::string existing = dir.file("existing.txt");
    WriteFileBytes(existing, "keep");
    const pid_t pid = fork();
    if (pid == 0) {
        auto first = CreateAtomicFile(existing);
        first->write(std::string(100 * 1024, 'z'));
        auto second = CreateAtomicFile(dir.file("new.txt"));
        second->write("partial");
        auto done = CreateAtomicFile(dir.file("done.txt"));
        done->write("whole");
        done->commit();
        std::exit(1); // no destructor of the sinks runs
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFileBytes(existing), "keep");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"done.txt", "existing.txt"}));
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
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"day.txt"});
    EXPECT_THROW(sink->commit(), EInOutError);
    EXPECT_EQ(ReadFileBytes(target), "old");
}

TEST(AtomicFile, FailedCommitRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder in the target's place: the rename cannot replace it.
    const std::string target = dir.file("occupied");
    fs::create_directory(target);
    WriteFileBytes(dir.file("occupied/inside"), "");
    auto sink = CreateAtomicFile(target);
    sink->write("x");
    EXPECT_THROW(sink->commit(), EInOutError);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"occupied"});
    EXPECT_TRUE(fs::is_directory(target));
}

} // namespace
} // namespace tivano
