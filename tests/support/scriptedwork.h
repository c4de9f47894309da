#pragma once
// A work for RunWatched made of a function, which notes what the watch
// asked of it.

#include "export/backgroundcall.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tivano::test {

class ScriptedWork final : public WatchedWork {
public:
    explicit ScriptedWork(std::function<void(ScriptedWork&)> run) : run_(std::move(run)) {}
    void Run() override { run_(*this); }
    void Interrupt() noexcept override {
        interruptThread = std::this_thread::get_id();
        interrupted = true;
        Release();
    }
    void Abandon() noexcept override { abandoned = true; }

    // Blocks the worker until released (by Interrupt, if it listens, or by
    // the test).
    void Block() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return released_flag_; });
    }
    void Release() {
        if (!listens)
            return;
        ReleaseNow();
    }
    void ReleaseNow() {
        {
            const std::lock_guard lock(mutex_);
            released_flag_ = true;
        }
        released_.notify_all();
    }

    std::atomic<bool> listens = false; // an Interrupt releases Block()
    std::atomic<bool> interrupted = false;
    std::atomic<bool> abandoned = false;
    std::thread::id interruptThread;

private:
    std::function<void(ScriptedWork&)> run_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool released_flag_ = false;
};

} // namespace tivano::test
