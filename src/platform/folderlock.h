#pragma once
// One program per working folder: two would export the same days twice and
// race on the settings file. The hold is an advisory lock on the folder
// itself, so no file is added to it, and it goes with the process however
// the process ends.

#include <optional>
#include <string>

namespace tivano {

class FolderLock final {
public:
    // Takes `folder` for this holder; nothing when another holder (another
    // program, or another FolderLock) has it. A folder that cannot be
    // opened or locked at all cannot be shared either: it is given as held,
    // with nothing to release.
    static std::optional<FolderLock> Acquire(const std::string& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace tivano
