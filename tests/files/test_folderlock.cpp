#include "platform/folderlock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process; its exit status.
template <typename Body> int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
