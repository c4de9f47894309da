#pragma once
// Files that readers only ever see whole: the text is written to a hidden
// temporary file beside the target, flushed to disk, and renamed over the
// target when complete. Until then the target keeps its earlier content; a
// file given up (or destroyed uncommitted) leaves no temporary file behind.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>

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
    // From any thread, while another may still be writing or committing: the
    // file is given up for good. Its temporary file goes now, and a commit
    // still to come, or under way, does not put it in place.
    virtual void abandon() noexcept {}
};

// Creates the sink for a target path; throws EInOutError when it cannot
// (for instance "Invalid filename" for a missing folder).
using FileSinkFactory = std::function<std::unique_ptr<FileSink>(const std::string& path)>;

// The temporary files of atomic files not yet renamed or removed, listed so
// that the program's end removes them: a program that ends through exit() in
// the middle of a file (the window system gone) leaves nothing half-written
// behind. Any thread.
class PendingFiles final {
public:
    PendingFiles() = default;
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;

    void Add(const std::string& path);
    void Remove(const std::string& path) noexcept;
    // Whether the file of that device and inode is one of them, whatever
    // path names it.
    bool Contains(dev_t device, ino_t inode) const;
    // Removes every file listed.
    void RemoveAll() noexcept;

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

// Writes through a temporary file ".<name>.<pid>.<8 hex digits>.tmp" beside
// `path`, and does what creating the file anew would: a `path` that is a
// symbolic link (made by this user or root) is written where it leads and
// the link stays; an existing file whose owner's write bit is clear is not
// replaced ("File access denied", also for root), nor is anything but a
// regular file. A new file gets the usual permissions (0666 less the umask);
// a replaced file keeps its owner and group as far as this user may give
// them, and its permissions only when it is this user's own, without set-id
// bits and without a write permission for the group or others that the
// umask would not give. A file with other hard links is replaced by a new
// one: the other names keep the earlier content.
std::unique_ptr<FileSink> CreateAtomicFile(const std::string& path);
// The same, the temporary file listed in `pending` until it is renamed or
// removed.
std::unique_ptr<FileSink> CreateListedAtomicFile(const std::string& path, PendingFiles& pending);
// CreateListedAtomicFile as a factory; `pending` must outlive it.
FileSinkFactory ListedAtomicFiles(PendingFiles& pending);

} // namespace tivano
