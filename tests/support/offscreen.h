#pragma once
// The tests that need a QApplication: without a display they run under
// Qt's offscreen platform.

namespace tivano::test {

// Makes the application object (offscreen unless QT_QPA_PLATFORM says
// otherwise) and runs every test; the exit status of the tests.
int RunOffscreen(int argc, char** argv);

} // namespace tivano::test
