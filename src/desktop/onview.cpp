/*
 * Judges from a plain WindowView whether a window can be seen; ViewOf fills that view from Qt and,
 * with an X11 connection, from the window manager's properties.
 */
#include "desktop/onview.h"

#include "desktop/x11display.h"

#include <QWidget>
#include <QWindow>

namespace tivano::desktop {

bool IsOnView(const WindowView& view) {
    if (!view.visible || view.minimized || !view.exposed)
        return false;
    // A workspace that is not known does not count against the window: visibility and exposure
    // then decide alone.
    if (!view.desktop || !view.currentDesktop || *view.desktop == kAllDesktops)
        return true;
    return *view.desktop == *view.currentDesktop;
}

WindowView ViewOf(const QWidget& window) {
    WindowView view;
    view.visible = window.isVisible();
    view.minimized = window.isMinimized();
    const QWindow* handle = window.windowHandle();
    view.exposed = handle != nullptr && handle->isExposed();
    // Without an X11 connection both workspaces stay empty, which IsOnView reads as on view.
    if (view.visible && view.exposed && x11::Connection() != nullptr) {
        view.desktop =
            x11::Cardinal(static_cast<xcb_window_t>(window.winId()), x11::Atom("_NET_WM_DESKTOP"));
        view.currentDesktop = x11::Cardinal(x11::Root(), x11::Atom("_NET_CURRENT_DESKTOP"));
    }
    return view;
}

} // namespace tivano::desktop
