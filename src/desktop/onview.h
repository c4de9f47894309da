#pragma once
// Whether the operator can see the window now. A window hidden in the tray,
// minimized, or on a workspace other than the current one is not on view:
// what it shows there is heard through a notification instead.

#include <QtGlobal>

#include <optional>

class QWidget;

namespace tivano::desktop {

struct WindowView {
    bool visible = false;
    bool minimized = false;
    // Mapped by the window manager: most unmap the windows of the
    // workspaces not shown.
    bool exposed = false;
    // The window's workspace and the current one, where the window manager
    // tells them (_NET_WM_DESKTOP, _NET_CURRENT_DESKTOP).
    std::optional<quint32> desktop;
    std::optional<quint32> currentDesktop;
};

// A window on every workspace (_NET_WM_DESKTOP 0xFFFFFFFF).
inline constexpr quint32 kAllDesktops = 0xFFFFFFFF;

bool IsOnView(const WindowView& view);

// The window's view as its platform and window manager tell it.
WindowView ViewOf(const QWidget& window);

} // namespace tivano::desktop
