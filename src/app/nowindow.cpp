// The stand-in for the window in a build without it (TIVANO_BUILD_UI=OFF):
// --headless, --run-now, --day and --status work as in every build.

#include "app/exitstatus.h"
#include "app/withwindow.h"
#include "control/standarderror.h"

namespace tivano::app {

int RunWithWindow(int&, char**, InFlight&) {
    WriteStandardError(Priority::Error,
                       "TivanoMarcacoes: built without the window; use --headless, --run-now, "
                       "--day or --status\n");
    return exitstatus::kNoDisplay;
}

} // namespace tivano::app
