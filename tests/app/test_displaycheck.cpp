// The line of a start of the window without a display names what is
// missing.

#include "app/displaycheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tivano::app {
namespace {

// Feeds WhyNoDisplay a table of environments and compares its whole line, or the absence of one
// where the window can start. Each environment lists the chosen Qt platform, DISPLAY and
// WAYLAND_DISPLAY, then two probes: whether Qt's Wayland platform is installed and whether the X
// display answers.
TEST(DisplayCheck, TheLineNamesWhatIsMissing) {
    const std::string what = "; start it in a desktop session, or use --headless";
    struct Case {
        const char* name;
        DisplayEnvironment environment;
        std::optional<std::string> line;
    };
    // Fixed answers for the probes keep the result independent of the machine that runs the test.
    const auto yes = [] { return true; };
    const auto no = [] { return false; };
    // The last case gets no line although both probes say no: a platform such as offscreen needs
    // neither display. With xcb chosen, an installed Wayland platform doesn't help.
    const Case cases[] = {
        {"an X display that answers", {"", ":0", "", no, yes}, std::nullopt},
        {"no display at all",
         {"", "", "", no, yes},
         "TivanoMarcacoes: no display to show the window on (DISPLAY is not set)" + what},
        {"an X display that does not answer",
         {"", ":7", "", no, no},
         "TivanoMarcacoes: the X display :7 (DISPLAY) does not answer" + what},
        {"Wayland with Qt's Wayland platform", {"", "", "wayland-0", yes, no}, std::nullopt},
        {"Wayland without Qt's Wayland platform",
         {"", "", "wayland-0", no, no},
         "TivanoMarcacoes: no display to show the window on (DISPLAY is not set; "
         "WAYLAND_DISPLAY is, but Qt's Wayland platform, package qt6-wayland, is not "
         "installed)" +
             what},
        {"Wayland, X11 chosen, no XWayland",
         {"xcb", "", "wayland-0", yes, no},
         "TivanoMarcacoes: no display to show the window on (DISPLAY is not set; "
         "WAYLAND_DISPLAY is, but QT_QPA_PLATFORM=xcb asks for X11, which needs DISPLAY, "
         "the session's XWayland; leave QT_QPA_PLATFORM unset to run on Wayland)" +
             what},
        {"a platform the user chose", {"offscreen", "", "", no, no}, std::nullopt},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WhyNoDisplay(c.environment), c.line);
    }
}

} // namespace
} // namespace tivano::app
