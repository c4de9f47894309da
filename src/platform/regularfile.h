#pragma once
// The files of the working folder and of the day files' folder, which
// another user may have put there or replaced: taken only when they are
// regular files, opened without blocking (opening a FIFO for reading waits
// for a writer, for ever), reached through a symbolic link only when this
// user or root made the link, and read whole only up to a limit the reader
// gives. Anything else is an EInOutError that names the file.

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace tivano {

// Owns one file descriptor.
class UniqueFd final {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset() noexcept;
    // Closes and reports close(2)'s error (0 when none): on some file
    // systems a failed write only shows here.
    int close() noexcept;

private:
    int fd_ = -1;
};

// Where `path` leads: each symbolic link on the way (the last part of the
// name, and of each link's text) followed when this user or root made it.
// Another user's link in a shared folder would otherwise choose which of
// this user's files is read or overwritten: it throws EInOutError ("File
// access denied"), as a chain of more than 40 links does.
std::string FollowOwnLinks(std::string path);

// `path` opened for reading, its links followed as FollowOwnLinks does;
// nothing when there is no file. Throws EInOutError naming the file when it
// is not a regular file (a FIFO, a socket, a device, a folder) or cannot be
// opened. Never waits.
std::optional<UniqueFd> OpenRegularFile(const std::string& path);

// The whole of the regular file `path`, opened as OpenRegularFile opens it;
// nothing when there is no file. A file of more than `largest` bytes is an
// EInOutError naming the file, found before it is read (or, for one that
// grows meanwhile, once `largest` bytes are read); so is a failed read.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t largest);

// Throws the EInOutError for `path`, which is of the kind `mode` tells and
// not a regular file: "File access denied", as for a folder opened as a
// file, and what it is ("a FIFO, not a regular file").
[[noreturn]] void ThrowNotRegularFile(const std::string& path, mode_t mode);

} // namespace tivano
