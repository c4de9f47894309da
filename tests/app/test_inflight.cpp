// What is under way when the program ends is waited for, and then what it
// leaves half-written is removed.

#include "app/inflight.h"
#include "support/scriptedwork.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tivano::app {
namespace {

using namespace std::chrono_literals;
using test::ScriptedWork;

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
            WatchSettings watch;
            watch.pump = [] { std::exit(3); };
            watch.interval = 5ms;
            watch.calls = &inFlight.calls;
            RunWatched(std::make_shared<ScriptedWork>([&](ScriptedWork&) {
                           auto done = CreateListedAtomicFile(dir.file("done.txt"), inFlight.files);
                           done->write("whole");
                           std::this_thread::sleep_for(300ms);
                           done->commit();
                       }),
                       watch);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(test::ReadFileBytes(existing), "keep");
    EXPECT_EQ(test::ReadFileBytes(dir.file("done.txt")), "whole");
    EXPECT_EQ(test::SortedNames(dir.path()),
              (std::vector<std::string>{"done.txt", "existing.txt"}));
}

// The end of a program whose read was given up while its driver still
// waits: the temporary files go, and the process ends with its status
// without waiting for the driver.
TEST(InFlightDeathTest, TheEndDoesNotWaitForACallGivenUp) {
    test::TempDir dir;
    EXPECT_EXIT(
        {
            InFlight inFlight;
            WatchSettings watch;
            watch.interval = 5ms;
            watch.noAnswerLimit = 100ms;
            watch.calls = &inFlight.calls;
            auto file = inFlight.AtomicFiles()(dir.file("day.csv"));
            file->write("header\r\n");
            RunWatched(std::make_shared<ScriptedWork>([&](ScriptedWork& self) {
                           self.progress.Waiting(Wait::Fetch);
                           self.Block();
                       }),
                       watch);
            std::exit(inFlight.End(3));
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_TRUE(test::SortedNames(dir.path()).empty());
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
    EXPECT_TRUE(inFlight.Drain());
    EXPECT_EQ(test::SortedNames(dir.path()), std::vector<std::string>{"done.txt"});
}

} // namespace
} // namespace tivano::app
