// The folder the schedule works in, gone from under it: deleted, renamed,
// or hidden by a file system mounted over its path.

#include "faults/mounts.h"
#include "platform/workingfolder.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace tivano {
namespace {

namespace fs = std::filesystem;

struct GoneCase {
    const char* name;
    // False when it cannot happen here; a mount lives in `mount`.
    std::function<bool(const fs::path& folder, std::unique_ptr<test::ScopedTmpfs>& mount)> happen;
    std::string why;                                    // after the folder's path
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

} // namespace
} // namespace tivano
