#pragma once
// The XEmbed notification area of the X display: a tray host owns the
// selection _NET_SYSTEM_TRAY_S<screen> while it runs.

#include <QString>

namespace tivano::ui {

// The screen number of an X display name (":0" -> 0, "host:1.2" -> 2).
int ScreenOfDisplay(const QString& displayName);

// Whether a tray host owns the selection now; false off X11.
bool XEmbedTrayPresent();

} // namespace tivano::ui
