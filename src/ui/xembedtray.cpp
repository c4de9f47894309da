/*
 * Asks the X server whether any window owns the tray selection of the screen named in DISPLAY,
 * over the connection Qt already holds. The selection is named by an atom, so that is fetched
 * first, and a step that yields nothing ends the check with false.
 */
#include "ui/xembedtray.h"

#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tivano::ui {

int ScreenOfDisplay(const QString& displayName) {
    const qsizetype colon = displayName.lastIndexOf(QLatin1Char(':'));
    // The search starts after the last colon, so dots in a host name don't count: "a.b:1.2" gives
    // 2, "a.b:1" gives 0.
    const qsizetype dot = displayName.indexOf(QLatin1Char('.'), colon + 1);
    if (colon < 0 || dot < 0)
        return 0;
    bool ok = false;
    const int screen = displayName.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

bool XEmbedTrayPresent() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return false;
    const QByteArray name =
        "_NET_SYSTEM_TRAY_S" + QByteArray::number(ScreenOfDisplay(qEnvironmentVariable("DISPLAY")));
    // xcb allocates replies with malloc, hence free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr),
        &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace tivano::ui
