// The schedule without a window, in front of a server that froze more than
// a few times: each read given up still holds its thread and connection,
// and past HeadlessRunner::kMostCallsLeft of them the program ends with the
// status a service manager restarts on, saying why on standard error.

#include "app/exitstatus.h"
#include "app/headlessrunner.h"
#include "export/backgroundcall.h"
#include "support/scriptedwork.h"
#include "support/workingfolder.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tivano::app {
namespace {

using namespace std::chrono_literals;
using test::ScriptedWork;

// Gives up `count` calls that wait for ever, as the watch gives up reads of
// a frozen server; they are left running.
void GiveUpFrozenCalls(BackgroundCalls& calls, int count) {
    WatchSettings watch;
    watch.interval = 5ms;
    watch.noAnswerLimit = 20ms;
    watch.calls = &calls;
    for (int i = 0; i < count; ++i) {
        const auto frozen = std::make_shared<ScriptedWork>([](ScriptedWork& self) {
            self.progress.Waiting(Wait::Fetch);
            self.Block();
        });
        if (RunWatched(frozen, watch).end != WatchEnd::NoAnswer)
            std::_Exit(90);
    }
}

// The schedule's exit status with `left` calls given up before its first
// tick; one that goes on is ended after that tick with 0.
int ScheduleWithCallsLeft(int left) {
    test::WorkingFolder folder(test::WorkingFolder::Settings::Own,
                               [] { QCoreApplication::processEvents(); });
    BackgroundCalls calls;
    folder.module.backgroundCalls = &calls;
    GiveUpFrozenCalls(calls, left);
    HeadlessRunner runner(CreateAtomicFile);
    QTimer::singleShot(3000, [] { QCoreApplication::exit(exitstatus::kDone); });
    const int status = runner.RunSchedule();
    std::fflush(nullptr);
    return status;
}

TEST(CallsLeftDeathTest, AsManyAsTheLimitLetTheScheduleGoOn) {
    static_assert(HeadlessRunner::kMostCallsLeft == 8);
    EXPECT_EXIT(_exit(ScheduleWithCallsLeft(HeadlessRunner::kMostCallsLeft)),
                ::testing::ExitedWithCode(exitstatus::kDone), "");
}

TEST(CallsLeftDeathTest, OneMoreEndsTheScheduleToBeRestarted) {
    EXPECT_EXIT(_exit(ScheduleWithCallsLeft(HeadlessRunner::kMostCallsLeft + 1)),
                ::testing::ExitedWithCode(75),
                "9 calls given up on a database or a disk that did not answer still run, the "
                "oldest for 0 min: the program ends \\(status 75\\) to be started afresh");
}

} // namespace
} // namespace tivano::app
