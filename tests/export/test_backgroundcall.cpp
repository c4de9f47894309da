// A slow database step runs off the GUI thread while the window's loop runs;
// what is under way when the program ends is waited for, and then what it
// leaves half-written is removed.

#include "export/backgroundcall.h"
#include "export/inflight.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tivano {
namespace {

using namespace std::chrono_literals;

TEST(RunPumping, PumpsOnTheCallingThreadUntilTheCallReturns) {
    const auto caller = std::this_thread::get_id();
    std::thread::id callThread;
    std::atomic<bool> callDone = false;
    int pumps = 0;
    bool pumpedAfterTheCall = false;
    bool pumpedElsewhere = false;
    RunPumping(
        [&] {
            callThread = std::this_thread::get_id();
            std::this_thread::sleep_for(200ms);
            callDone = true;
        },
        [&] {
            ++pumps;
            pumpedAfterTheCall |= callDone.load();
            pumpedElsewhere |= std::this_thread::get_id() != caller;
        },
        10ms);
    EXPECT_TRUE(callDone) << "returned before the call did";
    EXPECT_NE(callThread, caller);
    EXPECT_GE(pumps, 5) << "the loop did not run while the call waited";
    EXPECT_FALSE(pumpedAfterTheCall);
    EXPECT_FALSE(pumpedElsewhere);
}

TEST(RunPumping, AQuickCallIsNotPumpedFor) {
    int pumps = 0;
    bool called = false;
    RunPumping([&] { called = true; }, [&] { ++pumps; }, std::chrono::hours(1));
    EXPECT_TRUE(called);
    EXPECT_EQ(pumps, 0);
}

TEST(RunPumping, TheCallsFailureReachesTheCaller) {
    int pumps = 0;
    const auto fail = [] {
        std::this_thread::sleep_for(50ms);
        throw std::runtime_error("q_marcacoes: server closed the connection");
    };
    try {
        RunPumping(
            fail, [&] { ++pumps; }, 5ms);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "q_marcacoes: server closed the connection");
    }
    EXPECT_GE(pumps, 1);
}

TEST(RunPumping, WithoutAPumpTheCallRunsHere) {
    std::thread::id callThread;
    RunPumping([&] { callThread = std::this_thread::get_id(); }, {}, 10ms);
    EXPECT_EQ(callThread, std::this_thread::get_id());
}

TEST(BackgroundCalls, AWaitForNoneReturnsOnlyOnceTheCallHas) {
    BackgroundCalls calls;
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    bool doneWhenTheWaitReturned = false;
    std::thread waiter;
    RunPumping(
        [&] {
            started = true;
            std::this_thread::sleep_for(200ms);
            done = true;
        },
        [&] {
            if (started && !waiter.joinable())
                waiter = std::thread([&] {
                    calls.WaitForNone();
                    doneWhenTheWaitReturned = done;
                });
        },
        5ms, &calls);
    ASSERT_TRUE(waiter.joinable()) << "the loop did not run while the call waited";
    waiter.join();
    EXPECT_TRUE(doneWhenTheWaitReturned);
}

// The X server gone: Qt ends the process with exit() from inside the loop.
// The owner of the work in flight lets the call finish first, or its work
// would be cut off half-way; then it removes the temporary files still
// waiting, but not the one the call put in place meanwhile.
TEST(InFlightDeathTest, ExitFromThePumpWaitsForTheCallThenRemovesTheTemporaries) {
    test::TempDir dir;
    const std::string existing = dir.file("existing.txt");
    test::WriteFileBytes(existing, "keep");
    EXPECT_EXIT(
        {
            InFlight inFlight;
            auto half = CreateListedAtomicFile(existing, inFlight.files);
            half->write(std::string(100 * 1024, 'z')); // past the buffer: on disk already
            auto partial = inFlight.AtomicFiles()(dir.file("new.txt"));
            partial->write("partial");
            RunPumping(
                [&] {
                    auto done = CreateListedAtomicFile(dir.file("done.txt"), inFlight.files);
                    done->write("whole");
                    std::this_thread::sleep_for(300ms);
                    done->commit();
                },
                [] { std::exit(3); }, 5ms, &inFlight.calls);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(test::ReadFileBytes(existing), "keep");
    EXPECT_EQ(test::ReadFileBytes(dir.file("done.txt")), "whole");
    EXPECT_EQ(test::SortedNames(dir.path()),
              (std::vector<std::string>{"done.txt", "existing.txt"}));
}

// At the end of main: the temporary files still waiting go, the files put
// in place stay.
TEST(InFlight, DrainRemovesTheTemporariesStillWaiting) {
    test::TempDir dir;
    InFlight inFlight;
    auto left = inFlight.AtomicFiles()(dir.file("left.txt"));
    left->write("partial");
    auto done = inFlight.AtomicFiles()(dir.file("done.txt"));
    done->write("whole");
    done->commit();
    ASSERT_EQ(test::SortedNames(dir.path()).size(), 2u);
    inFlight.Drain();
    EXPECT_EQ(test::SortedNames(dir.path()), std::vector<std::string>{"done.txt"});
}

} // namespace
} // namespace tivano
