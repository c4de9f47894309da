/*
 * Turns errno values into Windows error codes and their message texts, and throws them as
 * EInOutError. ThrowInOutError maps the code, and the constructor looks up the message from it, so
 * what() carries only the general text, while path and system reason are kept apart for Detail.
 */
#include "platform/ioerror.h"

#include <cerrno>
#include <cstring>

namespace tivano {

// Leaves path and reason empty, so Detail returns an empty string and callers need what() instead.
EInOutError::EInOutError(int windowsCode)
    : std::runtime_error(InOutErrorMessage(windowsCode)), code_(windowsCode) {}

EInOutError::EInOutError(int windowsCode, std::string path, std::string reason)
    : std::runtime_error(InOutErrorMessage(windowsCode)), code_(windowsCode),
      path_(std::move(path)), reason_(std::move(reason)) {}

std::string EInOutError::Detail() const {
    if (path_.empty())
        return reason_;
    return reason_.empty() ? path_ : path_ + ": " + reason_;
}

// An errno not listed here becomes 31, so there is a code for every failure.
int WindowsErrorFromErrno(int err) {
    switch (err) {
    // The files are only ever created, and then ENOENT means a missing folder.
    case ENOENT:
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    // Another process holds the file: a sharing violation on Windows.
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return 32;
    case EEXIST:
        return 80;
    case EINVAL:
        return 87;
    case ENOSPC:
    case EDQUOT:
        return 112;
    case ENAMETOOLONG:
        return 206;
    case EFBIG:
        return 223;
    case EIO:
        return 1117;
    default:
        return 31;
    }
}

std::string InOutErrorMessage(int windowsCode) {
    switch (windowsCode) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    // EBUSY, for example, maps to 32, which has no text of its own and reads "I/O error 32".
    default:
        return "I/O error " + std::to_string(windowsCode);
    }
}

void ThrowInOutError(int err) {
    throw EInOutError(WindowsErrorFromErrno(err));
}

void ThrowInOutError(int err, const std::string& path) {
    throw EInOutError(WindowsErrorFromErrno(err), path, ErrnoText(err));
}

// The returned string copies the text before the local buffer goes away.
std::string ErrnoText(int err) {
    char text[256];
    return strerror_r(err, text, sizeof text); // the GNU form: the text, wherever it is
}

} // namespace tivano
