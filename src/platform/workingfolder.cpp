/*
 * Remembers the current directory's path, device and inode, so that a later look at the same path
 * can tell whether it still leads there.
 */
#include "platform/workingfolder.h"

#include "platform/ioerror.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

WorkingFolder WorkingFolder::Current() {
    char path[PATH_MAX] = {};
    struct stat here {};
    const bool known = ::getcwd(path, sizeof path) != nullptr;
    ::stat(".", &here);
    return WorkingFolder(known ? path : ".", here.st_dev, here.st_ino);
}

std::optional<std::string> WorkingFolder::WhyGone() const {
    struct stat here {};
    // Asked first: a deleted directory still answers as "." with no links left, whatever its old
    // path now names.
    if (::stat(".", &here) == 0 && here.st_nlink == 0)
        return path_ + " was deleted";
    struct stat there {};
    if (::stat(path_.c_str(), &there) != 0) {
        const int err = errno;
        return path_ + " cannot be reached any more (" + ErrnoText(err) +
               "): it was renamed or deleted";
    }
    // Both are compared because inode numbers are unique only within one device.
    if (there.st_dev != device_ || there.st_ino != inode_)
        return path_ + " is another folder now (a file system mounted over it, or the folder "
                       "replaced)";
    return std::nullopt;
}

} // namespace tivano
