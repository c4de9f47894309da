/*
 * Renders the program's small widgets into images and reads the pixels back, so most checks need
 * no visible window. The label tests also follow size, elision and tooltip as text, font, place
 * and parent width change; the two that depend on the window system show the parent and wait for
 * it first. Mouse behaviour is tested by sending events to the widget and reading what its signal
 * carried. Expectations are relations or exact palette colours rather than stored pictures, so
 * they don't hang on one font.
 */
#include "ui/appicon.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace tivano::ui {
namespace {

// The colours met walking one row of the widget's picture, each new colour
// once, in order.
std::vector<QRgb> ColoursAlongRow(QWidget& widget, int y) {
    // grab() paints the widget into a pixmap even if it was never shown.
    const QImage image = widget.grab().toImage();
    std::vector<QRgb> colours;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb c = image.pixel(x, y);
        // Compares with the last colour alone: A A B A gives A B A. The band test therefore counts
        // the distinct colours as well.
        if (colours.empty() || colours.back() != c)
            colours.push_back(c);
    }
    return colours;
}

TEST(FillBand, PaintsThirtyTwoBandsFromWhiteToTheEndColour) {
    // 491 and 100 don't divide by 32, giving bands of 15 or 16 and of 3 or 4 pixels; 640 gives
    // exactly 20.
    for (int width : {491, 100, 640}) {
        FillBand band;
        band.setColors(Qt::white, QColor(0x80, 0x80, 0x80));
        band.resize(width, 49);
        const std::vector<QRgb> colours = ColoursAlongRow(band, 20);
        // Must stop here on failure, as front() and back() below need a list that isn't empty.
        ASSERT_EQ(colours.size(), 32u) << "width " << width;
        EXPECT_EQ(std::set<QRgb>(colours.begin(), colours.end()).size(), 32u);
        EXPECT_EQ(colours.front(), qRgb(255, 255, 255));
        EXPECT_EQ(colours.back(), qRgb(0x80, 0x80, 0x80));
        for (size_t i = 1; i < colours.size(); ++i)
            EXPECT_LT(qGray(colours[i]), qGray(colours[i - 1])) << "band " << i;
        // Every band is as wide as the others, give or take the rounding.
        const QImage image = band.grab().toImage();
        int run = 0;
        // Starts at the full width so that the first finished run replaces it.
        int shortest = width;
        int longest = 0;
        for (int x = 0; x < image.width(); ++x) {
            ++run;
            // The last column ends a run by itself, and testing it first keeps x + 1 inside the
            // image.
            if (x + 1 == image.width() || image.pixel(x + 1, 20) != image.pixel(x, 20)) {
                shortest = std::min(shortest, run);
                longest = std::max(longest, run);
                run = 0;
            }
        }
        EXPECT_LE(longest - shortest, 1) << "width " << width;
    }
}

TEST(ShadowLabel, SizesItselfToItsTextFromTheSameTopLeft) {
    QWidget parent;
    // Owned by its parent, which deletes it at the end of the test.
    auto* label = new ShadowLabel(&parent);
    // Where Tahoma isn't installed Qt picks another face, so the checks compare sizes with each
    // other or with this font's own metrics.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    label->move(24, 98);
    label->setText(QStringLiteral("Curto"));
    const QSize shortSize = label->size();

    const QString longText = QStringLiteral("Um texto muito mais comprido do que o primeiro");
    label->setText(longText);
    EXPECT_EQ(label->pos(), QPoint(24, 98));
    EXPECT_GT(label->width(), shortSize.width());
    EXPECT_GE(label->width(), QFontMetrics(font).horizontalAdvance(longText));
    EXPECT_EQ(label->height(), shortSize.height());

    // The label has to shrink again, not just grow, and return to exactly the first size.
    label->setText(QStringLiteral("Curto"));
    EXPECT_EQ(label->size(), shortSize);

    // A new font alone must refit the label, with no setText after it.
    font.setPixelSize(32);
    label->setFont(font);
    EXPECT_GT(label->height(), shortSize.height());
    EXPECT_GT(label->width(), shortSize.width());
    EXPECT_EQ(label->pos(), QPoint(24, 98));
}

