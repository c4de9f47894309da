#pragma once
// What waits for the database, or for the disk, runs on a worker thread of
// its own, watched from the thread that started it. That thread goes on
// running the program's message loop meanwhile, so that the window answers
// and a stop is seen at once. A database may stop answering in the middle
// of anything (a server frozen, a network that drops every packet), and a
// driver may then wait for ever, whatever its timeouts say and whatever
// becomes of a cancel: the watch gives such a work up, after one answer
// awaited for too long or after a stop it did not follow soon, and the
// program goes on without it. A work given up keeps what it holds (its
// connection, its statement, its file) until it returns, if ever, and
// nothing it does from then on reaches a file.

#include "platform/atomicfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tivano {

// The calls running off the watching thread, for the program's end to wait
// for. A call given up is not waited for, but it is counted while it runs:
// the process must not run its exit handlers under it, and each one holds
// what it held (a connection to a frozen server) until it returns, if ever:
// a monitor is told how many there are and since when.
class BackgroundCalls final {
public:
    using Clock = std::chrono::steady_clock;

    BackgroundCalls() = default;
    BackgroundCalls(const BackgroundCalls&) = delete;
    BackgroundCalls& operator=(const BackgroundCalls&) = delete;

    // Waits up to `limit` for the calls not given up to return. True when
    // no call runs at all then, given up ones included.
    bool WaitForNone(std::chrono::milliseconds limit);

    // The calls given up that still run, and when the oldest of them began.
    struct Left {
        int count = 0;
        std::optional<Clock::time_point> oldestBegun;
    };
    Left GivenUpStillRunning() const;

    // A call begins; what it returns names the call to the two below.
    Clock::time_point Begun();
    // A running call is given up: it is no longer waited for.
    void GivenUp(Clock::time_point begun);
    void Ended(bool givenUp, Clock::time_point begun);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    std::multiset<Clock::time_point> givenUpBegun_;
};

// What a work waits for, as the watch sees it.
// Disk: a file of the program's own written or read (a slow or hung disk).
enum class Wait : std::uint8_t { Nothing, Connect, Execute, Fetch, Disk };

// A work's progress, published by the worker as it goes and read by the
// watch; and the request to stop, the other way.
class WorkProgress final {
public:
    struct Snapshot {
        Wait wait = Wait::Nothing;
        std::int64_t rows = 0;
        bool operator==(const Snapshot&) const = default;
    };

    // Worker: a wait for the database begins, or (Nothing) it does its own
    // work, which no answer of the database holds up.
    void Waiting(Wait what) noexcept { wait_.store(what, std::memory_order_relaxed); }
    // Worker: one more row came. (The worker is the one writer: no
    // read-modify-write needed, a row costs two plain stores.)
    void RowCame() noexcept {
        rows_.store(rows_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    bool StopAsked() const noexcept { return stop_.load(std::memory_order_relaxed); }

    void AskToStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    Snapshot Now() const noexcept {
        return {wait_.load(std::memory_order_relaxed), rows_.load(std::memory_order_relaxed)};
    }

private:
    std::atomic<Wait> wait_{Wait::Nothing};
    std::atomic<std::int64_t> rows_{0};
    std::atomic<bool> stop_{false};
};

// A work for a worker thread. It is shared: the worker, the watch and a
// thread that cancels it each hold it, and whichever lets go last frees it.
class WatchedWork {
public:
    virtual ~WatchedWork() = default;

    // On the worker thread.
    virtual void Run() = 0;
    // On a thread of its own, any number of times: cancels what Run() waits
    // for, where that can be done safely. It may itself wait for ever.
    virtual void Interrupt() noexcept {}
    // On the watching thread, once, when Run() is given up before it has
    // returned: nothing Run() does from now on may reach a file.
    virtual void Abandon() noexcept {}

    WorkProgress progress;
};

struct WatchSettings {
    // Run every `interval` on the watching thread while the work runs.
    std::function<void()> pump;
    std::chrono::milliseconds interval{20};
    // Whether a stop is asked for; looked at after every pump.
    std::function<bool()> stopWanted;
    // A wait for the database (or the disk) that lasts this long is given
    // up.
    std::chrono::milliseconds noAnswerLimit{30000};
    // A work asked to stop that has not returned after this long is given
    // up.
    std::chrono::milliseconds stopGrace{2000};
    // Where the worker is counted while it runs; none counts it.
    BackgroundCalls* calls = nullptr;
};

enum class WatchEnd {
    Returned,         // Run() returned
    GivenUpAfterStop, // a stop was asked for, and Run() did not follow it soon
    NoAnswer,         // the database left one wait unanswered too long
};

struct WatchResult {
    WatchEnd end = WatchEnd::Returned;
    // Where a work given up for want of an answer waited.
    WorkProgress::Snapshot at;
};

// Runs work->Run() on a thread of its own and watches it as `settings` say.
// Returns once it has returned (throwing what it threw), or once it was
// given up.
WatchResult RunWatched(const std::shared_ptr<WatchedWork>& work, const WatchSettings& settings);

// "no answer from the database for 30 s to the query" and alike.
std::string NoAnswerText(const WorkProgress::Snapshot& at, std::chrono::milliseconds limit);

// The files a call makes through Factory(), for the watching thread to give
// up when it gives the call up: a call that returns late then puts none of
// them in place (a record written late would go over a later one). A file
// made after that is given up as it is made.
class FilesOfACall final {
public:
    explicit FilesOfACall(FileSinkFactory files);

    // For the call; it may outlive this object.
    FileSinkFactory Factory() const;
    void AbandonAll() const noexcept;

private:
    struct Made;
    std::shared_ptr<Made> made_;
};

} // namespace tivano
