#include "ui/frmshape.h"

#include <QChildEvent>
#include <QColor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygon>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <array>

namespace tivano::ui {

namespace {

constexpr std::uint32_t kVersion = 0x01030000;

struct SystemColor {
    std::uint8_t index;
    QPalette::ColorRole role;
};

constexpr std::array kSystemColors{
    SystemColor{COLOR_BTNFACE, QPalette::Button},
    SystemColor{COLOR_WINDOW, QPalette::Base},
    SystemColor{COLOR_WINDOWTEXT, QPalette::Text},
    SystemColor{COLOR_BTNTEXT, QPalette::ButtonText},
    SystemColor{COLOR_HIGHLIGHT, QPalette::Highlight},
};

bool IsForm(const QObject* object) {
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget != nullptr && widget->isWindow();
}

QObject* CheckedOwner(QObject* owner) {
    if (!IsForm(owner))
        throw EFormShapeError("Control parent must be a form!");
    return owner;
}

bool StartSystemMove(QWidget* form) {
    QWindow* window = form->windowHandle();
    return window != nullptr && window->startSystemMove();
}

QPolygon Polygon(const ShapeTriangle& triangle) {
    QPolygon polygon;
    for (const ShapePoint& point : triangle)
        polygon << QPoint(point.x, point.y);
    return polygon;
}

QRegion RoundRectRegion(const ShapeRect& rect, int ellipse) {
    QPainterPath path;
    const qreal radius = ellipse / 2.0;
    path.addRoundedRect(QRectF(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                        radius, radius);
    return QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill);
}

// An outline covering the pixels left .. right - 1 and top .. bottom - 1: a
// stroked QRect covers one pixel more than its size.
QRect OutlineRect(const ShapeRect& rect) {
    return QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1);
}

// The seam's end point is not drawn: the line stops one pixel before it.
QPoint OneShortOf(QPoint from, QPoint to) {
    const auto step = [](int delta) { return delta > 0 ? 1 : (delta < 0 ? -1 : 0); };
    return to - QPoint(step(to.x() - from.x()), step(to.y() - from.y()));
}

} // namespace

