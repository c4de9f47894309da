/*
 * Turns a run's outcome into an exit status; a run that did not begin counts as failed.
 */
#include "app/exitstatus.h"

namespace tivano::app {

int ExitStatusOf(std::optional<RunResult> result) {
    if (!result)
        return exitstatus::kFailed;
    // Without a default label, compilers can warn of a missed result.
    switch (*result) {
    case RunResult::Completed:
    case RunResult::NothingToDo:
        return exitstatus::kDone;
    case RunResult::Interrupted:
        return exitstatus::kInterrupted;
    case RunResult::Failed:
    case RunResult::NotStarted:
    case RunResult::ExceptionReport:
        break;
    }
    return exitstatus::kFailed;
}

} // namespace tivano::app
