#pragma once
// What another user may put at the name of a file the program reads: a FIFO,
// a socket, a folder. A FIFO holds a reader that opens it in the usual way
// for ever; the watchdog lets such a reader go after a while, so that a test
// of code that must never wait there fails instead of hanging.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tivano::test {

enum class SpecialFile { Fifo, Socket, Folder };

inline constexpr SpecialFile kSpecialFiles[] = {SpecialFile::Fifo, SpecialFile::Socket,
                                                SpecialFile::Folder};

// "a FIFO", "a socket", "a folder", as the program's messages say.
const char* KindText(SpecialFile kind);

// Makes `kind` at `path` (a socket bound there and closed: its name stays,
// and opening it fails).
void MakeSpecialFile(const std::string& path, SpecialFile kind);

// Once `limit` has passed, opens the FIFO at `path` for writing and closes
// it again, over and over until the watchdog goes: a reader waiting in
// open() or read() then gets an end of file. Anything else at `path` is
// left alone.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string path,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Whether a reader waited on the FIFO past the limit.
    bool Released() const { return released_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

} // namespace tivano::test
