// The stand-in for the window in a build without it (TIVANO_BUILD_UI=OFF):
// --headless, --run-now, --day and --status work as in every build.

#include "app/exitstatus.h"
#include "app/withwindow.h"

#include <cstdio>

namespace tivano::app {

int RunWithWindow(int&, char**, InFlight&) {
    std::fputs("TivanoMarcacoes: built without the window; use --headless, --run-now, --day or "
               "--status\n",
               stderr);
    return exitstatus::kNoDisplay;
}

} // namespace tivano::app
