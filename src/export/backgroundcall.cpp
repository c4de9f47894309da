#include "export/backgroundcall.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace tivano {

void BackgroundCalls::WaitForNone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
}

void BackgroundCalls::Begun() {
    const std::lock_guard lock(mutex_);
    ++running_;
}

void BackgroundCalls::Ended() {
    {
        const std::lock_guard lock(mutex_);
        --running_;
    }
    changed_.notify_all();
}

void RunPumping(const std::function<void()>& call, const std::function<void()>& pump,
                std::chrono::milliseconds interval, BackgroundCalls* calls) {
    if (!pump) {
        call();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    if (calls)
        calls->Begun();
    std::thread worker([&] {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        // Last: an exit waiting for the call may end the process from here on.
        if (calls)
            calls->Ended();
    });

    const auto wait = std::max(interval, std::chrono::milliseconds(1));
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, wait, [&] { return done; })) {
        lock.unlock();
        pump();
        lock.lock();
    }
    lock.unlock();
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace tivano
