#pragma once
// What the tray minimizer keeps to itself, for the tests: the form it is
// bound to, whether it watches that form's events, and the icon's record.

#include "desktop/dcMinTray.h"

namespace tivano::desktop {

class TDCMinTrayProbe final {
public:
    static QWidget* Form(const TDCMinTray& dc) { return dc.FForm; }
    static bool Hooked(const TDCMinTray& dc) { return dc.FHooked; }
    static const TDCMinTray::TNotifyIconData& IconData(const TDCMinTray& dc) {
        return dc.FIconData;
    }
};

} // namespace tivano::desktop
