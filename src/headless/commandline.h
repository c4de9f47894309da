#pragma once
// The program's command line: the window, the schedule without one, or one
// run at once; a wrong command line is a usage error.

#include "control/journal.h"
#include "platform/datetime.h"

#include <optional>
#include <string>
#include <variant>

namespace tivano {

// The exit statuses of the program.
namespace exitstatus {
inline constexpr int kDone = 0;        // completed, or nothing to export
inline constexpr int kFailed = 1;      // "Erro: ...", or an exception
inline constexpr int kFolderInUse = 2; // another program works in this folder
inline constexpr int kInterrupted = 3; // a signal stopped the run
inline constexpr int kUsage = 64;      // EX_USAGE: a wrong command line
inline constexpr int kFolderGone = 75; // EX_TEMPFAIL: the working folder went away under
                                       // the schedule; a restart may find it back
inline constexpr int kNoDisplay = 78;  // EX_CONFIG: no display for the window
} // namespace exitstatus

// The exit status of a run at once with this outcome; nothing: the run did
// not begin.
int ExitStatusOf(std::optional<RunResult> result);

enum class Mode {
    Window,   // no option: the window in the notification area
    Headless, // --headless: the schedule, without a window
    RunNow,   // --run-now: one run at once, as "Processar já"
    Day,      // --day YYYY-MM-DD: that one day, as the date field asks for it
    Status,   // --status: the last run and DATA, for a monitor
    Help,     // --help
    Version,  // --version
};

struct Options {
    Mode mode = Mode::Window;
    // The day of --day.
    std::optional<TDateTime> day;
};

// What is wrong with a command line, for standard error.
struct UsageError {
    std::string message;
};

// argv[1..argc-1]. One option at most; --day takes its day as the next
// argument or after "=".
std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv);

// The day of an ISO date text, YYYY-MM-DD, within the days an export can
// count (1899-12-30 to 2079-06-04); or what is wrong with it.
std::variant<TDateTime, UsageError> ParseIsoDay(const std::string& text);

// The usage text, ending with a line end.
std::string UsageText();

} // namespace tivano
