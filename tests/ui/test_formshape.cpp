// The window shaper: its properties, what loading does to the form, the
// outline it paints and the drag by the form's bare surface.

#include "ui/frmshape.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tivano::ui {
namespace {

// A TColor holds blue, green and red from the high byte to the low one, so red is 0x0000FF, the
// reverse of the usual RGB notation.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

// The frame width depends on the style in use, so the tests compute their expected sizes from it
// instead of fixing numbers.
int FrameWidth(const QWidget& form) {
    return form.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &form);
}

TEST(Formshape, DefaultsAfterConstruction) {
    QWidget form;
    // The form is the shaper's parent. Declared after the form, the shaper is destroyed first and
    // takes itself off the form's child list, so the form does not delete it a second time.
    TFormshape shape(&form);
    EXPECT_FALSE(shape.Reshape());
    EXPECT_FALSE(shape.DragBalloon());
    EXPECT_EQ(shape.BalloonPosition(), bpTopLeft);
    EXPECT_EQ(shape.BalloonIndent(), 15);
    EXPECT_EQ(shape.BalloonEllips(), 20);
    EXPECT_EQ(shape.BalloonColor(), 0xFFFFFFu);
    EXPECT_EQ(shape.BorderColor(), 0u);
    EXPECT_EQ(shape.BorderWidth(), 1);
    EXPECT_EQ(shape.parent(), &form);
}

