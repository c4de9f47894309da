/*
 * Paints the window's small building blocks with QPainter, each from its own stored state. The
 * setters of the band, label and picture store a value and ask for a repaint. The label does more:
 * a change of text, font, position or parent width leads to fitToText, which works out the drawn
 * text, the tooltip and the size together, so that paintEvent only has to draw shown_.
 */
#include "ui/widgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tivano::ui {

namespace {

// Multiplying before dividing keeps the steps even in whole numbers: from 255 to 128, step 1 of 31
// gives 255 - 127 / 31 = 251, and step 31 gives exactly 128. lastStep must not be 0.
int Blend(int from, int to, int step, int lastStep) {
    return from + (to - from) * step / lastStep;
}

// Colours of the bevels, outermost line first.
const QColor kFlatLine{0x40, 0x40, 0x40};
// Index 0 is the line next to the flat outer one, index 1 the innermost; the dark colours follow
// the same order.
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
    // Drawn after the light lines, the dark ones own the top-right and bottom-left corner pixels.
    painter.fillRect(r.left(), r.bottom(), r.width(), 1, dark);
    painter.fillRect(r.right(), r.top(), 1, r.height(), dark);
}

} // namespace

FillBand::FillBand(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to cover every pixel itself.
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
        // Each band ends where the next begins, so rounding leaves no gap: at width 100, band 0
        // covers 0 to 3 and band 7 covers 21 to 25, edges on the right excluded. The last band
        // ends exactly at the width.
        const int left = i * w / kBands;
        const int right = (i + 1) * w / kBands;
        painter.fillRect(left, 0, right - left, height(), bandColor(i));
    }
}

ShadowLabel::ShadowLabel(QWidget* parent) : QWidget(parent) {
    if (parent != nullptr)
        parent->installEventFilter(this);
    styleToolTip();
    fitToText();
}

void ShadowLabel::setText(const QString& text) {
    text_ = text;
    fitToText();
    update();
}

QSize ShadowLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // The extra pixel each way holds the shadow, which would be cut off otherwise.
    return {metrics.horizontalAdvance(text_) + kShadowOffset, metrics.height() + kShadowOffset};
}

std::optional<int> ShadowLabel::room() const {
    const QWidget* window = parentWidget();
    if (window == nullptr)
        return std::nullopt;
    // x() counts from the parent's left edge: in a window 300 wide, a label at 200 has 92 left. A
    // label placed beyond the margin gets 0, not a negative width.
    return std::max(0, window->width() - x() - kEdgeMargin);
}

void ShadowLabel::fitToText() {
    // Starts from the whole text, not from what was shown last, so a widened window brings the cut
    // part back.
    QSize size = sizeHint();
    shown_ = text_;
    if (const std::optional<int> width = room(); width && size.width() > *width) {
        // The shadow's pixel comes off first: with 92 to fill, the text is cut to 91.
        shown_ = QFontMetrics(font()).elidedText(text_, Qt::ElideRight, *width - kShadowOffset);
        size.setWidth(*width);
    }
    // What the window has no room for is read in full under the mouse.
    setToolTip(shown_ != text_ ? text_ : QString());
    if (size != this->size())
        resize(size);
    update();
}

// The tip of an elided text speaks as the label does: white bold text on
// the window's gray, in the label's font.
void ShadowLabel::styleToolTip() {
    const QColor background =
        parentWidget() != nullptr ? parentWidget()->palette().color(QPalette::Window) : kShadow;
    // pixelSize() is -1 for a font set in points, so 11 stands in for it.
    const QString sheet = QStringLiteral("QToolTip { color: white; background-color: %1; "
                                         "border: 1px solid %2; font: bold %3px \"%4\"; }")
                              .arg(background.name(), kShadow.name())
                              .arg(font().pixelSize() > 0 ? font().pixelSize() : 11)
                              .arg(font().family());
    // Set only when it changes: a style sheet set anew re-polishes the label.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void ShadowLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The tooltip's sheet names the font and the fit depends on its metrics, so both are
        // renewed.
        styleToolTip();
        fitToText();
    }
}

void ShadowLabel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitToText();
}

bool ShadowLabel::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new width when this event arrives, so room() measures the right
    // one. The event is only watched and still reaches the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitToText();
    return QWidget::eventFilter(watched, event);
}

void ShadowLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // drawText takes the baseline, so the ascent puts the text's top at 0. The shadow goes first
    // to lie under the white text.
    const int baseline = QFontMetrics(font()).ascent();
    painter.setPen(kShadow);
    painter.drawText(kShadowOffset, baseline + kShadowOffset, shown_);
    painter.setPen(Qt::white);
    painter.drawText(0, baseline, shown_);
}

SimplePanel::SimplePanel(Bevel bevel, QWidget* parent) : QWidget(parent), bevel_(bevel) {
    setFocusPolicy(Qt::NoFocus);
}

void SimplePanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SimplePanel::paintEvent(QPaintEvent*) {
    if (bevel_ == Bevel::None)
        return;
    QPainter painter(this);
    QRect ring = rect();
    DrawRing(painter, ring, kFlatLine, kFlatLine);
    for (int i = 0; i < kInnerWidth; ++i) {
        // Each ring lies one pixel inside the last: a panel of 50 by 20 gets rings of 50 by 20, 48
        // by 18 and 46 by 16.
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

// Qt delivers the second press of a double click here, so listeners get two mouseDown signals for
// it, with nothing in the second to tell it apart.
void ImageBox::mouseDoubleClickEvent(QMouseEvent* event) {
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

} // namespace tivano::ui
