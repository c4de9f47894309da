#pragma once
// TFormshape: gives its form a balloon shape. The form loses its frame and
// caption, is clipped to a rounded outline (with an optional tail), paints
// that outline under its controls and can be dragged by its bare surface.

#include "ui/shapegeometry.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

class QColor;
class QMouseEvent;
class QPalette;
class QWidget;

namespace tivano::ui {

// A colour as 0x00BBGGRR (red in the low byte), or a reference to a system
// colour: high byte 0x80, low byte the system colour's index.
using TColor = std::uint32_t;
inline constexpr TColor kSystemColorFlag = 0x80000000u;
inline constexpr std::uint8_t COLOR_WINDOW = 5;
inline constexpr std::uint8_t COLOR_WINDOWTEXT = 8;
inline constexpr std::uint8_t COLOR_HIGHLIGHT = 13;
inline constexpr std::uint8_t COLOR_BTNFACE = 15;
inline constexpr std::uint8_t COLOR_BTNTEXT = 18;

// The colour's current RGB value; system colours come from `palette`
// (unknown ones are black).
QColor ColorToRGB(TColor color, const QPalette& palette);

// The window region for a client rectangle: the rounded body, united with the
// tail unless there is none.
QRegion BalloonRegion(const ShapeInput& input);

// Whether the form's painting must be clipped to its shape on the platform
// of that name: everywhere but on X11, whose shape clips the window itself.
// On Wayland a mask is only the window's input region, so the form's buffer
// would show whole.
bool ShapeClipsPainting(const QString& platformName);

class EFormShapeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFormshape final : public QObject {
    Q_OBJECT

public:
    // Starts a window-system move of the form; false when the window system
    // cannot, and the shaper then follows the mouse itself.
    using MoveStarter = std::function<bool(QWidget* form)>;

    // `owner` must be a form (a window); otherwise EFormShapeError.
    explicit TFormshape(QObject* owner);
    ~TFormshape() override;

    bool Reshape() const { return reshape_; }
    void SetReshape(bool value) { reshape_ = value; }
    TBalloonPosition BalloonPosition() const { return position_; }
    void SetBalloonPosition(TBalloonPosition value) { position_ = value; }
    int BalloonEllips() const { return ellips_; }
    void SetBalloonEllips(int value);
    int BalloonIndent() const { return indent_; }
    void SetBalloonIndent(int value);
    TColor BalloonColor() const { return balloonColor_; }
    void SetBalloonColor(TColor value) { balloonColor_ = value; }
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor value) { borderColor_ = value; }
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int value);
    bool DragBalloon() const { return dragBalloon_; }
    void SetDragBalloon(bool value) { dragBalloon_ = value; }
    QString Version() const;
    // The version is fixed: whatever is written is ignored.
    void SetVersion(const QString&) {}

    // Once the form is built: shapes it, when Reshape is set.
    void Loaded();
    // Draws the outline on the form; called at each paint of the form.
    void PaintShape();

    void SetMoveStarter(MoveStarter starter) { moveStarter_ = std::move(starter); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeFrameless();
    // Where the window system does not clip the window to its shape: the
    // form's own painting and that of the controls on it stay inside it.
    void ClipPaintingToShape();
    void ClipControl(QWidget* control) const;
    bool StartDrag(const QMouseEvent& event);
    bool FollowMouse(const QMouseEvent& event);
    ShapeInput CurrentShape() const;

    bool reshape_ = false;
    TBalloonPosition position_ = bpTopLeft;
    int ellips_ = 20;
    int indent_ = 15;
    TColor balloonColor_ = 0xFFFFFF;
    TColor borderColor_ = 0;
    int borderWidth_ = 1;
    bool dragBalloon_ = false;

    QPointer<QWidget> form_;
    // The shape set at load; painting is clipped to it when clipsPainting_.
    QRegion region_;
    bool clipsPainting_ = false;
    MoveStarter moveStarter_;
    // Following the mouse ourselves, from the press to the release.
    bool following_ = false;
    QPoint pressGlobal_;
    QPoint pressFormPos_;
};

} // namespace tivano::ui