TEST(Formshape, SizesAboveZeroAreTakenTheOthersIgnored) {
    // The setter and getter are member pointers, so one loop covers three properties. A refused
    // value shows as the default still being there: 15, 20 or 1.
    struct Case {
        const char* name;
        void (TFormshape::*set)(int);
        int (TFormshape::*get)() const;
        int written;
        int expected;
    };
    const Case cases[] = {
        {"indent 0", &TFormshape::SetBalloonIndent, &TFormshape::BalloonIndent, 0, 15},
        {"indent -5", &TFormshape::SetBalloonIndent, &TFormshape::BalloonIndent, -5, 15},
        {"indent 7", &TFormshape::SetBalloonIndent, &TFormshape::BalloonIndent, 7, 7},
        {"ellips 0", &TFormshape::SetBalloonEllips, &TFormshape::BalloonEllips, 0, 20},
        {"ellips 30", &TFormshape::SetBalloonEllips, &TFormshape::BalloonEllips, 30, 30},
        {"border 0", &TFormshape::SetBorderWidth, &TFormshape::BorderWidth, 0, 1},
        {"border -1", &TFormshape::SetBorderWidth, &TFormshape::BorderWidth, -1, 1},
        {"border 3", &TFormshape::SetBorderWidth, &TFormshape::BorderWidth, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form and shaper for each case, so that the default is in place when a value is
        // refused.
        QWidget form;
        TFormshape shape(&form);
        (shape.*c.set)(c.written);
        EXPECT_EQ((shape.*c.get)(), c.expected);
    }
}

TEST(Formshape, VersionIsFixed) {
    QWidget form;
    TFormshape shape(&form);
    // The setter accepts the call but stores nothing; the property stays at its fixed text.
    shape.SetVersion(QStringLiteral("9.9"));
    EXPECT_EQ(shape.Version(), QStringLiteral("1.3.0.0"));
}

TEST(Formshape, OwnerMustBeAForm) {
    QWidget form;
    // Having a parent makes this widget a control rather than a window, which is why it is refused
    // as an owner.
    auto* child = new QWidget(&form);
    QObject plain;
    struct Case {
        const char* name;
        QObject* owner;
    };
    for (const Case& c :
         {Case{"no owner", nullptr}, Case{"a control", child}, Case{"not a widget", &plain}}) {
        SCOPED_TRACE(c.name);
        // When the constructor throws, the QObject base already built is destroyed and leaves the
        // owner's list. Comparing the children before and after proves it.
        const QObjectList before = c.owner ? c.owner->children() : QObjectList{};
        try {
            TFormshape shape(c.owner);
            ADD_FAILURE() << "constructed";
        } catch (const EFormShapeError& error) {
            // Wrapped in a string because EXPECT_EQ on two char pointers would compare addresses.
            EXPECT_EQ(std::string(error.what()), "Control parent must be a form!");
        }
        if (c.owner) {
            EXPECT_EQ(c.owner->children(), before) << "nothing is left behind";
        }
    }
}

TEST(Formshape, ColoursAreBgrOrSystemReferences) {
    QWidget form;
    // Each role gets a colour of its own, so a reference resolved to the wrong role cannot pass.
    // The palette is a copy; the form keeps its own.
    QPalette palette = form.palette();
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Base, QColor(4, 5, 6));
    palette.setColor(QPalette::Text, QColor(7, 8, 9));
    palette.setColor(QPalette::ButtonText, QColor(10, 11, 12));
    palette.setColor(QPalette::Highlight, QColor(13, 14, 15));
    struct Case {
        TColor color;
        QColor expected;
    };
    // Plain values are read from the low byte up: 0x00123456 is red 0x56, green 0x34, blue 0x12.
    // With the top bit set the low byte selects a palette role, for example 0x0F the button
    // colour. An index without a role, here 1, gives black.
    const Case cases[] = {
        {0x000000FF, QColor(255, 0, 0)},        {0x00FF0000, QColor(0, 0, 255)},
        {0x00123456, QColor(0x56, 0x34, 0x12)}, {0x8000000F, QColor(1, 2, 3)},
        {0x80000005, QColor(4, 5, 6)},          {0x80000008, QColor(7, 8, 9)},
        {0x80000012, QColor(10, 11, 12)},       {0x8000000D, QColor(13, 14, 15)},
        {0x80000001, QColor(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        EXPECT_EQ(ColorToRGB(c.color, palette), c.expected);
    }
}

TEST(BalloonRegion, CornersAreCutBodyKept) {
    // The fields are width, height, corner ellipse, indent and tail position. Columns run from 0
    // to 490 and rows from 0 to 210, so x 491 and y 211 are the first ones outside. Without a tail
    // the indent takes no room, and row 0 belongs to the body.
    const QRegion region = BalloonRegion({491, 211, 30, 15, bpNone});
    for (const QPoint outside :
         {QPoint(0, 0), QPoint(1, 1), QPoint(490, 0), QPoint(489, 1), QPoint(0, 210),
          QPoint(490, 210), QPoint(491, 105), QPoint(245, 211)}) {
        EXPECT_FALSE(region.contains(outside)) << outside.x() << ", " << outside.y();
    }
    for (const QPoint inside : {QPoint(15, 15), QPoint(475, 195), QPoint(0, 105), QPoint(490, 105),
                                QPoint(245, 0), QPoint(245, 210)}) {
        EXPECT_TRUE(region.contains(inside)) << inside.x() << ", " << inside.y();
    }
}

TEST(BalloonRegion, TailIsAddedAboveTheBody) {
    // The tail takes its room from the given height: an indent of 10 starts the body at row 10,
    // and row 99 is still the last one of the 100.
    const QRegion region = BalloonRegion({200, 100, 20, 10, bpTopLeft});
    EXPECT_TRUE(region.contains(QPoint(21, 5)));   // in the tail
    EXPECT_FALSE(region.contains(QPoint(28, 2)));  // beside it
    EXPECT_FALSE(region.contains(QPoint(100, 5))); // above the body
    EXPECT_TRUE(region.contains(QPoint(100, 10)));
    EXPECT_TRUE(region.contains(QPoint(100, 99)));
}

// A form with a shaper whose window-system moves are recorded instead.
class ShapedForm : public testing::Test {
protected:
    ShapedForm() {
        form.resize(300, 150);
        form.move(100, 80);
        shape = new TFormshape(&form);
        // The returned flag tells the shaper whether the window system took the move over. On
        // false the shaper has to move the form itself.
        shape->SetMoveStarter([this](QWidget* moved) {
            ++moveStarts;
            EXPECT_EQ(moved, &form);
            return systemMoves;
        });
    }

    // The properties are set before Loaded because the outline is computed there and then stays.
    // The indent keeps its default of 15.
    void LoadAsMainWindow() {
        shape->SetReshape(true);
        shape->SetDragBalloon(true);
        shape->SetBalloonPosition(bpNone);
        shape->SetBalloonEllips(30);
        shape->Loaded();
    }

    // Delivers the event directly to the target, without Qt's search for the widget under the
    // pointer. button is the one that caused the event and buttons are those held afterwards: a
    // press has both, a release only the first, a move only the second.
    static void Send(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button,
                     Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    // Inside the target, and on a form clear of the cut corners and of the
    // controls the tests place.
    static QPoint PressPoint(const QWidget* target) {
        return target->isWindow() ? QPoint(20, 60) : QPoint(3, 3);
    }

    static void Press(QWidget* target, Qt::MouseButton button = Qt::LeftButton) {
        Send(target, QEvent::MouseButtonPress, PressPoint(target), button, button);
    }

    static void Release(QWidget* target) {
        Send(target, QEvent::MouseButtonRelease, PressPoint(target), Qt::LeftButton, Qt::NoButton);
    }

    QWidget form;
    // Owned by the form as its child; a test that deletes it earlier takes it off the form's child
    // list by doing so.
    TFormshape* shape = nullptr;
    int moveStarts = 0;
    // Read at each press, so a test may change it after the constructor has installed the
    // callback.
    bool systemMoves = true;
};

TEST_F(ShapedForm, WithoutReshapeLoadingChangesNothing) {
    const Qt::WindowFlags flags = form.windowFlags();
    // Dragging alone is not enough: without Reshape, Loaded installs nothing, and the press below
    // starts no move.
    shape->SetDragBalloon(true);
    shape->Loaded();
    EXPECT_EQ(form.windowFlags(), flags);
    EXPECT_EQ(form.size(), QSize(300, 150));
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_FALSE(form.testAttribute(Qt::WA_TranslucentBackground));
    Press(&form);
    EXPECT_EQ(moveStarts, 0);
}

TEST_F(ShapedForm, LoadingDropsTheFrameAndGrowsByIt) {
    const int fw = FrameWidth(form);
    ASSERT_GT(fw, 0) << "the style gives no frame: the size check would prove nothing";
    const Qt::WindowFlags flags = form.windowFlags();
    LoadAsMainWindow();
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Only the window type bits survive. The hints for title, system menu and buttons go, and the
    // frameless hint is the only one added.
    EXPECT_EQ(form.windowFlags(), (flags & Qt::WindowType_Mask) | Qt::FramelessWindowHint)
        << "no caption, so none of its buttons";
    // The client area takes over the room the frame had on both sides: with a frame of 4 the form
    // would go from 300 x 150 to 308 x 158.
    EXPECT_EQ(form.size(), QSize(300 + 2 * fw, 150 + 2 * fw));
    EXPECT_NE(form.minimumSize(), form.maximumSize()) << "a sizeable form stays sizeable";
}

TEST_F(ShapedForm, FixedSizeFormStaysFixedAtItsNewSize) {
    const int fw = FrameWidth(form);
    // A fixed size means equal minimum and maximum. Both limits must move along with the growth,
    // or they would hold the form at 300 x 150.
    form.setFixedSize(300, 150);
    LoadAsMainWindow();
    const QSize expected(300 + 2 * fw, 150 + 2 * fw);
    EXPECT_EQ(form.size(), expected);
    EXPECT_EQ(form.minimumSize(), expected);
    EXPECT_EQ(form.maximumSize(), expected);
}

TEST_F(ShapedForm, MaskIsTheRoundedClientRectangleFixedAtLoad) {
    LoadAsMainWindow();
    const QRegion mask = form.mask();
    EXPECT_EQ(mask, BalloonRegion({form.width(), form.height(), 30, 15, bpNone}));
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_TRUE(mask.contains(QPoint(15, 15)));
    EXPECT_TRUE(mask.contains(form.rect().center()));
    // An alpha channel, so that compositors that show the window without its
    // shape show the cut corners transparent.
    EXPECT_TRUE(form.testAttribute(Qt::WA_TranslucentBackground));

    // None of these changes reaches the mask, not even the resize: it remains the region computed
    // when the form was loaded.
    shape->SetBalloonEllips(60);
    shape->SetBalloonPosition(bpTopLeft);
    form.resize(400, 250);
    EXPECT_EQ(form.mask(), mask);
}

// The form's background is green, the fill blue and the outline red, so a
// pixel tells who painted it.
class PaintedForm : public ShapedForm {
protected:
    QImage Paint(TBalloonPosition position) {
        QPalette palette = form.palette();
        palette.setColor(QPalette::Window, Qt::green);
        form.setPalette(palette);
        const int fw = FrameWidth(form);
        // Loading adds the frame width on each side, so the form starts smaller by that much and
        // ends at exactly 200 x 100. The pixel positions in the tests rely on this.
        form.resize(200 - 2 * fw, 100 - 2 * fw);
        shape->SetReshape(true);
        shape->SetBalloonPosition(position);
        shape->SetBalloonEllips(20);
        shape->SetBalloonIndent(10);
        shape->SetBorderColor(kRed);
        shape->SetBalloonColor(kBlue);
        shape->Loaded();
        EXPECT_EQ(form.size(), QSize(200, 100));
        // Grabbing renders the form without showing it.
        return form.grab().toImage();
    }

    static QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }
};

TEST_F(PaintedForm, OutlineAndFillWithoutTail) {
    const QImage image = Paint(bpNone);
    EXPECT_EQ(At(image, 0, 50), QColor(Qt::red)) << "left edge";
    EXPECT_EQ(At(image, 100, 0), QColor(Qt::red)) << "top edge";
    // The outline's right and bottom edges lie one pixel inside the window.
    EXPECT_EQ(At(image, 198, 50), QColor(Qt::red));
    EXPECT_EQ(At(image, 100, 98), QColor(Qt::red));
    // The last column lies outside the outline, so the form's own background is still seen there.
    EXPECT_EQ(At(image, 199, 50), QColor(Qt::green));
    EXPECT_EQ(At(image, 1, 50), QColor(Qt::blue));
    EXPECT_EQ(At(image, 100, 50), QColor(Qt::blue));
}

TEST_F(PaintedForm, TailJoinsTheBodyWithoutASeam) {
    const QImage image = Paint(bpTopLeft);
    EXPECT_EQ(At(image, 100, 10), QColor(Qt::red)) << "the body's top edge";
    EXPECT_EQ(At(image, 20, 5), QColor(Qt::red)) << "the tail's straight side";
    EXPECT_EQ(At(image, 22, 8), QColor(Qt::blue)) << "inside the tail";
    // Where the tail meets the body, the seam paints the outline over.
    EXPECT_EQ(At(image, 21, 10), QColor(Qt::blue));
    EXPECT_EQ(At(image, 25, 10), QColor(Qt::blue));
    EXPECT_EQ(At(image, 20, 10), QColor(Qt::red)) << "the seam's end is not painted";
}

TEST_F(PaintedForm, WidthAndColoursAreReadAtEachPaint) {
    // Called for its set-up only; the image with the first colours is not needed.
    Paint(bpNone);
    shape->SetBorderColor(kBlue);
    shape->SetBalloonColor(kRed);
    shape->SetBorderWidth(3);
    const QImage image = form.grab().toImage();
    // Column 1 was fill while the outline was one pixel wide; at width 3 the outline covers it.
    // Unlike the mask, these properties need no new load.
    EXPECT_EQ(At(image, 1, 50), QColor(Qt::blue)) << "a wider outline";
    EXPECT_EQ(At(image, 100, 50), QColor(Qt::red));
}

// Where the window system takes the shape for the input region only
// (Wayland, and the offscreen platform these tests run on), it shows the
// window's whole buffer: outside the shape nothing may be painted, neither
// by the form nor by the controls on it, wherever they move. X11's shape
// clips the window itself, and there the painting stays as it was.
TEST(ShapeClipsPainting, EverywhereButOnX11) {
    EXPECT_FALSE(ShapeClipsPainting(QStringLiteral("xcb")));
    // Any name other than X11's clips the painting, including an empty one.
    for (const char* platform : {"wayland", "wayland-egl", "offscreen", "minimal", ""})
        EXPECT_TRUE(ShapeClipsPainting(QString::fromLatin1(platform))) << platform;
}

TEST_F(PaintedForm, OutsideTheShapeNothingIsPaintedByTheFormOrItsControls) {
    ASSERT_TRUE(ShapeClipsPainting(QGuiApplication::platformName()));
    // A band along the top edge, as wide as the form once it has lost its
    // frame, and a control that moves into a corner only after the load.
    auto* band = new FillBand(&form);
    band->setColors(Qt::yellow, Qt::yellow);
    // The band is 10 pixels wide at load and is stretched only afterwards, so the clipping has to
    // follow a control that changes later.
    band->setGeometry(0, 0, 10, 20);
    auto* later = new QWidget(&form);
    later->setAutoFillBackground(true);
    later->setGeometry(80, 40, 20, 20);
    Paint(bpNone);
    band->resize(form.width(), band->height());
    later->move(form.width() - later->width(), form.height() - later->height());
    // As the compositor shows it: the buffer without the window's mask.
    QImage buffer(form.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, any alpha above zero in a corner means that something
    // painted there.
    buffer.fill(Qt::transparent);
    // IgnoreMask keeps the mask from hiding paint outside the shape, which would let the test pass
    // for the wrong reason. Leaving out DrawWindowBackground keeps the form's green background
    // from filling the corners.
    form.render(&buffer, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
    // The band covers both upper corners and the moved control, now at columns 180 to 199 and rows
    // 80 to 99, the lower right one. No control reaches the lower left corner, so it tests the
    // form's own painting.
    for (const QPoint corner : {QPoint(1, 1), QPoint(198, 1), QPoint(1, 98), QPoint(198, 98)}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y()).toStdString());
        EXPECT_EQ(buffer.pixelColor(corner).alpha(), 0);
    }
    EXPECT_EQ(At(buffer, 100, 10), QColor(Qt::yellow)) << "the band inside the shape";
    EXPECT_EQ(At(buffer, 190, 10), QColor(Qt::yellow)) << "the band where it grew";
    EXPECT_EQ(At(buffer, 190, 90), later->palette().color(QPalette::Window))
        << "the moved control inside the shape";
    EXPECT_EQ(At(buffer, 100, 50), QColor(Qt::blue)) << "the fill";
}

TEST_F(ShapedForm, PressOnTheBareSurfaceOrAPassiveControlMovesTheForm) {
    auto* label = new QLabel(QStringLiteral("text"), &form);
    auto* band = new FillBand(&form);
    auto* button = new QPushButton(QStringLiteral("ok"), &form);
    auto* edit = new QLineEdit(&form);
    auto* picture = new ImageBox(&form);
    label->move(60, 30);
    band->setGeometry(60, 70, 50, 20);
    button->move(150, 30);
    edit->move(150, 80);
    picture->setGeometry(240, 30, 20, 20);
    struct Case {
        const char* name;
        QWidget* target;
        bool moves;
    };
    LoadAsMainWindow();
    // Shown only after loading, because changing window flags hides a window that is already
    // visible. childAt below finds visible children only.
    form.show();
    for (const Case& c : {Case{"form", &form, true}, Case{"label", label, true},
                          Case{"fill band", band, true}, Case{"button", button, false},
                          Case{"edit", edit, false}, Case{"picture", picture, false}}) {
        SCOPED_TRACE(c.name);
        moveStarts = 0;
        // Send bypasses hit testing, so this makes sure a real press at that point would reach the
        // target: no other control covers it, and the form's point lies on bare surface.
        ASSERT_EQ(form.childAt(c.target->mapTo(&form, PressPoint(c.target))),
                  c.target == &form ? nullptr : c.target);
        Press(c.target);
        // Ends the press before the next case, so that no drag carries over.
        Release(c.target);
        EXPECT_EQ(moveStarts, c.moves ? 1 : 0);
    }
}

TEST_F(ShapedForm, NoDragWhenDragBalloonIsOffOrTheButtonIsNotTheLeft) {
    LoadAsMainWindow();
    Press(&form, Qt::RightButton);
    EXPECT_EQ(moveStarts, 0);
    // DragBalloon is read at each press, so turning it off and on works after loading too.
    shape->SetDragBalloon(false);
    Press(&form);
    EXPECT_EQ(moveStarts, 0);
    shape->SetDragBalloon(true);
    Press(&form);
    EXPECT_EQ(moveStarts, 1);
}

TEST_F(ShapedForm, WithoutWindowSystemSupportTheFormFollowsTheMouse) {
    systemMoves = false;
    LoadAsMainWindow();
    form.show();
    const QPoint start = form.pos();
    Press(&form);
    // The pointer moves 30 right and 10 down from the press point with the left button held, and
    // the form must move by the same distance.
    Send(&form, QEvent::MouseMove, PressPoint(&form) + QPoint(30, 10), Qt::NoButton,
         Qt::LeftButton);
    EXPECT_EQ(form.pos(), start + QPoint(30, 10));
    Release(&form);
    const QPoint released = form.pos();
    // The left button is still reported as held and the point differs from the press point, so a
    // drag that had not ended would move the form here.
    Send(&form, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(form.pos(), released) << "no move after the release";
}

TEST_F(ShapedForm, DestroyedShaperLeavesTheFormAlone) {
    LoadAsMainWindow();
    // Deleting the shaper must also end its hold on the form's mouse events; the press below
    // reaches a form that no longer has one.
    delete shape;
    shape = nullptr;
    Press(&form);
    EXPECT_EQ(moveStarts, 0);
}

} // namespace
} // namespace tivano::ui
