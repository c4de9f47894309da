#pragma once
// Files that readers only ever see whole: the text is written to a hidden
// temporary file beside the target, flushed to disk, and renamed over the
// target when complete. Until then the target keeps its earlier content; a
// file given up (or destroyed uncommitted) leaves no temporary file behind.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tivano {

// Where a file's bytes go. The program writes to disk; tests put in a sink
// that fails where they want it to.
class FileSink {
public:
    virtual ~FileSink() = default;
    // Throws EInOutError when the bytes cannot be written.
    virtual void write(std::string_view bytes) = 0;
    // Flushes and puts the file in place of the target; throws EInOutError.
    virtual void commit() = 0;
};

// Creates the sink for a target path; throws EInOutError when it cannot
// (for instance "Invalid filename" for a missing folder).
using FileSinkFactory = std::function<std::unique_ptr<FileSink>(const std::string& path)>;

// Writes through a temporary file beside `path`. A new file gets the usual
// permissions (0666 less the umask); a replaced file keeps those it had.
std::unique_ptr<FileSink> CreateAtomicFile(const std::string& path);

} // namespace tivano
