#include "export/backgroundcall.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace tivano {

namespace {

// The calls running off the GUI thread, for the exit handler to wait for.
class CallsInFlight {
public:
    static CallsInFlight& instance() {
        static CallsInFlight* const calls = [] {
            auto* made = new CallsInFlight; // outlives every exit handler
            std::atexit([] { instance().waitForNone(); });
            return made;
        }();
        return *calls;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;

private:
    void waitForNone() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return running == 0; });
    }
};

} // namespace

void RunPumping(const std::function<void()>& call, const std::function<void()>& pump,
                std::chrono::milliseconds interval) {
    if (!pump) {
        call();
        return;
    }
    CallsInFlight& calls = CallsInFlight::instance();
    bool done = false;
    std::exception_ptr error;
    {
        std::lock_guard lock(calls.mutex);
        ++calls.running;
    }
    std::thread worker([&] {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(calls.mutex);
            done = true;
            --calls.running;
        }
        calls.changed.notify_all();
    });

    const auto wait = std::max(interval, std::chrono::milliseconds(1));
    std::unique_lock lock(calls.mutex);
    while (!calls.changed.wait_for(lock, wait, [&] { return done; })) {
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
