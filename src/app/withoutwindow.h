#pragma once
// The program without a window (--headless, --run-now, --day): the
// window's start-up without anything of a desktop, on Qt Core alone.

namespace tivano::app {

class InFlight;
struct Options;

// Runs the program as `options` say; the exit status.
int RunWithoutWindow(int& argc, char** argv, const Options& options, InFlight& inFlight);

} // namespace tivano::app
