#include "platform/atomicfile.h"

#include "platform/ioerror.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tivano {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// How much is written between two starts of the disk's writeback.
constexpr off_t kWritebackChunk = 4 * 1024 * 1024;
constexpr int kCreateAttempts = 100;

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
    void reset() noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes and reports close(2)'s error (0 when none): on some file
    // systems a failed write only shows here.
    int close() noexcept {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// The temporary files not yet renamed or removed. A program that ends by
// exit() in the middle of a file (the window system gone, for instance)
// removes them on its way out, so that nothing half-written stays behind.
class PendingFiles {
public:
    static PendingFiles& instance() {
        static PendingFiles* const pending = new PendingFiles; // outlives every exit handler
        return *pending;
    }
    void add(const std::string& path) {
        const std::lock_guard lock(mutex_);
        paths_.insert(path);
    }
    void remove(const std::string& path) {
        const std::lock_guard lock(mutex_);
        paths_.erase(path);
    }

private:
    PendingFiles() {
        std::atexit([] { instance().removeAll(); });
    }
    void removeAll() {
        const std::lock_guard lock(mutex_);
        for (const std::string& path : paths_)
            ::unlink(path.c_str());
        paths_.clear();
    }

    std::mutex mutex_;
    std::set<std::string> paths_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UniqueSuffix() {
    thread_local std::mt19937 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%d.%08x", static_cast<int>(::getpid()),
                  static_cast<unsigned>(random()));
    return suffix;
}

// Creates ".<name>.<suffix>.tmp" beside `path`; sets tempPath. Throws
// EInOutError when the folder does not take it.
UniqueFd CreateTempBeside(const std::string& path, std::string& tempPath) {
    const auto slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary name must fit where the target's fits: a name near the
    // folder's limit gives up some of its length (the tail of the name
    // only tells the temporary files apart).
    constexpr std::size_t kNameMax = 255, kDecoration = 1 + 1 + 20 + 4;
    if (name.size() + kDecoration > kNameMax)
        name.resize(kNameMax - kDecoration);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        tempPath = prefix + "." + name + "." + UniqueSuffix() + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            UniqueFd file(fd);
            PendingFiles::instance().add(tempPath);
            return file;
        }
        if (errno != EEXIST)
            ThrowInOutError(errno);
    }
    ThrowInOutError(EEXIST);
}

// Writes all of `bytes`, through interrupted and short writes; 0 or errno.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the rename durable. A folder that cannot be opened, or a file system
// that cannot sync folders (EINVAL), leaves nothing more to do.
int SyncFolder(const std::string& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return 0;
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

class AtomicFileSink final : public FileSink {
public:
    explicit AtomicFileSink(std::string path) : path_(std::move(path)) {
        buffer_.reserve(kBufferSize); // before the file exists: nothing to undo if it throws
        fd_ = CreateTempBeside(path_, tempPath_);
        struct stat target {};
        if (::stat(path_.c_str(), &target) == 0 && ::fchmod(fd_.get(), target.st_mode & 07777) != 0)
            fail(errno);
    }
    AtomicFileSink(const AtomicFileSink&) = delete;
    AtomicFileSink& operator=(const AtomicFileSink&) = delete;

    ~AtomicFileSink() override { discard(); }

    void write(std::string_view bytes) override {
        requireOpen();
        if (buffer_.size() + bytes.size() <= kBufferSize) {
            buffer_.append(bytes);
            return;
        }
        flush();
        if (bytes.size() >= kBufferSize) {
            check(WriteAll(fd_.get(), bytes));
            written_ += static_cast<off_t>(bytes.size());
            startWriteback();
        } else
            buffer_.append(bytes);
    }

    void commit() override {
        requireOpen();
        flush();
        if (::fsync(fd_.get()) != 0)
            fail(errno);
        check(fd_.close());
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0)
            fail(errno);
        PendingFiles::instance().remove(tempPath_);
        tempPath_.clear();
        check(SyncFolder(FolderOf(path_)));
    }

private:
    void flush() {
        check(WriteAll(fd_.get(), buffer_));
        written_ += static_cast<off_t>(buffer_.size());
        buffer_.clear();
        startWriteback();
    }

    // The disk gets the file's bytes while the rest is still being written,
    // so that the fsync of commit() - on the window's thread - waits for the
    // last few megabytes only, not for a whole large file: each chunk's
    // writeback starts once it is written, and the one before it is waited
    // for (by then mostly done). Only advice: an error shows at the fsync.
    void startWriteback() noexcept {
        if (written_ - writebackFrom_ < kWritebackChunk)
            return;
        ::sync_file_range(fd_.get(), 0, writebackFrom_, SYNC_FILE_RANGE_WAIT_BEFORE);
        ::sync_file_range(fd_.get(), writebackFrom_, written_ - writebackFrom_,
                          SYNC_FILE_RANGE_WRITE);
        writebackFrom_ = written_;
    }

    void requireOpen() const {
        if (!fd_.isOpen())
            ThrowInOutError(EBADF);
    }

    void check(int err) {
        if (err != 0)
            fail(err);
    }

    [[noreturn]] void fail(int err) {
        discard();
        ThrowInOutError(err);
    }

    void discard() noexcept {
        fd_.reset();
        if (!tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
            PendingFiles::instance().remove(tempPath_);
        }
        tempPath_.clear();
    }

    std::string path_;
    std::string tempPath_; // empty once renamed or removed
    UniqueFd fd_;
    std::string buffer_;
    off_t written_ = 0;       // bytes handed to the file
    off_t writebackFrom_ = 0; // where the next writeback starts
};

} // namespace

std::unique_ptr<FileSink> CreateAtomicFile(const std::string& path) {
    return std::make_unique<AtomicFileSink>(path);
}

} // namespace tivano
