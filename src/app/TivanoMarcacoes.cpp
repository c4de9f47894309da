// TivanoMarcacoes: exports the time clock's punches into one file per day.

#include "app/commandline.h"
#include "app/exitstatus.h"
#include "app/inflight.h"
#include "app/statuscommand.h"
#include "app/terminationsignals.h"
#include "app/withoutwindow.h"
#include "app/withwindow.h"
#include "control/standarderror.h"
#include "platform/coredumps.h"
#include "programinfo.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace tivano::app;
    // Before any line is written on standard error.
    tivano::DecideStandardErrorForm();
    // A stop asked for at any moment is answered, not a sudden end.
    CatchTerminationSignals();
    // Before anything has read the password.
    tivano::ForbidCoreDumps();
    const auto parsed = ParseCommandLine(argc, argv);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        tivano::WriteStandardError(tivano::Priority::Error, error->message + "\n");
        // Appended, not "\n" + UsageText(): GCC 12 warns falsely of that.
        std::string usage(1, '\n');
        usage += UsageText();
        tivano::WriteStandardError(tivano::Priority::Info, usage);
        return exitstatus::kUsage;
    }
    const Options& options = std::get<Options>(parsed);
    switch (options.mode) {
    case Mode::Help:
        std::fputs(UsageText().c_str(), stdout);
        return exitstatus::kDone;
    case Mode::Version:
        std::printf("%s %s\n", tivano::kProgramName, tivano::kFileVersion);
        return exitstatus::kDone;
    case Mode::Status:
        // Neither the folder's lock nor the database, nor Qt.
        return PrintStatus();
    case Mode::Window:
        break;
    case Mode::Headless:
    case Mode::RunNow:
    case Mode::Day: {
        // Whatever may be under way when the program ends is finished, or
        // removed, on the way out.
        InFlight inFlight;
        return inFlight.End(RunWithoutWindow(argc, argv, options, inFlight));
    }
    }
    InFlight inFlight;
    return inFlight.End(RunWithWindow(argc, argv, inFlight));
}
