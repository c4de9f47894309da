// A slow database step runs off the GUI thread while the window's loop runs.

#include "export/backgroundcall.h"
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
        RunPumping(fail, [&] { ++pumps; }, 5ms);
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

// The X server gone: Qt ends the process with exit() from inside the loop.
// The call is let finish first, or its work would be cut off half-way.
TEST(RunPumpingDeathTest, ExitFromThePumpWaitsForTheCall) {
    test::TempDir dir;
    const std::filesystem::path marker = dir.path() / "call-finished";
    EXPECT_EXIT(RunPumping(
                    [&] {
                        std::this_thread::sleep_for(300ms);
                        test::WriteFileBytes(marker.string(), "done");
                    },
                    [] { std::exit(3); }, 5ms),
                ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(std::filesystem::exists(marker));
}

} // namespace
} // namespace tivano
