#include "export/backgroundcall.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

namespace tivano {

bool BackgroundCalls::WaitForNone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return running_ == 0; });
    return running_ == 0 && givenUpBegun_.empty();
}

BackgroundCalls::Left BackgroundCalls::GivenUpStillRunning() const {
    const std::lock_guard lock(mutex_);
    if (givenUpBegun_.empty())
        return {};
    return {static_cast<int>(givenUpBegun_.size()), *givenUpBegun_.begin()};
}

BackgroundCalls::Clock::time_point BackgroundCalls::Begun() {
    const std::lock_guard lock(mutex_);
    ++running_;
    return Clock::now();
}

void BackgroundCalls::GivenUp(Clock::time_point begun) {
    {
        const std::lock_guard lock(mutex_);
        --running_;
        givenUpBegun_.insert(begun);
    }
    changed_.notify_all();
}

void BackgroundCalls::Ended(bool givenUp, Clock::time_point begun) {
    {
        const std::lock_guard lock(mutex_);
        if (!givenUp)
            --running_;
        else if (const auto found = givenUpBegun_.find(begun); found != givenUpBegun_.end())
            givenUpBegun_.erase(found);
    }
    changed_.notify_all();
}

namespace {

using Clock = std::chrono::steady_clock;

// Where the worker and the watch meet at the work's end.
struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool givenUp = false;
    std::exception_ptr error;
};

// The worker thread's whole life: the work, then the work let go of (its
// connection closed here, not on the watching thread), then the count.
void Work(std::shared_ptr<WatchedWork> work, std::shared_ptr<Completion> completion,
          BackgroundCalls* calls, BackgroundCalls::Clock::time_point begun) {
    std::exception_ptr error;
    try {
        work->Run();
    } catch (...) {
        error = std::current_exception();
    }
    work.reset();
    bool givenUp = false;
    {
        const std::lock_guard lock(completion->mutex);
        completion->done = true;
        completion->error = error;
        givenUp = completion->givenUp;
    }
    completion->finished.notify_all();
    // Last: an end of the program waiting for the call may go on from here.
    if (calls)
        calls->Ended(givenUp, begun);
}

// Asks the work to stop; the driver's cancel runs on a thread of its own,
// since a cancel may wait for a server that answers nothing.
void AskToStop(const std::shared_ptr<WatchedWork>& work) {
    work->progress.AskToStop();
    std::thread([held = work]() mutable {
        held->Interrupt();
        held.reset();
    }).detach();
}

class Watch {
public:
    Watch(const std::shared_ptr<WatchedWork>& work, const WatchSettings& settings)
        : work_(work), settings_(settings), seen_(work->progress.Now()), seenAt_(Clock::now()) {}

    // After each pump: what the watch does about the work, if anything.
    std::optional<WatchEnd> Look() {
        const auto now = Clock::now();
        if (!stopAsked_ && settings_.stopWanted && settings_.stopWanted()) {
            stopAsked_ = true;
            stopAskedAt_ = now;
            AskToStop(work_);
        }
        // A work asked to stop has the grace to end in: a stop, not a failure.
        if (stopAsked_)
            return now - stopAskedAt_ >= settings_.stopGrace
                       ? std::optional(WatchEnd::GivenUpAfterStop)
                       : std::nullopt;
        const WorkProgress::Snapshot current = work_->progress.Now();
        if (current != seen_) {
            seen_ = current;
            seenAt_ = now;
        } else if (current.wait != Wait::Nothing && now - seenAt_ >= settings_.noAnswerLimit) {
            AskToStop(work_); // the server may still take a cancel, and free the query
            return WatchEnd::NoAnswer;
        }
        return std::nullopt;
    }
    const WorkProgress::Snapshot& seen() const { return seen_; }

private:
    const std::shared_ptr<WatchedWork>& work_;
    const WatchSettings& settings_;
    WorkProgress::Snapshot seen_;
    Clock::time_point seenAt_;
    // Whether a stop was asked for, and when: a flag beside the time, since
    // GCC warns of an optional time point as maybe read uninitialized.
    bool stopAsked_ = false;
    Clock::time_point stopAskedAt_;
};

} // namespace

WatchResult RunWatched(const std::shared_ptr<WatchedWork>& work, const WatchSettings& settings) {
    auto completion = std::make_shared<Completion>();
    const auto begun = settings.calls ? settings.calls->Begun() : BackgroundCalls::Clock::now();
    try {
        std::thread(Work, work, completion, settings.calls, begun).detach();
    } catch (...) {
        if (settings.calls)
            settings.calls->Ended(false, begun);
        throw;
    }

    Watch watch(work, settings);
    const auto wait = std::max(settings.interval, std::chrono::milliseconds(1));
    std::unique_lock lock(completion->mutex);
    while (!completion->finished.wait_for(lock, wait, [&] { return completion->done; })) {
        lock.unlock();
        if (settings.pump)
            settings.pump();
        const std::optional<WatchEnd> end = watch.Look();
        lock.lock();
        if (end && !completion->done) {
            completion->givenUp = true;
            if (settings.calls)
                settings.calls->GivenUp(begun);
            lock.unlock();
            work->Abandon();
            return {*end, watch.seen()};
        }
    }
    if (completion->error)
        std::rethrow_exception(completion->error);
    return {};
}

std::string NoAnswerText(const WorkProgress::Snapshot& at, std::chrono::milliseconds limit) {
    const std::string seconds =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
    if (at.wait == Wait::Disk)
        return "no answer from the disk for " + seconds;
    const std::string text = "no answer from the database for " + seconds + " ";
    switch (at.wait) {
    case Wait::Connect:
        return text + "to the connect";
    case Wait::Execute:
        return text + "to the query";
    case Wait::Fetch:
        return text + "to the fetch of row " + std::to_string(at.rows + 1);
    case Wait::Nothing:
    case Wait::Disk:
        break;
    }
    return text;
}

// The files made, shared with the call, which may return after the watch
// has let go of it.
struct FilesOfACall::Made {
    std::mutex mutex;
    FileSinkFactory files;
    std::vector<std::shared_ptr<FileSink>> sinks;
    bool abandoned = false;
};

namespace {

// A made file, kept where AbandonAll finds it.
class SharedSink final : public FileSink {
public:
    explicit SharedSink(std::shared_ptr<FileSink> file) : file_(std::move(file)) {}
    void write(std::string_view bytes) override { file_->write(bytes); }
    void commit() override { file_->commit(); }
    void abandon() noexcept override { file_->abandon(); }

private:
    const std::shared_ptr<FileSink> file_;
};

} // namespace

FilesOfACall::FilesOfACall(FileSinkFactory files) : made_(std::make_shared<Made>()) {
    made_->files = std::move(files);
}

FileSinkFactory FilesOfACall::Factory() const {
    return [made = made_](const std::string& path) -> std::unique_ptr<FileSink> {
        std::shared_ptr<FileSink> file = made->files(path);
        const std::lock_guard lock(made->mutex);
        if (made->abandoned)
            file->abandon();
        made->sinks.push_back(file);
        return std::make_unique<SharedSink>(std::move(file));
    };
}

void FilesOfACall::AbandonAll() const noexcept {
    const std::lock_guard lock(made_->mutex);
    made_->abandoned = true;
    for (const std::shared_ptr<FileSink>& file : made_->sinks)
        file->abandon();
}

} // namespace tivano
