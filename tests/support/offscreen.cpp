/*
 * Sets the platform default before constructing the QApplication, which reads it, then runs the
 * tests within that object's lifetime.
 */
#include "support/offscreen.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tivano::test {

int RunOffscreen(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace tivano::test