TEST(ShadowLabel, TextCutOffByItsWindowCanBeReadInFullUnderTheMouse) {
    QWidget parent;
    // From x = 24 there are at most 467 pixels for over 200 characters, so the long text is cut
    // off in any readable font.
    parent.resize(491, 211);
    auto* label = new ShadowLabel(&parent);
    label->move(24, 98);
    label->setText(QStringLiteral("Exportação concluida!"));
    EXPECT_TRUE(label->toolTip().isEmpty());
    const QString longText = QStringLiteral("Erro: ") + QString(200, QLatin1Char('x'));
    label->setText(longText);
    EXPECT_EQ(label->toolTip(), longText);
    label->setText(QStringLiteral("Exportação concluida!"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// Up to the window's edge (less its margin) the text is drawn whole; past
// it, its beginning and "…", the tooltip holding it whole. A new text, a
// new place and a new window width fit it again.
TEST(ShadowLabel, ATextWithNoRoomIsElidedAndItsTooltipHoldsItWhole) {
    QWidget parent;
    parent.resize(491, 211);
    auto* label = new ShadowLabel(&parent);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    label->move(24, 98);
    // Shown: a hidden window's resize reaches its children only when it shows.
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QString shortText = QStringLiteral("Exportação concluida!");
    const QString longText =
        QStringLiteral("Erro: [unixODBC][SQLite]no such table: marcacoes (1) ao ler o dia "
                       "2026-12-01 da base de dados");
    // Computed anew at each call, because the steps change the parent's width.
    const auto edge = [&] { return parent.width() - ShadowLabel::kEdgeMargin; };
    // With a narrow substitute font the text might fit, and the eliding steps would then prove
    // nothing.
    ASSERT_GT(24 + QFontMetrics(font).horizontalAdvance(longText), edge()) << "the case fits";
    // Without its final "…" the shown text must be a beginning of the full one. QRect's right() is
    // the last column inside the label, hence the strict comparison with the edge.
    const auto elided = [&] {
        const QString shown = label->shownText();
        return shown.endsWith(QChar(0x2026)) && longText.startsWith(shown.chopped(1)) &&
               label->toolTip() == longText && label->geometry().right() < edge();
    };
    const auto whole = [&] {
        return label->shownText() == label->text() && label->toolTip().isEmpty() &&
               label->width() == label->sizeHint().width();
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        bool elide;
    };
    // Order matters: each step starts from the text, place and width the earlier ones left. The
    // long text set in the second step stays until the last, and moving to x = 1000 in a
    // 1400-pixel window leaves it under 400 pixels.
    const Step steps[] = {
        {"a short text", [&] { label->setText(shortText); }, false},
        {"a long text", [&] { label->setText(longText); }, true},
        {"the window wide enough", [&] { parent.resize(1400, 211); }, false},
        {"the label moved towards the edge", [&] { label->move(1000, 98); }, true},
        {"moved back", [&] { label->move(24, 98); }, false},
        {"the window narrow again", [&] { parent.resize(491, 211); }, true},
        {"a short text again", [&] { label->setText(shortText); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // A window's new size comes back from the window system.
        EXPECT_TRUE(QTest::qWaitFor([&] { return step.elide ? elided() : whole(); }, 5000))
            << label->shownText().toStdString() << " to " << label->geometry().right() << " in "
            << parent.width();
    }
}

// The tip under the mouse holds the whole text, white on the window's own
// colour.
TEST(ShadowLabel, TheTooltipShowsTheWholeTextInTheWindowsColours) {
    QWidget parent;
    QPalette gray = parent.palette();
    gray.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    parent.setPalette(gray);
    parent.resize(300, 60);
    auto* label = new ShadowLabel(&parent);
    label->move(10, 10);
    const QString longText = QStringLiteral("Erro: ") + QString(120, QLatin1Char('x'));
    label->setText(longText);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));

    const QPoint at(5, 5);
    // Sent directly, so the test doesn't wait for the hover delay or depend on where the real
    // pointer is.
    QHelpEvent hover(QEvent::ToolTip, at, label->mapToGlobal(at));
    QCoreApplication::sendEvent(label, &hover);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), longText);
    // Qt's tip widget has a private class, so it is looked up by class name among the top-level
    // windows.
    QWidget* tip = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    ASSERT_NE(tip, nullptr);
    const QImage image = tip->grab().toImage();
    // Sampled by the left edge at mid height, to meet the tip's background rather than its text.
    EXPECT_EQ(image.pixel(1, image.height() / 2), qRgb(0x80, 0x80, 0x80))
        << "the tip's own colours";
    // The tip belongs to the application, not to this parent, and could otherwise still be up in a
    // later test.
    QToolTip::hideText();
}

TEST(ShadowLabel, DrawsWhiteTextOverADarkShadowOnTheParentsBackground) {
    QWidget parent;
    QPalette blue = parent.palette();
    blue.setColor(QPalette::Window, QColor(0, 0, 0xc0));
    parent.setPalette(blue);
    // Makes the parent paint its blue, which has to show through between the letters.
    parent.setAutoFillBackground(true);
    parent.resize(300, 60);
    auto* label = new ShadowLabel(&parent);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(21);
    font.setBold(true);
    label->setFont(font);
    label->move(10, 10);
    label->setText(QStringLiteral("Tivano Marcações"));

    // Grabs the parent's area under the label, so the picture holds the parent's background with
    // the label drawn over it.
    const QImage image = parent.grab(label->geometry()).toImage();
    bool white = false;
    bool shadow = false;
    bool background = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            white |= c == qRgb(255, 255, 255);
            // All three channels must be dark: the background's blue of 0xc0 keeps it from passing
            // as shadow.
            shadow |= qRed(c) < 0x40 && qGreen(c) < 0x40 && qBlue(c) < 0x40;
            background |= c == qRgb(0, 0, 0xc0);
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(shadow);
    EXPECT_TRUE(background) << "the label must not paint its own background";
}

TEST(SimplePanel, RaisedBevelIsLightTopLeftAndDarkBottomRight) {
    SimplePanel panel(SimplePanel::Bevel::Raised);
    panel.resize(38, 38);
    const QImage image = panel.grab().toImage();
    // Inside the one-pixel flat outer line.
    const int inner = SimplePanel::kOuterWidth;
    // The last column and row are 37, so this mirrors the inner offset on the opposite side. The
    // samples at 18 lie midway along each edge, away from the corners where light and dark meet.
    const int far = 37 - SimplePanel::kOuterWidth;
    EXPECT_GT(qGray(image.pixel(inner, 18)), qGray(image.pixel(far, 18)));
    EXPECT_GT(qGray(image.pixel(18, inner)), qGray(image.pixel(18, far)));
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
}

TEST(ImageBox, ReportsEveryPressWithButtonModifiersAndPosition) {
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        QPoint pos;
    };
    // The positions include (31, 0) and (0, 31), the outermost pixels of a 32 by 32 box.
    const Case cases[] = {
        {Qt::LeftButton, Qt::NoModifier, {1, 2}},
        {Qt::LeftButton, Qt::ControlModifier, {16, 16}},
        {Qt::RightButton, Qt::ShiftModifier | Qt::AltModifier, {31, 0}},
        {Qt::MiddleButton, Qt::ControlModifier, {0, 31}},
    };
    ImageBox box;
    box.resize(32, 32);
    QSignalSpy spy(&box, &ImageBox::mouseDown);
    for (const Case& c : cases) {
        // Without this the count of 1 would hold for the first case alone.
        spy.clear();
        QTest::mousePress(&box, c.button, c.modifiers, c.pos);
        QTest::mouseRelease(&box, c.button, c.modifiers, c.pos);
        // Counted after the release, so a signal sent on release would fail too.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].value<Qt::MouseButton>(), c.button);
        EXPECT_EQ(spy[0][1].value<Qt::KeyboardModifiers>(), c.modifiers);
        EXPECT_EQ(spy[0][2].toPoint(), c.pos);
    }
}

