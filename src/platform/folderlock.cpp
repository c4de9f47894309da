/*
 * Holds a folder for one holder at a time through two flock locks, one on a file in the runtime
 * folder and one on the folder itself. Acquire tries them in that order and gives up as soon as
 * either is held elsewhere; one lock is enough when the other is unavailable. The descriptors are
 * the locks: whoever owns them keeps the hold, and closing them ends it.
 */
#include "platform/folderlock.h"

#include "platform/ioerror.h"
#include "platform/runtimefolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tivano {

namespace {

enum class Outcome { Taken, Held, Unavailable };

// One lock attempt: the locked descriptor when taken, why not when
// unavailable.
struct Attempt {
    Outcome outcome = Outcome::Unavailable;
    int fd = -1;
    std::string why;
};

Attempt Unavailable(std::string why) {
    return {Outcome::Unavailable, -1, std::move(why)};
}

// Takes `fd`'s lock, or tells why not; `fd` is closed unless taken.
Attempt LockDescriptor(int fd, const std::string& what) {
    // LOCK_NB makes a held lock fail at once instead of waiting. flock ties the lock to this
    // opening of the file, so a second FolderLock in the same process is refused too.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return {Outcome::Held, -1, {}};
        return Unavailable(what + " cannot be locked (" + ErrnoText(err) + ")");
    }
    return {Outcome::Taken, fd, {}};
}

Attempt LockFolderItself(const std::string& folder) {
    // Without O_CLOEXEC a program started from this one would inherit the descriptor and keep the
    // lock after this one ends.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Unavailable("the folder cannot be opened (" + ErrnoText(errno) + ")");
    return LockDescriptor(fd, "the folder");
}

Attempt LockInRuntimeFolder(const std::string& folder) {
    struct stat identity {};
    if (::stat(folder.c_str(), &identity) != 0)
        return Unavailable("the folder cannot be found (" + ErrnoText(errno) + ")");
    std::string why;
    const std::optional<std::string> runtime = PrivateRuntimeFolder(&why);
    if (!runtime)
        return Unavailable(why);
    // Opened again: a link put in its place since is not followed.
    const int dir = OpenPrivateFolder(*runtime, why);
    if (dir < 0)
        return Unavailable(why);
    // Device and inode identify the folder whatever path leads to it, so two spellings of one
    // folder meet at the same lock file.
    const std::string name = "tivano-marcacoes-" + std::to_string(identity.st_dev) + "-" +
                             std::to_string(identity.st_ino) + ".lock";
    const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err = errno;
    ::close(dir);
    if (fd < 0)
        return Unavailable("the lock file " + *runtime + "/" + name + " cannot be opened (" +
                           ErrnoText(err) + ")");
    return LockDescriptor(fd, "the lock file " + *runtime + "/" + name);
}

} // namespace

std::optional<FolderLock> FolderLock::Acquire(const std::string& folder) {
    const Attempt runtime = LockInRuntimeFolder(folder);
    if (runtime.outcome == Outcome::Held)
        return std::nullopt;
    // With the runtime lock unavailable, fd is -1 and release skips it.
    FolderLock lock(-1, runtime.fd); // releases what is taken on every way out
    const Attempt own = LockFolderItself(folder);
    if (own.outcome == Outcome::Held)
        return std::nullopt;
    lock.folderFd_ = own.fd;
    if (own.outcome == Outcome::Unavailable && runtime.outcome == Outcome::Unavailable)
        throw EFolderLockError("The working folder " + folder +
                               " cannot be held for one program: " + own.why + ", and " +
                               runtime.why);
    // The move into the optional leaves -1 in the local object, so its destructor does not close
    // the descriptors just handed over.
    return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : folderFd_(std::exchange(other.folderFd_, -1)),
      runtimeFd_(std::exchange(other.runtimeFd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    // Without this test, assigning an object to itself would release its own locks.
    if (this != &other) {
        release();
        folderFd_ = std::exchange(other.folderFd_, -1);
        runtimeFd_ = std::exchange(other.runtimeFd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() noexcept {
    for (int* fd : {&folderFd_, &runtimeFd_})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
}

} // namespace tivano
