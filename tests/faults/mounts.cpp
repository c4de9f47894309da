/*
 * Ties each mount to an object's lifetime and throws std::runtime_error with errno's text when a
 * mount or remount fails. EnterPrivateMountNamespace has to run first; the constructors don't look
 * at its result, so callers ask CanMount.
 */
#include "faults/mounts.h"

#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace tivano::test {

namespace {

bool privateNamespace = false;

void Check(int result, const std::string& what) {
    if (result != 0)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

bool EnterPrivateMountNamespace() {
    // If unshare fails, && skips the mount call, which would otherwise change propagation in the
    // namespace the process still shares.
    privateNamespace = ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return privateNamespace;
}

bool CanMount() {
    return privateNamespace;
}

ScopedTmpfs::ScopedTmpfs(std::string folder, std::size_t bytes)
    : folder_(std::move(folder)), bytes_(bytes) {
    const std::string options = "size=" + std::to_string(bytes_) + ",mode=0755";
    Check(::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()), "mount " + folder_);
}

ScopedTmpfs::~ScopedTmpfs() {
    ::umount2(folder_.c_str(), MNT_DETACH);
}

void ScopedTmpfs::Resize(std::size_t bytes) {
    bytes_ = bytes;
    Remount(0);
}

void ScopedTmpfs::SetReadOnly(bool readOnly) {
    Remount(readOnly ? MS_RDONLY : 0);
}

// The flags replace the earlier ones, so Resize, passing 0, also makes a read-only tmpfs writable
// again.
void ScopedTmpfs::Remount(unsigned long flags) {
    const std::string options = "size=" + std::to_string(bytes_);
    Check(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | flags, options.c_str()),
          "remount " + folder_);
}

ScopedReadOnlyBind::ScopedReadOnlyBind(std::string folder) : folder_(std::move(folder)) {
    Check(::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr), "bind " + folder_);
    // Linux ignores MS_RDONLY while creating a bind, hence this second call; MS_BIND limits it to
    // this mount point.
    Check(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
          "read-only " + folder_);
}

ScopedReadOnlyBind::~ScopedReadOnlyBind() {
    ::umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace tivano::test
