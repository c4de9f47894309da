#include "platform/regularfile.h"

#include "platform/ioerror.h"
#include "platform/secret.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

namespace {

// The Windows code of a file that is no file: a folder opened as one.
constexpr int kAccessDenied = 5;

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a file";
}

} // namespace

void ThrowNotRegularFile(const std::string& path, mode_t mode) {
    throw EInOutError(kAccessDenied, path, std::string(KindOf(mode)) + ", not a regular file");
}

void UniqueFd::reset() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int UniqueFd::close() noexcept {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

std::string FollowOwnLinks(std::string path) {
    constexpr int kMaxLinks = 40; // as the kernel's own limit
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path; // a new file, or a failure that opening it reports
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            throw EInOutError(kAccessDenied, path, "a symbolic link made by another user");
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0)
            ThrowInOutError(errno, path);
        if (static_cast<std::size_t>(length) >= link.size())
            ThrowInOutError(ENAMETOOLONG, path);
        link.resize(static_cast<std::size_t>(length));
        path = link.starts_with('/') ? link : FolderOf(path) + "/" + link;
    }
    ThrowInOutError(ELOOP, path);
}

std::optional<UniqueFd> OpenRegularFile(const std::string& path) {
    const std::string target = FollowOwnLinks(path);
    // O_NOFOLLOW: a link put in place of the name since it was looked at is
    // refused (ELOOP), not followed.
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) {
        const int err = errno;
        if (err == ENOENT)
            return std::nullopt;
        // A socket cannot be opened at all (ENXIO): said as what it is.
        struct stat info {};
        if (err == ENXIO && ::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            ThrowNotRegularFile(path, info.st_mode);
        ThrowInOutError(err, path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        ThrowInOutError(errno, path);
    if (!S_ISREG(info.st_mode))
        ThrowNotRegularFile(path, info.st_mode);
    // Reads of a regular file never wait on it anyway; the flag goes so that
    // whoever holds the descriptor meets no surprise.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t largest) {
    std::optional<UniqueFd> fd = OpenRegularFile(path);
    if (!fd)
        return std::nullopt;
    const auto tooLarge = [&] {
        return EInOutError(WindowsErrorFromErrno(EFBIG), path,
                           "larger than " + std::to_string(largest) + " bytes");
    };
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        ThrowInOutError(errno, path);
    if (static_cast<std::uintmax_t>(info.st_size) > largest)
        throw tooLarge();
    // Room for the file as it is now and one byte more, which tells a file
    // that grew. Read into place, and wiped wherever it is given up, so that
    // a file holding a password leaves no copy behind (the caller wipes the
    // one it gets).
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    try {
        for (;;) {
            if (got == bytes.size()) {
                if (got > largest)
                    throw tooLarge();
                std::string larger(std::min(bytes.size() * 2, largest + 1), '\0');
                std::memcpy(larger.data(), bytes.data(), got);
                Wipe(bytes);
                bytes.swap(larger);
            }
            const ssize_t count = ::read(fd->get(), bytes.data() + got, bytes.size() - got);
            if (count == 0)
                break;
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                ThrowInOutError(errno, path);
            }
            got += static_cast<std::size_t>(count);
        }
    } catch (...) {
        Wipe(bytes);
        throw;
    }
    bytes.resize(got);
    return bytes;
}

} // namespace tivano
