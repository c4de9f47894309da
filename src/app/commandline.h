#pragma once
// The program's command line: the window, the schedule without one, or one
// run at once; a wrong command line is a usage error.

#include "platform/datetime.h"

#include <optional>
#include <string>
#include <variant>

namespace tivano::app {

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

} // namespace tivano::app
