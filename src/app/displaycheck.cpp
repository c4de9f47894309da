/*
 * Decides whether the window can be shown, and words the reason when it cannot. The overload
 * without arguments collects this process's environment and hands over the two probes as
 * functions; the other one goes from the plain string tests to the probes, so most of its paths
 * need neither the plugin folders nor a connection.
 */
#include "app/displaycheck.h"

#include <QDir>
#include <QLibraryInfo>
#include <QString>

#include <cstdlib>
#include <xcb/xcb.h>

namespace tivano::app {

namespace {

constexpr const char* kWhatToDo = "; start it in a desktop session, or use --headless";

// Unset and set but empty both come back as empty, so the checks treat them alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "xcb" of "xcb:arg=1;wayland": the first platform Qt would try.
std::string FirstPlatform(const std::string& platforms) {
    // Without a separator find_first_of gives npos, and substr keeps the whole text.
    return platforms.substr(0, platforms.find_first_of(";:"));
}

bool WaylandPlatformInstalled() {
    // An unset variable splits into one empty entry. The loop skips it, as it would otherwise name
    // /platforms at the root.
    QStringList folders = qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'));
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders)
        if (!folder.isEmpty() && !QDir(folder + QStringLiteral("/platforms"))
                                      .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                                      .isEmpty())
            return true;
    return false;
}

bool XServerAnswers() {
    // The null name makes xcb read DISPLAY itself. xcb_connect returns an object even on failure,
    // so the error is asked for separately and the disconnect is due in both cases.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

std::optional<std::string> WhyNoDisplay(const DisplayEnvironment& environment) {
    const std::string platform = FirstPlatform(environment.platform);
    // An empty platform means no choice was made; "wayland;xcb" returns here because only its
    // first entry counts.
    if (!platform.empty() && platform != "xcb")
        return std::nullopt;
    const std::string& display = environment.display;
    const bool wayland = !environment.waylandDisplay.empty();
    if (display.empty() && wayland) {
        // Qt would choose its Wayland platform; xcb chosen (by the user)
        // needs the session's XWayland, whose DISPLAY is not there.
        if (platform.empty() && environment.waylandPlatformInstalled())
            return std::nullopt;
        return std::string("TivanoMarcacoes: no display to show the window on (DISPLAY is not "
                           "set; WAYLAND_DISPLAY is, ") +
               (platform.empty() ? "but Qt's Wayland platform, package qt6-wayland, is not "
                                   "installed)"
                                 : "but QT_QPA_PLATFORM=xcb asks for X11, which needs DISPLAY, "
                                   "the session's XWayland; leave QT_QPA_PLATFORM unset to "
                                   "run on Wayland)") +
               kWhatToDo;
    }
    // Here there is no Wayland session either, since the block above returns on every path.
    if (display.empty())
        return std::string("TivanoMarcacoes: no display to show the window on (DISPLAY is not "
                           "set)") +
               kWhatToDo;
    // Also reached when WAYLAND_DISPLAY is set beside DISPLAY: the X server must then answer too.
    if (!environment.xServerAnswers())
        return "TivanoMarcacoes: the X display " + display + " (DISPLAY) does not answer" +
               kWhatToDo;
    return std::nullopt;
}

std::optional<std::string> WhyNoDisplay() {
    // The values follow the field order of DisplayEnvironment; the first three are all strings, so
    // a swap would still compile.
    return WhyNoDisplay({Environment("QT_QPA_PLATFORM"), Environment("DISPLAY"),
                         Environment("WAYLAND_DISPLAY"), &WaylandPlatformInstalled,
                         &XServerAnswers});
}

} // namespace tivano::app
