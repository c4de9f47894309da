// Where a window that comes back goes: inside the screen it was on, else
// the primary one, moved in as little as needed.

#include "desktop/screenplace.h"

#include <gtest/gtest.h>

namespace tivano::desktop {
namespace {

TEST(PlaceInside, MovesInAsLittleAsNeeded) {
    const QRect left(0, 0, 1280, 770);     // a panel below
    const QRect right(1280, 0, 1024, 768); // a second screen to the right
    const QList<QRect> both{left, right};
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> areas;
        QPoint place;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 500, 220}, both, {100, 100}},
        {"past the right edge of the only screen", {1000, 100, 500, 220}, {left}, {780, 100}},
        {"under the panel", {100, 700, 500, 220}, {left}, {100, 550}},
        {"past the left and top edges", {-40, -10, 500, 220}, {left}, {0, 0}},
        // Mostly on the second screen: into it, not back to the first.
        {"across the screens, mostly right", {1100, 100, 500, 220}, both, {1280, 100}},
        {"across the screens, mostly left", {1000, 100, 500, 220}, both, {780, 100}},
        {"on a screen that is gone", {1500, 600, 500, 220}, {left}, {780, 550}},
        {"nowhere near a screen", {-3000, 5000, 500, 220}, both, {0, 550}},
        {"larger than the screen: its top left inside", {-20, -20, 1400, 900}, {left}, {0, 0}},
    };
    const QRect primary = left;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceInside(c.frame, c.areas, primary), c.place);
    }
}

} // namespace
} // namespace tivano::desktop
