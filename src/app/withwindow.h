#pragma once
// The program with its window, which lives in the desktop's notification
// area. A build without the window (TIVANO_BUILD_UI=OFF) has a stand-in
// that says so.

namespace tivano::app {

class InFlight;

// Shows the window and runs until it is closed; the exit status.
int RunWithWindow(int& argc, char** argv, InFlight& inFlight);

} // namespace tivano::app
