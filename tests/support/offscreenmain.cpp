// The main of the tests that need a QApplication.

#include "support/offscreen.h"

int main(int argc, char** argv) {
    return tivano::test::RunOffscreen(argc, argv);
}