QColor ColorToRGB(TColor color, const QPalette& palette) {
    if ((color & 0xFF000000u) == kSystemColorFlag) {
        const auto index = static_cast<std::uint8_t>(color & 0xFF);
        for (const SystemColor& entry : kSystemColors) {
            if (entry.index == index)
                return palette.color(entry.role);
        }
        return QColor(Qt::black);
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QRegion BalloonRegion(const ShapeInput& input) {
    const WindowRegionShape shape = WindowRegionGeometry(input);
    QRegion region = RoundRectRegion(shape.body, input.ellipse);
    if (shape.tail)
        region += QRegion(Polygon(*shape.tail));
    return region;
}

bool ShapeClipsPainting(const QString& platformName) {
    return platformName != QLatin1String("xcb");
}

TFormshape::TFormshape(QObject* owner)
    : QObject(CheckedOwner(owner)), moveStarter_(&StartSystemMove) {}

TFormshape::~TFormshape() {
    if (!form_)
        return;
    form_->removeEventFilter(this);
    // The form may be deleting its children, this one among them: those
    // already gone are null in its list.
    for (QObject* child : form_->children())
        if (child)
            child->removeEventFilter(this);
}

void TFormshape::SetBalloonEllips(int value) {
    if (value > 0)
        ellips_ = value;
}

void TFormshape::SetBalloonIndent(int value) {
    if (value > 0)
        indent_ = value;
}

void TFormshape::SetBorderWidth(int value) {
    if (value > 0)
        borderWidth_ = value;
}

QString TFormshape::Version() const {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((kVersion >> 24) & 0xFF)
        .arg((kVersion >> 16) & 0xFF)
        .arg((kVersion >> 8) & 0xFF)
        .arg(kVersion & 0xFF);
}

void TFormshape::Loaded() {
    if (!reshape_ || form_)
        return;
    form_ = qobject_cast<QWidget*>(parent());
    if (!form_)
        return;
    form_->installEventFilter(this);
    // The X server draws nothing outside the shape. Where a compositor shows
    // the window's whole buffer regardless of the shape (XWayland under
    // wlroots: sway), the cut corners are those undrawn pixels: black in a
    // window without an alpha channel, transparent in one with it. Inside,
    // the shape paints the form's background itself (PaintShape), as the
    // window system no longer does for a window with an alpha channel.
    form_->setAttribute(Qt::WA_TranslucentBackground);
    MakeFrameless();
    // Controls owned by the form's owner would be moved by the caption's
    // height here; the form's owner is the application, which parents none.
    // The region is fixed from now on: later resizes and property changes
    // keep it.
    region_ = BalloonRegion(CurrentShape());
    form_->setMask(region_);
    if (ShapeClipsPainting(QGuiApplication::platformName()))
        ClipPaintingToShape();
}

// On Wayland the mask gives the window its input region only, and the
// compositor shows its whole buffer: the cut corners stay transparent only
// if nothing paints them. The form's own painting is clipped in PaintShape;
// each control on it that reaches outside the shape gets the shape as its
// mask, again whenever it moves or is resized (a band aligned to an edge
// follows the form's width), which clips what lies on it too.
void TFormshape::ClipPaintingToShape() {
    clipsPainting_ = true;
    for (QObject* child : form_->children()) {
        if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow()) {
            control->installEventFilter(this);
            ClipControl(control);
        }
    }
}

void TFormshape::ClipControl(QWidget* control) const {
    const bool outside = !(QRegion(control->geometry()) - region_).isEmpty();
    // A control clipped before is kept in step as it moves or grows; Qt
    // clips a control to its mask only within its own rectangle.
    if (outside || !control->mask().isEmpty())
        control->setMask(region_.translated(-control->pos()) & control->rect());
}

// The client area takes the whole outer size the framed window had, less the
// caption's height.
void TFormshape::MakeFrameless() {
    const QStyle* style = form_->style();
    const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, form_);
    const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form_);
    const QSize outer(form_->width() + 2 * frame, form_->height() + 2 * frame + caption);
    const QSize client(outer.width(), outer.height() - caption);
    const bool fixed = form_->minimumSize() == form_->maximumSize();
    // No frame means no caption and none of its buttons either; Qt keeps the
    // frame when caption hints are left beside the frameless one.
    form_->setWindowFlags((form_->windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    if (fixed)
        form_->setFixedSize(client);
    else
        form_->resize(client);
}

ShapeInput TFormshape::CurrentShape() const {
    return {form_->width(), form_->height(), ellips_, indent_, position_};
}

void TFormshape::PaintShape() {
    if (!form_)
        return;
    const QColor fill = ColorToRGB(balloonColor_, form_->palette());
    const PaintedOutlineShape shape = PaintedOutlineGeometry(CurrentShape());
    QPainter painter(form_.data());
    if (clipsPainting_)
        painter.setClipRegion(region_);
    painter.fillRect(form_->rect(), form_->palette().brush(form_->backgroundRole()));
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ColorToRGB(borderColor_, form_->palette()));
    pen.setWidth(borderWidth_);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(fill);
    const qreal radius = ellips_ / 2.0;
    painter.drawRoundedRect(OutlineRect(shape.body), radius, radius);
    if (shape.tail)
        painter.drawPolygon(Polygon(*shape.tail));
    if (shape.seam) {
        pen.setColor(fill);
        painter.setPen(pen);
        const QPoint from(shape.seam->first.x, shape.seam->first.y);
        const QPoint to(shape.seam->second.x, shape.seam->second.y);
        painter.drawLine(from, OneShortOf(from, to));
    }
}

bool TFormshape::eventFilter(QObject* watched, QEvent* event) {
    if (form_ == nullptr)
        return false;
    if (watched != form_) {
        // A control on the form, watched while painting is clipped.
        if (auto* control = qobject_cast<QWidget*>(watched);
            control && control->parentWidget() == form_ && !control->isWindow() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            ClipControl(control);
        return false;
    }
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto* control = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            clipsPainting_ && control && !control->isWindow())
            control->installEventFilter(this);
        return false;
    case QEvent::Paint:
        // Under the form's own painting and its children.
        PaintShape();
        return false;
    case QEvent::MouseButtonPress:
        return StartDrag(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return FollowMouse(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            following_ = false;
        return false;
    default:
        return false;
    }
}

// A press on the bare surface, or one a child left unhandled, moves the form.
bool TFormshape::StartDrag(const QMouseEvent& event) {
    if (!dragBalloon_ || event.button() != Qt::LeftButton)
        return false;
    const bool systemMove = moveStarter_ && moveStarter_(form_);
    if (!systemMove) {
        following_ = true;
        pressGlobal_ = event.globalPosition().toPoint();
        pressFormPos_ = form_->pos();
    }
    return true;
}

bool TFormshape::FollowMouse(const QMouseEvent& event) {
    if (!following_)
        return false;
    if (!(event.buttons() & Qt::LeftButton)) {
        following_ = false;
        return false;
    }
    form_->move(pressFormPos_ + (event.globalPosition().toPoint() - pressGlobal_));
    return true;
}

} // namespace tivano::ui
