#include "platform/regularfile.h"

#include "platform/ioerror.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

// What `work` threw: the detail of its EInOutError, or what says it threw
// none.
template <typename Work> std::string InOutErrorOf(Work&& work) {
    try {
        work();
    } catch (const EInOutError& e) {
        return e.Detail();
    }
    return "no error";
}

// The bytes this process has read so far, whatever it read them from.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Anything but a regular file is refused at once, named, and never waited
// on; a missing file is none.
TEST(RegularFile, AnythingElseIsRefusedAndNamedWithoutAWait) {
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        SCOPED_TRACE(test::KindText(kind));
        TempDir dir;
        const std::string path = dir.file("file");
        test::MakeSpecialFile(path, kind);
        const test::FifoWatchdog watchdog(path);
        const std::string expected = path + ": " + test::KindText(kind) + ", not a regular file";
        EXPECT_EQ(InOutErrorOf([&] { OpenRegularFile(path); }), expected);
        EXPECT_EQ(InOutErrorOf([&] { ReadRegularFile(path, 100); }), expected);
        EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
    }
    TempDir dir;
    EXPECT_FALSE(OpenRegularFile(dir.file("none")));
    EXPECT_FALSE(ReadRegularFile(dir.file("none"), 100));
}

// A file larger than its limit is refused before it is read, and one at the
// limit is read whole.
TEST(RegularFile, ALargerFileIsRefusedWithoutBeingRead) {
    TempDir dir;
    const std::string path = dir.file("record");
    constexpr std::size_t kLimit = 64 * 1024;
    WriteFileBytes(path, std::string(kLimit, 'x'));
    EXPECT_EQ(ReadRegularFile(path, kLimit), std::string(kLimit, 'x'));
    WriteFileBytes(path, std::string(kLimit + 1, 'x'));
    EXPECT_EQ(InOutErrorOf([&] { ReadRegularFile(path, kLimit); }),
              path + ": larger than 65536 bytes");

    // 200 MB without a byte on disk: a reader that read it whole would read
    // them all.
    fs::resize_file(path, 200 * 1024 * 1024);
    const long long before = BytesRead();
    EXPECT_EQ(InOutErrorOf([&] { ReadRegularFile(path, kLimit); }),
              path + ": larger than 65536 bytes");
    EXPECT_LT(BytesRead() - before, static_cast<long long>(kLimit));
}

// The day files' rule for links, for every file read: this user's and
// root's links are followed, another user's is refused.
TEST(RegularFile, OnlyThisUsersOrRootsLinksAreFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    TempDir dir, elsewhere;
    const std::string secret = elsewhere.file("secret");
    WriteFileBytes(secret, "behind the link");
    const std::string link = dir.file("file"), second = dir.file("second");
    fs::create_symlink(secret, second);
    fs::create_symlink("second", link);
    const struct Case {
        const char* what;
        uid_t linkOwner;
        uid_t secondOwner;
        bool followed;
    } cases[] = {
        {"root's links", 0, 0, true},
        {"another user's link", 65534, 0, false},
        {"another user's link further on", 0, 65534, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::lchown(second.c_str(), c.secondOwner, c.secondOwner), 0);
        if (c.followed) {
            EXPECT_EQ(ReadRegularFile(link, 100), "behind the link");
            continue;
        }
        const std::string refused =
            (c.linkOwner != 0 ? link : second) + ": a symbolic link made by another user";
        EXPECT_EQ(InOutErrorOf([&] { ReadRegularFile(link, 100); }), refused);
        EXPECT_EQ(InOutErrorOf([&] { OpenRegularFile(link); }), refused);
    }
}

} // namespace
} // namespace tivano
