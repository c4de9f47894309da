#pragma once
// One program per working folder: two would export the same days twice and
// race on the settings file. The hold is two advisory locks that go with the
// process however it ends, and no file is added to the folder: one on the
// folder itself, which every user's program sees; one on a file named after
// the folder's device and inode in the user's private runtime folder
// (runtimefolder.h), which holds where the folder cannot be opened (no read
// permission) or locked (a file system without locks).

#include <optional>
#include <stdexcept>
#include <string>

namespace tivano {

// Neither lock could be taken: the folder cannot be held, so it cannot be
// known to be free. The message says why, for both.
class EFolderLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FolderLock final {
public:
    // Takes `folder` for this holder; nothing when another holder (another
    // program, or another FolderLock) has it. Throws EFolderLockError when
    // neither lock can be taken.
    static std::optional<FolderLock> Acquire(const std::string& folder);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    FolderLock(int folderFd, int runtimeFd) : folderFd_(folderFd), runtimeFd_(runtimeFd) {}
    void release() noexcept;

    int folderFd_ = -1;  // the folder, locked; -1 when it could not be
    int runtimeFd_ = -1; // the file in the runtime folder, locked; or -1
};

} // namespace tivano
