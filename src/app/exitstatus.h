#pragma once
// How the program ends: its exit statuses, in one place.

#include "control/journal.h"

#include <optional>

namespace tivano::app {

namespace exitstatus {
inline constexpr int kDone = 0;        // completed, or nothing to export
inline constexpr int kFailed = 1;      // "Erro: ...", or an exception
inline constexpr int kFolderInUse = 2; // another program works in this folder
inline constexpr int kInterrupted = 3; // a signal stopped the run
inline constexpr int kUsage = 64;      // EX_USAGE: a wrong command line
inline constexpr int kFolderGone = 75; // EX_TEMPFAIL: the working folder went away under
                                       // the schedule; a restart may find it back
inline constexpr int kCallsLeft = 75;  // EX_TEMPFAIL: too many calls given up on a frozen
                                       // server still hold their connections; a restart
                                       // starts clean
inline constexpr int kNoDisplay = 78;  // EX_CONFIG: no display for the window
} // namespace exitstatus

// The exit status of a run at once with this outcome; nothing: the run did
// not begin.
int ExitStatusOf(std::optional<RunResult> result);

} // namespace tivano::app
