#pragma once
// Small widgets the window is built from: a gradient band, a shadowed label,
// a bevelled panel and a picture that reports every mouse press.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace tivano::ui {

// A horizontal gradient drawn in a fixed number of flat colour bands, from
// the start colour on the left to the end colour on the right.
class FillBand final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBands = 32;

    explicit FillBand(QWidget* parent = nullptr);

    void setColors(const QColor& start, const QColor& end);
    QColor startColor() const { return start_; }
    QColor endColor() const { return end_; }
    // The colour of band `index` (0 .. kBands - 1).
    QColor bandColor(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor start_{Qt::white};
    QColor end_{0x80, 0x80, 0x80};
};

// One line of white text over a dark shadow one pixel down and right, on a
// transparent background. The label is as large as its text, keeping its
// top-left corner, up to its window's right edge: a text with no room there
// is drawn elided with "…", and its tooltip, in the label's look, holds it
// whole. A new text, font, place or window width fits it again.
class ShadowLabel final : public QWidget {
    Q_OBJECT

public:
    // The room the label leaves between its text and the window's edge.
    static constexpr int kEdgeMargin = 8;

    explicit ShadowLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The text as drawn: the whole text, or its beginning and "…".
    QString shownText() const { return shown_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToText();
    // The width the window leaves the label, or none without a parent.
    std::optional<int> room() const;
    void styleToolTip();

    QString text_;
    QString shown_;
};

// A plain container, either invisible or framed by a bevel: a flat one-pixel
// outer line around a raised inner bevel two pixels wide. Takes no focus.
class SimplePanel final : public QWidget {
    Q_OBJECT

public:
    enum class Bevel { None, Raised };
    static constexpr int kOuterWidth = 1;
    static constexpr int kInnerWidth = 2;

    explicit SimplePanel(Bevel bevel, QWidget* parent = nullptr);

    Bevel bevel() const { return bevel_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A panel is a window of its own: a press on it stays there (and does not
    // drag the form it stands on).
    void mousePressEvent(QMouseEvent* event) override;

private:
    Bevel bevel_;
};

// A picture drawn at its top-left corner, unscaled. Every press of any mouse
// button, a double click's second press included, is reported.
class ImageBox final : public QWidget {
    Q_OBJECT

public:
    explicit ImageBox(QWidget* parent = nullptr);

    void setPixmap(const QPixmap& pixmap);
    QPixmap pixmap() const { return pixmap_; }

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPixmap pixmap_;
};

} // namespace tivano::ui
