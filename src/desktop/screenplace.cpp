/*
 * Brings a window back into reach: KeepOnScreen collects the screens' available areas, PlaceInside
 * picks one and computes the corner, and the window moves only if that corner differs.
 */
#include "desktop/screenplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tivano::desktop {

namespace {

qint64 OverlapArea(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    // Widened before the product, so that large areas do not overflow an int.
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

// The start of a span of `length` moved into [low, high); a span longer
// than the room starts at `low`.
int MoveInto(int start, int length, int low, int high) {
    // With start 1800, length 400 and room [0, 1920) the result is min(1800, 1520) = 1520. The
    // outer max wins for a span too long, which keeps its start in the room.
    return std::max(low, std::min(start, high - length));
}

} // namespace

QPoint PlaceInside(const QRect& frame, const QList<QRect>& areas, const QRect& primary) {
    QRect area = primary;
    qint64 best = 0;
    for (const QRect& candidate : areas) {
        const qint64 overlap = OverlapArea(frame, candidate);
        // On equal overlap the earlier area stays; with no overlap at all, `primary` does.
        if (overlap > best) {
            best = overlap;
            area = candidate;
        }
    }
    if (area.isEmpty())
        return frame.topLeft();
    // The end is left + width, as QRect::right() lies one pixel short of it.
    return {MoveInto(frame.left(), frame.width(), area.left(), area.left() + area.width()),
            MoveInto(frame.top(), frame.height(), area.top(), area.top() + area.height())};
}

void KeepOnScreen(QWidget& window) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr)
        return;
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QRect frame = window.frameGeometry();
    const QPoint place = PlaceInside(frame, areas, primary->availableGeometry());
    if (place != frame.topLeft())
        window.move(window.pos() + (place - frame.topLeft()));
}

} // namespace tivano::desktop
