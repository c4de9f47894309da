#pragma once
// Input and output errors, reported with the messages of the Windows error
// codes that the day-file readers know: errno is mapped to the Windows code
// that stands for the same failure.

#include <stdexcept>
#include <string>

namespace tivano {

class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(int windowsCode);
    // The same for the file `path`, which failed for `reason` (the system's
    // own words): the message stays the Windows one, and the two are kept
    // for the journal, which has room for them.
    EInOutError(int windowsCode, std::string path, std::string reason);
    int errorCode() const noexcept { return code_; }
    // "<path>: <reason>"; empty when neither is known.
    std::string Detail() const;
    // Why it failed, without the file's name; empty when not known.
    const std::string& reason() const noexcept { return reason_; }

private:
    int code_;
    std::string path_;
    std::string reason_;
};

// 2 file not found, 3 path not found (a missing folder), 4 too many open
// files, 5 access denied, 32 sharing violation (a busy file), 112 disk full, ...
int WindowsErrorFromErrno(int err);

// "File not found", "Invalid filename", "Too many open files", "File access
// denied", "Read beyond end of file" (100), "Disk full" (101), "Invalid
// numeric input" (106), otherwise "I/O error %d".
std::string InOutErrorMessage(int windowsCode);

// The system's words for an errno value ("No such file or directory").
std::string ErrnoText(int err);

// Throws EInOutError for errno.
[[noreturn]] void ThrowInOutError(int err);
// The same for the file `path`.
[[noreturn]] void ThrowInOutError(int err, const std::string& path);

} // namespace tivano
