// The folder the schedule works in, gone from under it: deleted, renamed,
// or hidden by a file system mounted over its path.

#include "export/startup.h"
#include "faults/mounts.h"
#include "platform/workingfolder.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tivano {
namespace {

namespace fs = std::filesystem;

struct GoneCase {
    const char* name;
    // False when it cannot happen here; a mount lives in `mount`.
    std::function<bool(const fs::path& folder, std::unique_ptr<test::ScopedTmpfs>& mount)> happen;
    std::string why; // after the folder's path
};

TEST(WorkingFolder, SaysWhenTheFolderIsNoLongerThere) {
    const GoneCase cases[] = {
        {"deleted", [](const fs::path& f, auto&) { return fs::remove(f); }, " was deleted"},
        {"renamed",
         [](const fs::path& f, auto&) {
             fs::rename(f, f.string() + "-old");
             return true;
         },
         " cannot be reached any more (No such file or directory): it was renamed or deleted"},
        {"mounted over",
         [](const fs::path& f, std::unique_ptr<test::ScopedTmpfs>& mount) {
             if (!test::CanMount())
                 return false;
             mount = std::make_unique<test::ScopedTmpfs>(f.string(), 1 << 20);
             return true;
         },
         " is another folder now (a file system mounted over it, or the folder replaced)"},
    };
    for (const GoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir parent;
        const fs::path folder = parent.path() / "ponto";
        fs::create_directory(folder);
        std::unique_ptr<test::ScopedTmpfs> mount;
        test::ScopedCurrentDir here(folder);
        const WorkingFolder working = WorkingFolder::Current();
        EXPECT_EQ(working.path(), folder.string());
        EXPECT_EQ(working.WhyGone(), std::nullopt) << "while it is there";
        if (!c.happen(folder, mount))
            continue;
        EXPECT_EQ(working.WhyGone(), folder.string() + c.why);
    }
}

// Another user who may read the working folder can hold its lock and keep
// every start here out; one who may write it can replace its files. Said in
// one line at start; entering alone (x) gives neither.
TEST(WorkingFolder, OpenToOtherUsersIsWarnedOfAtStart) {
    struct Case {
        fs::perms mode;
        bool warned;
    };
    for (const Case& c :
         {Case{fs::perms(0700), false}, Case{fs::perms(0711), false}, Case{fs::perms(0750), true},
          Case{fs::perms(0720), true}, Case{fs::perms(0704), true}, Case{fs::perms(0702), true},
          Case{fs::perms(0755), true}}) {
        test::TempDir parent;
        const fs::path folder = parent.path() / "ponto";
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        SCOPED_TRACE(mode);
        test::ScopedCurrentDir here(folder);
        const std::vector<std::string> said = ReportOnWorkingFolder();
        if (!c.warned) {
            EXPECT_TRUE(said.empty()) << said.front();
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], "Warning: the working folder " + folder.string() +
                               " may be read or written by users other than its owner "
                               "(permissions " +
                               mode +
                               "): another user's program could hold it and keep this one from "
                               "starting; make it private: chmod 700 " +
                               folder.string());
    }
}

} // namespace
} // namespace tivano
