#pragma once
// One program per working folder, for the window: a second start there
// brings the running program's window back instead; --run-now and --day
// started there have the window run them.

#include "app/programstart.h"

namespace tivano {
class Tmain;
} // namespace tivano

namespace tivano::app {

// How long a second start waits for the running program to answer.
inline constexpr int kHandOverTimeoutMs = 2000;

// A folder that is not to be had, for a start of the window: the running
// program is asked to show its window (exit status 0 when it does);
// otherwise the start says why, on standard error and in a message box, and
// ends with exitstatus::kFolderInUse.
FolderRefusal WindowFolderRefusal();

// Later starts in the working folder bring `window` back, or have it run
// their export.
void WindowAnswersLaterStarts(Tmain& window);

} // namespace tivano::app
