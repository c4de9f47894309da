#include "ui/widgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace tivano::ui {

namespace {

int Blend(int from, int to, int step, int lastStep) {
    return from + (to - from) * step / lastStep;
}

// Colours of the bevels, outermost line first.
const QColor kFlatLine{0x40, 0x40, 0x40};
const QColor kRaisedLight[SimplePanel::kInnerWidth] = {QColor(0xff, 0xff, 0xff),
                                                       QColor(0xdf, 0xdf, 0xdf)};
const QColor kRaisedDark[SimplePanel::kInnerWidth] = {QColor(0x20, 0x20, 0x20),
                                                      QColor(0x60, 0x60, 0x60)};
const QColor kShadow{0x20, 0x20, 0x20};
constexpr int kShadowOffset = 1;

// A one-pixel ring: `light` along the top and left, `dark` along the bottom
// and right.
void DrawRing(QPainter& painter, const QRect& r, const QColor& light, const QColor& dark) {
    painter.fillRect(r.left(), r.top(), r.width(), 1, light);
    painter.fillRect(r.left(), r.top(), 1, r.height(), light);
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, dark);
    painter.fillRect(r.right(), r.top(), 1, r.height(), dark);
}

} // namespace

FillBand::FillBand(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FillBand::setColors(const QColor& start, const QColor& end) {
    start_ = start;
    end_ = end;
    update();
}

QColor FillBand::bandColor(int index) const {
    const int last = kBands - 1;
    return QColor(Blend(start_.red(), end_.red(), index, last),
                  Blend(start_.green(), end_.green(), index, last),
                  Blend(start_.blue(), end_.blue(), index, last));
}

void FillBand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    for (int i = 0; i < kBands; ++i) {
        const int left = i * w / kBands;
        const int right = (i + 1) * w / kBands;
        painter.fillRect(left, 0, right - left, height(), bandColor(i));
    }
}

ShadowLabel::ShadowLabel(QWidget* parent) : QWidget(parent) {
    fitToText();
}

void ShadowLabel::setText(const QString& text) {
    text_ = text;
    fitToText();
    update();
}

QSize ShadowLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_) + kShadowOffset, metrics.height() + kShadowOffset};
}

void ShadowLabel::fitToText() {
    resize(sizeHint());
    // A text the window cuts off (a long error) is still there to be read
    // in full under the mouse.
    const QWidget* window = parentWidget();
    setToolTip(window && geometry().right() >= window->width() ? text_ : QString());
}

void ShadowLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int baseline = QFontMetrics(font()).ascent();
    painter.setPen(kShadow);
    painter.drawText(kShadowOffset, baseline + kShadowOffset, text_);
    painter.setPen(Qt::white);
    painter.drawText(0, baseline, text_);
}

SimplePanel::SimplePanel(Bevel bevel, QWidget* parent) : QWidget(parent), bevel_(bevel) {
    setFocusPolicy(Qt::NoFocus);
}

void SimplePanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SimplePanel::paintEvent(QPaintEvent*) {
    if (bevel_ == Bevel::None)
        return;
    QPainter painter(this);
    QRect ring = rect();
    DrawRing(painter, ring, kFlatLine, kFlatLine);
    for (int i = 0; i < kInnerWidth; ++i) {
        ring.adjust(1, 1, -1, -1);
        DrawRing(painter, ring, kRaisedLight[i], kRaisedDark[i]);
    }
}

ImageBox::ImageBox(QWidget* parent) : QWidget(parent) {}

void ImageBox::setPixmap(const QPixmap& pixmap) {
    pixmap_ = pixmap;
    update();
}

void ImageBox::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap_);
}

void ImageBox::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void ImageBox::mouseDoubleClickEvent(QMouseEvent* event) {
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

} // namespace tivano::ui
