#pragma once
// Slow steps of an export (a connect, a query the server takes its time over,
// a large day file made durable) run off the GUI thread, so that the window
// keeps answering meanwhile.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tivano {

// The calls running off the GUI thread, for the program's end to wait for.
class BackgroundCalls final {
public:
    BackgroundCalls() = default;
    BackgroundCalls(const BackgroundCalls&) = delete;
    BackgroundCalls& operator=(const BackgroundCalls&) = delete;

    // Returns once no call runs.
    void WaitForNone();

    void Begun();
    void Ended();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
};

// Runs `call` on a thread of its own and, while it has not returned, `pump`
// every `interval` on this thread; returns once `call` has, throwing what it
// threw. Without a pump, `call` simply runs here. `call` must not touch
// anything `pump` may touch. The call counts among `calls` while it runs, so
// that a process that ends through `exit` from inside `pump` (the X server
// gone) can wait for it first.
void RunPumping(const std::function<void()>& call, const std::function<void()>& pump,
                std::chrono::milliseconds interval, BackgroundCalls* calls = nullptr);

} // namespace tivano
