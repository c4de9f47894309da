// A read of the database runs off the GUI thread while the window's loop
// runs, and is given up when the database leaves it waiting too long or a
// stop is not followed.

#include "export/backgroundcall.h"
#include "support/scriptedwork.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tivano {
namespace {

using test::ScriptedWork;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

WatchSettings Watching(int& pumps, std::chrono::milliseconds interval = 5ms) {
    WatchSettings watch;
    watch.pump = [&pumps] { ++pumps; };
    watch.interval = interval;
    watch.noAnswerLimit = 1s;
    watch.stopGrace = 500ms;
    return watch;
}

TEST(RunWatched, PumpsOnTheCallingThreadUntilTheWorkReturns) {
    const auto caller = std::this_thread::get_id();
    std::thread::id workThread;
    std::atomic<bool> workDone = false;
    int pumps = 0;
    WatchSettings watch = Watching(pumps, 10ms);
    bool pumpedAfterTheWork = false;
    watch.pump = [&] {
        ++pumps;
        pumpedAfterTheWork |= workDone.load();
        EXPECT_EQ(std::this_thread::get_id(), caller);
    };
    const auto work = std::make_shared<ScriptedWork>([&](ScriptedWork&) {
        workThread = std::this_thread::get_id();
        std::this_thread::sleep_for(200ms);
        workDone = true;
    });
    EXPECT_EQ(RunWatched(work, watch).end, WatchEnd::Returned);
    EXPECT_TRUE(workDone) << "returned before the work did";
    EXPECT_NE(workThread, caller);
    EXPECT_GE(pumps, 5) << "the loop did not run while the work ran";
    EXPECT_FALSE(pumpedAfterTheWork);
    EXPECT_FALSE(work->abandoned);
}

TEST(RunWatched, AQuickWorkIsNotPumpedFor) {
    int pumps = 0;
    const auto work = std::make_shared<ScriptedWork>([](ScriptedWork&) {});
    EXPECT_EQ(RunWatched(work, Watching(pumps, std::chrono::hours(1))).end, WatchEnd::Returned);
    EXPECT_EQ(pumps, 0);
}

TEST(RunWatched, TheWorksFailureReachesTheCaller) {
    int pumps = 0;
    const auto work = std::make_shared<ScriptedWork>([](ScriptedWork&) {
        std::this_thread::sleep_for(50ms);
        throw std::runtime_error("q_marcacoes: server closed the connection");
    });
    try {
        RunWatched(work, Watching(pumps));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "q_marcacoes: server closed the connection");
    }
    EXPECT_GE(pumps, 1);
}

