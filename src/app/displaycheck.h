#pragma once
// Whether the window has a display to show on, checked before the
// application object is made: Qt's X11 platform aborts the program when it
// finds no X server.

#include <functional>
#include <optional>
#include <string>

namespace tivano::app {

// What the check looks at: the environment, and what it would cost to ask
// (whether Qt's Wayland platform is installed, whether the X server
// answers), asked only when needed.
struct DisplayEnvironment {
    std::string platform;       // QT_QPA_PLATFORM
    std::string display;        // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::function<bool()> waylandPlatformInstalled;
    std::function<bool()> xServerAnswers;
};

// Nothing when the window can be shown; otherwise one line that says why
// not and what to do. A platform the user chose (QT_QPA_PLATFORM other than
// xcb), or a Wayland session where Qt's Wayland platform is installed, is
// left to Qt; otherwise the X server that DISPLAY names must answer.
std::optional<std::string> WhyNoDisplay(const DisplayEnvironment& environment);
// The same for this process.
std::optional<std::string> WhyNoDisplay();

} // namespace tivano::app