TEST(ImageBox, ADoubleClicksSecondPressIsReportedToo) {
    ImageBox box;
    box.resize(32, 32);
    QSignalSpy spy(&box, &ImageBox::mouseDown);
    // Qt delivers the second press of a double click as this event type instead of a plain press.
    // Sent alone, it is the only possible source of the one signal.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(4, 5), QPointF(4, 5),
                            Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&box, &doubleClick);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].value<Qt::KeyboardModifiers>(), Qt::KeyboardModifiers(Qt::ControlModifier));
    EXPECT_EQ(spy[0][2].toPoint(), QPoint(4, 5));
}

// Colours include alpha, so a fully transparent picture counts as one colour, while a shape on a
// transparent ground doesn't. An empty image gives true without reading a pixel.
bool IsOneColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

TEST(ProgramIcon, IsDrawnAtEverySizeWithAPicture) {
    for (int size : {16, 24, 32, 48, 64}) {
        const QPixmap pixmap = ProgramIconPixmap(size);
        // A null pixmap ends the test here, before its size and pixels are examined.
        ASSERT_FALSE(pixmap.isNull()) << size;
        EXPECT_EQ(pixmap.size(), QSize(size, size));
        EXPECT_FALSE(IsOneColour(pixmap.toImage())) << size;
        EXPECT_TRUE(pixmap.hasAlphaChannel()) << size;
    }
    // The icon must offer each listed size itself, not leave it to scaling; further sizes are
    // allowed.
    const QList<QSize> sizes = ProgramIcon().availableSizes();
    for (int size : {16, 24, 32, 48, 64})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

} // namespace
} // namespace tivano::ui
