#pragma once
// A window that comes back, or shows at start, lies where the operator can
// reach it: inside the available area of a screen, even after the screens
// changed while it was hidden.

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

namespace tivano::desktop {

// Where a window with the outer geometry `frame` goes: inside the area of
// `areas` (each screen's available area) that it overlaps most, else inside
// `primary`; moved in as little as needed. Of a window larger than the
// area, the top left corner is kept inside.
QPoint PlaceInside(const QRect& frame, const QList<QRect>& areas, const QRect& primary);

// Moves `window` inside the screens' available areas, when it is not.
void KeepOnScreen(QWidget& window);

} // namespace tivano::desktop