// A driver that waits for ever for an answer, and does not follow a cancel
// either: the watch gives the work up once the one wait has lasted the
// limit, says where it waited, and leaves the work to return when it may.
TEST(RunWatched, AWaitForTheDatabaseThatLastsTheLimitIsGivenUp) {
    int pumps = 0;
    const auto work = std::make_shared<ScriptedWork>([](ScriptedWork& self) {
        for (int row = 0; row < 5; ++row)
            self.progress.RowCame();
        self.progress.Waiting(Wait::Fetch);
        self.Block();
    });
    const auto start = Clock::now();
    const WatchResult result = RunWatched(work, Watching(pumps));
    const auto took = Clock::now() - start;
    EXPECT_EQ(result.end, WatchEnd::NoAnswer);
    EXPECT_EQ(result.at, (WorkProgress::Snapshot{Wait::Fetch, 5}));
    EXPECT_EQ(NoAnswerText(result.at, 1s),
              "no answer from the database for 1 s to the fetch of row 6");
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(work->abandoned);
    EXPECT_TRUE(work->progress.StopAsked());
    for (int i = 0; i < 200 && !work->interrupted; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(work->interrupted) << "the driver was not asked to cancel";
    EXPECT_NE(work->interruptThread, std::this_thread::get_id());
    work->ReleaseNow();
}

// Rows that keep coming, however slowly, and the program's own work (a
// slow disk) are no want of an answer.
TEST(RunWatched, ProgressAndTheProgramsOwnWorkAreNotGivenUp) {
    int pumps = 0;
    const auto work = std::make_shared<ScriptedWork>([](ScriptedWork& self) {
        for (int row = 0; row < 6; ++row) {
            self.progress.Waiting(Wait::Fetch);
            std::this_thread::sleep_for(400ms);
            self.progress.RowCame();
        }
        self.progress.Waiting(Wait::Nothing);
        std::this_thread::sleep_for(1500ms);
    });
    EXPECT_EQ(RunWatched(work, Watching(pumps)).end, WatchEnd::Returned);
    EXPECT_FALSE(work->abandoned);
}

struct StopCase {
    const char* name;
    bool workListens;
    WatchEnd end;
};

class RunWatchedStop : public ::testing::TestWithParam<StopCase> {};

// A stop asked for while the work waits: the work is asked to stop, and a
// driver that follows the cancel returns; one that does not is given up
// after the grace, however long it would still wait.
TEST_P(RunWatchedStop, EndsSoonAfterTheStop) {
    int pumps = 0;
    WatchSettings watch = Watching(pumps);
    watch.noAnswerLimit = std::chrono::hours(1);
    bool stop = false;
    watch.pump = [&] { stop = ++pumps >= 3; };
    watch.stopWanted = [&] { return stop; };
    const auto work = std::make_shared<ScriptedWork>([](ScriptedWork& self) {
        self.progress.Waiting(Wait::Execute);
        self.Block();
    });
    work->listens = GetParam().workListens;
    const auto start = Clock::now();
    EXPECT_EQ(RunWatched(work, watch).end, GetParam().end);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(work->progress.StopAsked());
    EXPECT_EQ(work->abandoned, GetParam().end == WatchEnd::GivenUpAfterStop);
    work->ReleaseNow();
}

INSTANTIATE_TEST_SUITE_P(Drivers, RunWatchedStop,
                         ::testing::Values(StopCase{"FollowsTheCancel", true, WatchEnd::Returned},
                                           StopCase{"IgnoresTheCancel", false,
                                                    WatchEnd::GivenUpAfterStop}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(BackgroundCalls, AWaitForNoneReturnsOnlyOnceTheCallHas) {
    BackgroundCalls calls;
    int pumps = 0;
    WatchSettings watch = Watching(pumps);
    watch.calls = &calls;
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    bool doneWhenTheWaitReturned = false;
    bool noneRunning = false;
    std::thread waiter;
    watch.pump = [&] {
        if (started && !waiter.joinable())
            waiter = std::thread([&] {
                noneRunning = calls.WaitForNone(std::chrono::minutes(1));
                doneWhenTheWaitReturned = done;
            });
    };
    RunWatched(std::make_shared<ScriptedWork>([&](ScriptedWork&) {
                   started = true;
                   std::this_thread::sleep_for(200ms);
                   done = true;
               }),
               watch);
    ASSERT_TRUE(waiter.joinable()) << "the loop did not run while the call waited";
    waiter.join();
    EXPECT_TRUE(doneWhenTheWaitReturned);
    EXPECT_TRUE(noneRunning);
}

// A call given up is not waited for, but it is known to run still: how
// many there are, and when the oldest began, until each returns.
TEST(BackgroundCalls, ACallGivenUpIsNotWaitedForButCounted) {
    BackgroundCalls calls;
    int pumps = 0;
    WatchSettings watch = Watching(pumps);
    watch.noAnswerLimit = 200ms;
    watch.calls = &calls;
    const auto frozen = [] {
        return std::make_shared<ScriptedWork>([](ScriptedWork& self) {
            self.progress.Waiting(Wait::Connect);
            self.Block();
        });
    };
    EXPECT_EQ(calls.GivenUpStillRunning().count, 0);
    const auto first = frozen();
    const auto beforeFirst = Clock::now();
    ASSERT_EQ(RunWatched(first, watch).end, WatchEnd::NoAnswer);
    const auto start = Clock::now();
    EXPECT_FALSE(calls.WaitForNone(std::chrono::minutes(1)));
    EXPECT_LT(Clock::now() - start, 1s) << "waited for a call given up";
    const auto second = frozen();
    ASSERT_EQ(RunWatched(second, watch).end, WatchEnd::NoAnswer);
    // One that returns is not counted.
    EXPECT_EQ(RunWatched(std::make_shared<ScriptedWork>([](ScriptedWork&) {}), watch).end,
              WatchEnd::Returned);

    BackgroundCalls::Left left = calls.GivenUpStillRunning();
    EXPECT_EQ(left.count, 2);
    ASSERT_TRUE(left.oldestBegun.has_value());
    EXPECT_GE(*left.oldestBegun, beforeFirst);
    EXPECT_LT(*left.oldestBegun, start) << "not the first call's start";

    first->ReleaseNow();
    for (int i = 0; i < 200 && calls.GivenUpStillRunning().count != 1; ++i)
        std::this_thread::sleep_for(10ms);
    left = calls.GivenUpStillRunning();
    EXPECT_EQ(left.count, 1);
    ASSERT_TRUE(left.oldestBegun.has_value());
    EXPECT_GT(*left.oldestBegun, start) << "still the first call's start";

    second->ReleaseNow();
    for (int i = 0; i < 200 && !calls.WaitForNone(0ms); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(calls.WaitForNone(0ms)) << "the calls given up never counted as ended";
    EXPECT_EQ(calls.GivenUpStillRunning().count, 0);
    EXPECT_FALSE(calls.GivenUpStillRunning().oldestBegun.has_value());
}

// The files a call makes are given up with it: one it had made, and one it
// makes after.
TEST(FilesOfACall, AreGivenUpWithTheCall) {
    const test::TempDir dir;
    const FilesOfACall files(CreateAtomicFile);
    const FileSinkFactory make = files.Factory();
    auto before = make(dir.file("before.txt"));
    before->write("written before");
    files.AbandonAll();
    // A commit of a file given up may say so; it puts nothing in place.
    const auto commit = [](FileSink& file) {
        try {
            file.commit();
        } catch (const std::exception&) {
        }
    };
    commit(*before);
    auto after = make(dir.file("after.txt"));
    after->write("made after");
    commit(*after);
    EXPECT_TRUE(test::SortedNames(dir.path()).empty()) << "a file given up was put in place";

    const FilesOfACall kept(CreateAtomicFile);
    auto file = kept.Factory()(dir.file("kept.txt"));
    file->write("kept");
    file->commit();
    EXPECT_EQ(test::ReadFileBytes(dir.file("kept.txt")), "kept");
}

} // namespace
} // namespace tivano
