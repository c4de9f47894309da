#include "platform/atomicfile.h"

#include "platform/ioerror.h"
#include "platform/regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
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

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The earlier file as creating it anew would have met it: one whose owner
// may not write to it (the read-only attribute; root too is held to it) is
// not replaced, and neither is anything but a regular file (a folder, a
// FIFO, a socket, a device at the file's name is no day file of ours).
std::optional<struct stat> EarlierFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode))
        ThrowNotRegularFile(path, info.st_mode);
    if ((info.st_mode & S_IWUSR) == 0)
        ThrowInOutError(EACCES, path);
    return info;
}

// The permissions of the new file, which was `created` as creating it anew
// gives them (0666 less the umask): an earlier file's are kept only when it
// is this user's own, and even then never its set-id bits, nor a write
// permission for the group or others that creating the file would not
// give. Another user who could make the file 0666 or 06777 in a shared
// folder would otherwise choose who may edit ours.
mode_t PermissionsOf(const struct stat& earlier, mode_t created) {
    created &= 0777;
    if (earlier.st_uid != ::geteuid())
        return created;
    const mode_t othersWrite = S_IWGRP | S_IWOTH;
    return earlier.st_mode & 0777 & ~(othersWrite & ~created);
}

// The new file takes the earlier one's owner and group, as far as this user
// may give them (the group alone when the owner cannot be given, neither
// when the group cannot be either), and the permissions PermissionsOf
// allows. The permissions come last: a change of owner clears the set-id
// bits.
int TakeOverAttributes(int fd, const struct stat& earlier) {
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return errno;
    const mode_t permissions = PermissionsOf(earlier, made.st_mode);
    if (made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid) {
        if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0 && errno != EPERM)
            return errno;
    }
    return ::fchmod(fd, permissions) == 0 ? 0 : errno;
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
UniqueFd CreateTempBeside(const std::string& path, std::string& tempPath, PendingFiles* pending) {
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
            if (pending)
                pending->Add(tempPath);
            return file;
        }
        if (errno != EEXIST)
            ThrowInOutError(errno, path);
    }
    ThrowInOutError(EEXIST, path);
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
    AtomicFileSink(const std::string& path, PendingFiles* pending)
        : path_(FollowOwnLinks(path)), pending_(pending) {
        buffer_.reserve(kBufferSize); // before the file exists: nothing to undo if it throws
        const std::optional<struct stat> earlier = EarlierFile(path_);
        fd_ = CreateTempBeside(path_, tempPath_, pending_);
        if (earlier)
            check(TakeOverAttributes(fd_.get(), *earlier));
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
        {
            const std::lock_guard lock(tempMutex_);
            if (abandoned_)
                ThrowInOutError(ECANCELED, path_);
            if (::rename(tempPath_.c_str(), path_.c_str()) != 0)
                failLocked(errno);
            Unlist();
            tempPath_.clear();
        }
        check(SyncFolder(FolderOf(path_)));
    }

    void abandon() noexcept override {
        const std::lock_guard lock(tempMutex_);
        abandoned_ = true;
        removeTemporary();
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
            ThrowInOutError(EBADF, path_);
    }

    void check(int err) {
        if (err != 0)
            fail(err);
    }

    [[noreturn]] void fail(int err) {
        discard();
        ThrowInOutError(err, path_);
    }
    [[noreturn]] void failLocked(int err) {
        fd_.reset();
        removeTemporary();
        ThrowInOutError(err, path_);
    }

    void discard() noexcept {
        fd_.reset();
        const std::lock_guard lock(tempMutex_);
        removeTemporary();
    }

    // With tempMutex_ held.
    void removeTemporary() noexcept {
        if (!tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
            Unlist();
        }
        tempPath_.clear();
    }

    void Unlist() noexcept {
        if (pending_)
            pending_->Remove(tempPath_);
    }

    std::string path_; // the file renamed over: links already followed
    PendingFiles* pending_;
    // The temporary file's name, and whether the file was given up: the
    // writing thread and one that abandons the file meet here.
    std::mutex tempMutex_;
    std::string tempPath_; // empty once renamed or removed
    bool abandoned_ = false;
    UniqueFd fd_;
    std::string buffer_;
    off_t written_ = 0;       // bytes handed to the file
    off_t writebackFrom_ = 0; // where the next writeback starts
};

} // namespace

std::unique_ptr<FileSink> CreateAtomicFile(const std::string& path) {
    return std::make_unique<AtomicFileSink>(path, nullptr);
}

std::unique_ptr<FileSink> CreateListedAtomicFile(const std::string& path, PendingFiles& pending) {
    return std::make_unique<AtomicFileSink>(path, &pending);
}

FileSinkFactory ListedAtomicFiles(PendingFiles& pending) {
    return [&pending](const std::string& path) { return CreateListedAtomicFile(path, pending); };
}

void PendingFiles::Add(const std::string& path) {
    const std::lock_guard lock(mutex_);
    paths_.insert(path);
}

void PendingFiles::Remove(const std::string& path) noexcept {
    const std::lock_guard lock(mutex_);
    paths_.erase(path);
}

bool PendingFiles::Contains(dev_t device, ino_t inode) const {
    const std::lock_guard lock(mutex_);
    for (const std::string& path : paths_) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            return true;
    }
    return false;
}

void PendingFiles::RemoveAll() noexcept {
    const std::lock_guard lock(mutex_);
    for (const std::string& path : paths_)
        ::unlink(path.c_str());
    paths_.clear();
}

} // namespace tivano
