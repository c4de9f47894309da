/*
 * Turns the argument array into one Options value, or into a UsageError that carries the text to
 * show. ParseCommandLine takes at most one option and passes the text of --day on to ParseIsoDay,
 * which also checks the days named in handed-over requests. Nothing is printed here and the
 * program is not ended here: the caller acts on the variant it gets back.
 */
#include "app/commandline.h"

#include "export/exportdays.h"
#include "platform/dateformat.h"

namespace tivano::app {

namespace {

UsageError Wrong(const std::string& what) {
    return UsageError{"TivanoMarcacoes: " + what};
}

// Reads without a bounds check, so the caller makes sure that from + count lies within the text.
bool IsDigits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

} // namespace

std::variant<TDateTime, UsageError> ParseIsoDay(const std::string& text) {
    // The length is tested first, because the later tests index up to position 9. Only the shape
    // counts here: 2024-99-99 passes and is left to TryIsoDate.
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                        IsDigits(text, 0, 4) && IsDigits(text, 5, 2) && IsDigits(text, 8, 2);
    if (!shaped)
        return Wrong("'" + text + "' is not a day written as YYYY-MM-DD");
    const std::optional<int> day = TryIsoDate(text);
    if (!day)
        return Wrong(text + " is not a day of the calendar");
    // Both limits are themselves accepted.
    if (*day < kFirstExportDay || *day > kLastExportDay)
        return Wrong(text + " is outside the days that can be exported, " +
                     IsoDate(kFirstExportDay) + " to " + IsoDate(kLastExportDay));
    return TDateTime(*day);
}

std::variant<Options, UsageError> ParseCommandLine(int argc, const char* const* argv) {
    Options options;
    bool chosen = false;
    // Starts at 1 to skip the program's name; without arguments the loop does not run and the mode
    // stays Window.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the argument is looked at, so a second one is refused as one too many even
        // when it is also unknown. The day after --day is consumed below and does not count.
        if (chosen)
            return Wrong("one option at a time: '" + arg + "' is one too many");
        chosen = true;
        if (arg == "--headless") {
            options.mode = Mode::Headless;
        } else if (arg == "--run-now") {
            options.mode = Mode::RunNow;
        } else if (arg == "--status") {
            options.mode = Mode::Status;
        } else if (arg == "--help" || arg == "-h") {
            options.mode = Mode::Help;
        } else if (arg == "--version") {
            options.mode = Mode::Version;
        } else if (arg == "--day" || arg.starts_with("--day=")) {
            std::string text;
            // The 6 is the length of "--day=", so "--day=2024-05-01" leaves 2024-05-01. With a
            // separate day, ++i takes the next argument whatever it looks like: "--day --status"
            // fails in ParseIsoDay as a badly written day.
            if (arg != "--day")
                text = arg.substr(6);
            else if (i + 1 < argc)
                text = argv[++i];
            else
                return Wrong("--day needs the day to export, as YYYY-MM-DD");
            auto day = ParseIsoDay(text);
            if (auto* error = std::get_if<UsageError>(&day))
                return *error;
            // Mode and day are set together, only after the day has passed, so Mode::Day comes
            // with a day.
            options.mode = Mode::Day;
            options.day = std::get<TDateTime>(day);
        } else if (arg.starts_with("-")) {
            // Reached only after the known options: "--days" ends here, as it is neither "--day"
            // nor begins with "--day=".
            return Wrong("unknown option '" + arg + "'");
        } else {
            return Wrong("unexpected argument '" + arg +
                         "' (the working folder is the current directory)");
        }
    }
    return options;
}

std::string UsageText() {
    // The exit statuses below are plain text, not built from the constants in exitstatus.h, so a
    // change there has to be repeated here.
    return "Usage: TivanoMarcacoes [--headless | --run-now | --day YYYY-MM-DD | --status]\n"
           "       TivanoMarcacoes --help | --version\n"
           "Exports the time clock's punches into one file per day. It works in the current\n"
           "directory, which holds Tivano.UDL and TivanoMarcacoes.ini.\n"
           "\n"
           "  (no option)       the window, which lives in the desktop's notification area\n"
           "  --headless        no window: the daily export at INICIO, each outcome a line\n"
           "                    on standard error; SIGTERM, SIGINT or SIGHUP end it\n"
           "  --run-now         one export at once, as \"Processar já\", then the end\n"
           "  --day YYYY-MM-DD  that one day exported, as the date field does (DATA is left\n"
           "                    alone), then the end\n"
           "  --status          one line for a monitor on the last export and DATA, with\n"
           "                    the monitoring plugins' exit status: 0 OK, 1 WARNING,\n"
           "                    2 CRITICAL, 3 UNKNOWN; it needs no lock and no database\n"
           "  --help            this text\n"
           "  --version         the program's version\n"
           "\n"
           "While another program (the window or --headless) works in the folder,\n"
           "--run-now and --day are run by it, and their outcome comes back here.\n"
           "\n"
           "Exit status: 0 exported, or nothing to export; 1 an error (its message on\n"
           "standard error); 2 another program works in this folder (and could not take\n"
           "the run, or is in the middle of an export); 3 interrupted by a signal (the day\n"
           "in progress keeps its earlier file, DATA stays); 64 a wrong command line; 75 the\n"
           "working folder went away under --headless; 78 no display to show the window on.\n";
}

} // namespace tivano::app
