/*
 * Paints the program's icon with vector strokes in a fixed 32-unit square and lets the painter's
 * scale fit it to the size asked. The parts are painted from back to front, card, face, ticks and
 * hands, since each covers what lies beneath. The failed icon is the finished normal one with a
 * badge painted over it, so a change to the clock shows in both.
 */
#include "ui/appicon.h"

#include <QPainter>

namespace tivano::ui {

namespace {

// The artwork is laid out on a 32-unit square and scaled to the size asked.
constexpr double kDesignSize = 32.0;
constexpr QPointF kCentre{15.0, 17.0};
constexpr double kRadius = 12.5;

const QColor kRim{0x1f, 0x3a, 0x6b};
const QColor kFace{0xfa, 0xfa, 0xf5};
const QColor kTick{0x30, 0x30, 0x30};
const QColor kHand{0x10, 0x10, 0x10};
const QColor kCard{0xe8, 0xc8, 0x4a};
const QColor kCardEdge{0x8a, 0x6d, 0x10};

// A time card standing behind the clock, its top row punched.
void DrawCard(QPainter& painter) {
    painter.setPen(QPen(kCardEdge, 1.0));
    painter.setBrush(kCard);
    painter.drawRect(QRectF(19.5, 1.5, 11.0, 15.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCardEdge);
    for (double x : {22.0, 25.0, 28.0})
        painter.drawRect(QRectF(x - 0.5, 3.0, 1.5, 2.0));
}

void DrawFace(QPainter& painter) {
    painter.setPen(QPen(kRim, 2.5));
    painter.setBrush(kFace);
    painter.drawEllipse(kCentre, kRadius, kRadius);
}

void DrawTicks(QPainter& painter) {
    painter.save();
    painter.translate(kCentre);
    for (int hour = 0; hour < 12; ++hour) {
        // Hours 0, 3, 6 and 9 get ticks 3 units long, the others 1.5; all start at 10.5, just
        // inside the rim.
        const bool quarter = hour % 3 == 0;
        painter.setPen(QPen(kTick, quarter ? 2.0 : 1.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(0.0, -10.5), QPointF(0.0, quarter ? -7.5 : -9.0));
        // The turns add up, so each pass draws the same upright line one hour further on.
        painter.rotate(30.0);
    }
    painter.restore();
}

// Hands at ten past ten, the hour clocks are shown at.
void DrawHands(QPainter& painter) {
    painter.save();
    painter.translate(kCentre);
    painter.setPen(QPen(kHand, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    // Ten hours at 30 degrees and ten minutes at half a degree make 305, the same as -55.
    painter.rotate(-55.0);
    painter.drawLine(QPointF(0.0, 0.0), QPointF(0.0, -6.0));
    painter.restore();
    painter.setPen(QPen(kHand, 1.5, Qt::SolidLine, Qt::RoundCap));
    // Ten minutes at 6 degrees each, counted from upright again because the hour hand's turn was
    // restored.
    painter.rotate(60.0);
    painter.drawLine(QPointF(0.0, 0.0), QPointF(0.0, -9.0));
    painter.restore();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(kCentre, 1.5, 1.5);
}

// A red disc with a white "!" in the lower left corner, clear of the hands.
void DrawFailureBadge(QPainter& painter) {
    // The radius of 8 and half the pen reach 8.75, so the badge ends at 0.25 on the left and 31.75
    // at the bottom.
    const QPointF centre{9.0, 23.0};
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(QColor(0xd0, 0x10, 0x10));
    painter.drawEllipse(centre, 8.0, 8.0);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre + QPointF(0.0, -4.5), centre + QPointF(0.0, 1.0));
    painter.drawPoint(centre + QPointF(0.0, 4.5));
}

} // namespace

void PaintProgramIcon(QPainter& painter, double size) {
    // The caller gets its painter back with its own scale, pen and hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kDesignSize, size / kDesignSize);
    DrawCard(painter);
    DrawFace(painter);
    DrawTicks(painter);
    DrawHands(painter);
    painter.restore();
}

QPixmap ProgramIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintProgramIcon(painter, size);
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    // Each size is drawn afresh, not shrunk from a larger one.
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(ProgramIconPixmap(size));
    return icon;
}

QPixmap FailedProgramIconPixmap(int size) {
    QPixmap pixmap = ProgramIconPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // This is a new painter, so the hint and the scale have to be set again.
    painter.scale(size / kDesignSize, size / kDesignSize);
    DrawFailureBadge(painter);
    return pixmap;
}

QIcon FailedProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(FailedProgramIconPixmap(size));
    return icon;
}

} // namespace tivano::ui
