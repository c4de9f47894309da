#pragma once
// The X display that Qt's xcb platform talks to, for the few things Qt does
// not tell: selection owners, the workspaces, the root window's events.
// Everything answers "none" off X11.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace tivano::desktop::x11 {

// The screen number of an X display name (":0" -> 0, "host:1.2" -> 2).
int ScreenOfDisplay(const QString& displayName);

// Qt's connection to the X display; nullptr off X11.
xcb_connection_t* Connection();
// The screen of DISPLAY and its root window; XCB_WINDOW_NONE off X11.
xcb_window_t Root();
// The atom of that name (made when missing); XCB_ATOM_NONE on failure.
xcb_atom_t Atom(const QByteArray& name);
// A CARDINAL property's first value.
std::optional<quint32> Cardinal(xcb_window_t window, xcb_atom_t property);
// Adds `mask` to the events this program gets from `window`; false when the
// window is gone.
bool SelectEvents(xcb_window_t window, quint32 mask);

} // namespace tivano::desktop::x11
