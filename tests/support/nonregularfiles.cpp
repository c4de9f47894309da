/*
 * Puts a FIFO, a socket or a folder at a path, and frees readers stuck on a FIFO. The watchdog's
 * thread sleeps on a condition variable until the limit passes or the destructor sets the shared
 * flag; past the limit it tries the FIFO every 20 ms.
 */
#include "support/nonregularfiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tivano::test {

const char* KindText(SpecialFile kind) {
    switch (kind) {
    case SpecialFile::Fifo:
        return "a FIFO";
    case SpecialFile::Socket:
        return "a socket";
    case SpecialFile::Folder:
        break;
    }
    return "a folder";
}

void MakeSpecialFile(const std::string& path, SpecialFile kind) {
    switch (kind) {
    case SpecialFile::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path << ": " << std::strerror(errno);
        return;
    case SpecialFile::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, because the copy below takes the terminating NUL too.
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
        ASSERT_EQ(bound, 0) << path << ": " << std::strerror(errno);
        return;
    }
    case SpecialFile::Folder:
        std::filesystem::create_directory(path);
        return;
    }
}

FifoWatchdog::FifoWatchdog(std::string path, std::chrono::milliseconds limit)
    : thread_([this, path = std::move(path), limit] {
          std::unique_lock lock(mutex_);
          // True means the watchdog was destroyed within the limit, so the thread ends without
          // touching the path.
          if (wake_.wait_for(lock, limit, [this] { return done_; }))
              return;
          do {
              // Succeeds only on a FIFO that a reader holds or waits on.
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of
              // blocking this thread.
              if (fd >= 0) {
                  released_ = true;
                  ::close(fd);
              }
          } while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; }));
      }) {}

FifoWatchdog::~FifoWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so the change cannot fall between the thread's check of the flag
        // and its wait, which would lose the wake-up.
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

} // namespace tivano::test
