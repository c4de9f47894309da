#pragma once
// --status: the one line a monitor reads, from the last run's record and
// the settings file alone. No lock, no database, no Qt: it may run as often
// as a monitor likes, beside a running program.

namespace tivano::app {

// Prints the line on standard output; the plugin's exit status (0 OK,
// 1 WARNING, 2 CRITICAL, 3 UNKNOWN).
int PrintStatus();

} // namespace tivano::app
