/*
 * Checks the export window Tmain from the outside: its layout, stacking, focus order, timers,
 * settings lifetime and keyboard handling. WindowTest gives each of its tests a freshly built
 * window that has not been shown yet, so a test calls show() itself when it needs what showing
 * sets off. The kControls table holds the expected layout and serves both the property test and
 * the stacking test. Two globals outside the window are watched as well: ini, which must exist
 * after construction and be null after closing or destruction, and forced, which the first show
 * clears. The DateFieldFilter tests need no window, because they call the free functions
 * IsLeavingField and FieldKey directly.
 */
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/inifile.h"
#include "support/testsupport.h"
#include "support/workingfolder.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

namespace tivano {
namespace {

// A window built in an empty working folder.
class WindowTest : public ::testing::Test {
protected:
    // The window is built in the constructor body, after the member folder_ is ready, because
    // building it already creates the settings object.
    WindowTest() { window_ = std::make_unique<Tmain>(); }

    Tmain& w() { return *window_; }

    // Declared before window_ on purpose: members are destroyed in reverse order, so the window
    // goes first and the folder outlives it. dir_ refers into folder_ and must stay below it.
    test::WorkingFolder folder_{test::WorkingFolder::Settings::Window};
    const test::TempDir& dir_ = folder_.dir;
    std::unique_ptr<Tmain> window_;
};

// Reads the caption through whichever class the widget has, since QWidget has no common text
// accessor. A widget that is none of the three, such as a panel or the band, gives an empty
// string, which matches the "" in its row.
QString TextOf(const QWidget* widget) {
    if (auto* label = qobject_cast<const ui::ShadowLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return {};
}

// One expected control. The coordinates in pos are relative to the widget named in parent, so
// btclose at {47, 0} is measured inside LMDSimplePanel1, not from the window's corner.
struct ControlRow {
    const char* name;
    const char* className;
    const char* parent;
    QPoint pos;
    // A row written with {} holds a default QSize of -1 by -1, which isEmpty() reports as empty,
    // so the size check is skipped for it.
    QSize size; // empty for labels: they size themselves
    const char* text;
    const char* family;
    // Compared with QFont::pixelSize(), which returns -1 for a font sized in points, so a control
    // whose font is set in points fails its row.
    int pixelSize;
    bool bold;
    // The state the control would have once the window is shown, not whether it is on the screen
    // during the test.
    bool shown;
};

// The window's controls, in the order they are created.
const ControlRow kControls[] = {
    {"LMDFill1", "tivano::ui::FillBand", "main", {0, 0}, {491, 49}, "", "Tahoma", 11, false, true},
    {"LMDSimpleLabel1",
     "tivano::ui::ShadowLabel",
     "main",
     {50, 17},
     {},
     "Tivano Marcações",
     "Tahoma",
     21,
     true,
     true},
    {"lbcurrentmode",
     "tivano::ui::ShadowLabel",
     "main",
     {24, 61},
     {},
     "Exportação em curso, aguarde...",
     "Tahoma",
     16,
     true,
     false},
    {"tentativa",
     "tivano::ui::ShadowLabel",
     "main",
     {24, 98},
     {},
     "Ultima tentativa deu erro!",
     "Tahoma",
     16,
     true,
     false},
    {"fileversion",
     "tivano::ui::ShadowLabel",
     "main",
     {8, 184},
     {},
     TIVANO_EXPECTED_CAPTION,
     "Tahoma",
     13,
     true,
     true},
    {"lbdataforce",
     "tivano::ui::ShadowLabel",
     "main",
     {264, 136},
     {},
     "Exportar dia:",
     "Tahoma",
     16,
     true,
     false},
    {"LMDSimpleLabel2",
     "tivano::ui::ShadowLabel",
     "main",
     {8, 166},
     {},
     "Calvetra Software",
     "Tahoma",
     13,
     true,
     true},
    {"LMDSimplePanel1",
     "tivano::ui::SimplePanel",
     "main",
     {387, 15},
     {96, 25},
     "",
     "Tahoma",
     11,
     false,
     true},
    {"btmin",
     "QToolButton",
     "LMDSimplePanel1",
     {-2, 0},
     {49, 25},
     "_",
     "Arial Black",
     13,
     true,
     true},
    {"btclose",
     "QToolButton",
     "LMDSimplePanel1",
     {47, 0},
     {50, 25},
     "X",
     "Arial Black",
     13,
     true,
     true},
    {"btstop",
     "QPushButton",
     "main",
     {280, 170},
     {97, 33},
     "Interromper...",
     "Tahoma",
     11,
     false,
     false},
    {"processar",
     "QPushButton",
     "main",
     {384, 170},
     {97, 33},
     "Processar já",
     "Tahoma",
     11,
     false,
     true},
    {"LMDSimplePanel2",
     "tivano::ui::SimplePanel",
     "main",
     {4, 9},
     {38, 38},
     "",
     "Tahoma",
     11,
     false,
     true},
    {"Image1",
     "tivano::ui::ImageBox",
     "LMDSimplePanel2",
     {3, 3},
     {32, 32},
     "",
     "Tahoma",
     11,
     false,
     true},
    {"dataforce", "QLineEdit", "main", {387, 136}, {94, 21}, "", "Tahoma", 11, false, false},
};

TEST_F(WindowTest, ControlsAreLaidOutAsDesigned) {
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // findChild searches the whole tree, so controls nested in a panel are found too. That is
        // why the parent is checked separately below.
        auto* control = w().findChild<QWidget*>(QLatin1String(row.name));
        // A fatal assertion, because the lines below dereference the pointer. One missing control
        // therefore ends the test and the later rows go unchecked.
        ASSERT_NE(control, nullptr);
        // Compares the exact class name, so a control replaced by a subclass with its own Q_OBJECT
        // fails even if it behaves the same.
        EXPECT_STREQ(control->metaObject()->className(), row.className);
        ASSERT_NE(control->parentWidget(), nullptr);
        EXPECT_EQ(control->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(control->pos(), row.pos);
        if (!row.size.isEmpty()) {
            EXPECT_EQ(control->size(), row.size);
        }
        EXPECT_EQ(TextOf(control).toStdString(), row.text);
        EXPECT_EQ(control->font().family().toStdString(), row.family);
        EXPECT_EQ(control->font().pixelSize(), row.pixelSize);
        EXPECT_EQ(control->font().bold(), row.bold);
        // The window has not been shown here, so isVisible() would be false for every control.
        // isVisibleTo() ignores the window's own state and tells only whether the control was
        // hidden explicitly.
        EXPECT_EQ(control->isVisibleTo(&w()), row.shown);
    }
}

// Qt keeps child widgets in stacking order, the last on top, and raise() or lower() moves them
// within that list. Comparing the list with the table therefore catches both a changed creation
// order and a later restacking. children() holds direct children only, so the rows inside panels
// are left out: of the 15 rows, btmin, btclose and Image1 drop out and 12 remain.
TEST_F(WindowTest, ControlsAreCreatedInOrderSoTheLaterOnesLieOnTop) {
    std::vector<std::string> expected;
    for (const ControlRow& row : kControls)
        if (std::string(row.parent) == "main")
            expected.push_back(row.name);
    std::vector<std::string> created;
    for (const QObject* child : w().children())
        if (child->isWidgetType())
            created.push_back(child->objectName().toStdString());
    EXPECT_EQ(created, expected);
}

TEST_F(WindowTest, MemberPointersNameTheirControls) {
    // Held as QObject pointers because tt and ttmin are timers, not widgets; they are also missing
    // from kControls, so their names are checked only here.
    const std::pair<const QObject*, const char*> members[] = {
        {w().LMDFill1, "LMDFill1"},
        {w().LMDSimpleLabel1, "LMDSimpleLabel1"},
        {w().lbcurrentmode, "lbcurrentmode"},
        {w().tentativa, "tentativa"},
        {w().fileversion, "fileversion"},
        {w().lbdataforce, "lbdataforce"},
        {w().LMDSimpleLabel2, "LMDSimpleLabel2"},
        {w().LMDSimplePanel1, "LMDSimplePanel1"},
        {w().btmin, "btmin"},
        {w().btclose, "btclose"},
        {w().btstop, "btstop"},
        {w().processar, "processar"},
        {w().LMDSimplePanel2, "LMDSimplePanel2"},
        {w().Image1, "Image1"},
        {w().dataforce, "dataforce"},
        {w().tt, "tt"},
        {w().ttmin, "ttmin"},
    };
    for (const auto& [member, name] : members) {
        ASSERT_NE(member, nullptr) << name;
        EXPECT_EQ(member->objectName().toStdString(), name);
    }
}

// The 491 x 211 client area of the framed window, shaped: the frame and the
// caption are gone, the client takes the frame's place, less the caption.
QSize ShapedSize(const QWidget& window) {
    // The frame width depends on the style in use, so it is asked for rather than written down.
    // With a width of 4, for example, the expected size is 499 x 219.
    const int frame =
        window.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    return {491 + 2 * frame, 211 + 2 * frame};
}

TEST_F(WindowTest, IsAFixedGrayFramelessWindow) {
    EXPECT_EQ(w().objectName(), QStringLiteral("main"));
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Tivano Export"));
    // Equal minimum, maximum and current sizes are what make the window impossible to resize.
    EXPECT_EQ(w().minimumSize(), ShapedSize(w()));
    EXPECT_EQ(w().maximumSize(), ShapedSize(w()));
    EXPECT_EQ(w().size(), ShapedSize(w()));
    const Qt::WindowFlags flags = w().windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w().autoFillBackground());
    EXPECT_EQ(w().palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(w().font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(w().font().pixelSize(), 11);
}

TEST_F(WindowTest, TitleButtonsKeepTheirHintsWithoutShowingThem) {
    const std::pair<QToolButton*, const char*> buttons[] = {{w().btmin, "Minimizar"},
                                                            {w().btclose, "Fechar"}};
    for (const auto& [button, hint] : buttons) {
        SCOPED_TRACE(hint);
        // The hint text is kept in a dynamic property and the tooltip stays empty, so nothing pops
        // up over the buttons.
        EXPECT_EQ(button->property("hint").toString().toStdString(), hint);
        EXPECT_TRUE(button->toolTip().isEmpty());
        EXPECT_TRUE(button->autoRaise());
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(WindowTest, TabWalksPanelsButtonsAndTheDateFieldInOrder) {
    const std::set<QString> windowed = {"LMDSimplePanel1", "btstop", "processar", "LMDSimplePanel2",
                                        "dataforce"};
    std::vector<std::string> order;
    // The focus chain is a ring that also links widgets which take no focus and hidden ones, so
    // the walk ends on coming back to the window and keeps only the names listed above.
    for (QWidget* next = w().nextInFocusChain(); next != &w(); next = next->nextInFocusChain())
        if (windowed.count(next->objectName()))
            order.push_back(next->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"LMDSimplePanel1", "btstop", "processar",
                                               "LMDSimplePanel2", "dataforce"}));

    // The panels hold a place in the chain but refuse focus, so Tab passes over them and stops
    // only at the buttons and the date field.
    EXPECT_EQ(w().LMDSimplePanel1->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w().LMDSimplePanel2->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w().btstop->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(w().processar->focusPolicy(), Qt::StrongFocus);
    // Tests the one bit, since policies such as StrongFocus combine TabFocus with others.
    EXPECT_TRUE(w().dataforce->focusPolicy() & Qt::TabFocus);
}

TEST_F(WindowTest, TimersStartWhenTheWindowIsFirstShown) {
    EXPECT_EQ(w().tt->interval(), 1000);
    EXPECT_EQ(w().ttmin->interval(), 200);
    EXPECT_FALSE(w().tt->isSingleShot());
    EXPECT_FALSE(w().ttmin->isSingleShot());
    EXPECT_FALSE(w().tt->isActive());
    EXPECT_FALSE(w().ttmin->isActive());

    // Set beforehand so that a false after show() can only come from the showing itself.
    forced = true;
    w().show();
    EXPECT_FALSE(forced);
    EXPECT_TRUE(w().tt->isActive());
    EXPECT_TRUE(w().ttmin->isActive());
    EXPECT_EQ(w().tt->interval(), 1000);
    EXPECT_EQ(w().ttmin->interval(), 200);
}

TEST_F(WindowTest, CentresOnTheScreenOnTheFirstShowOnly) {
    w().show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = w().frameGeometry().center() - screen.center();
    // Leaves room for integer rounding of the two centres: one pixel off in each direction gives a
    // length of 2.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();

    w().move(screen.topLeft());
    w().hide();
    // The first show cleared this flag, so if it is still true after the second show, the
    // first-show work did not run again.
    forced = true;
    w().show();
    EXPECT_EQ(w().pos(), screen.topLeft());
    EXPECT_TRUE(forced) << "FormShow ran again";
}

TEST_F(WindowTest, FormCreateSetsTheVersionAndTheSettingsWithoutTouchingTheFile) {
    EXPECT_EQ(w().fileversion->text().toStdString(), TIVANO_EXPECTED_CAPTION);
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->fileName(), kSettingsFileName);
    // Creating the settings object must not write anything; the folder stays without entries until
    // something is saved.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(WindowTest, ClosingFreesTheSettings) {
    w().show();
    ASSERT_NE(ini, nullptr);
    // The window object itself survives close(), since window_ owns it, so w() can still be used
    // afterwards.
    EXPECT_TRUE(w().close());
    EXPECT_EQ(ini, nullptr);
    EXPECT_FALSE(w().isVisible());
}

TEST_F(WindowTest, TheCloseButtonClosesTheWindow) {
    w().show();
    QTest::mouseClick(w().btclose, Qt::LeftButton);
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(ini, nullptr);
}

// Covers the path without a close: the destructor alone must also free the settings and null the
// global.
TEST_F(WindowTest, DestroyingTheWindowLeavesNoDanglingSettings) {
    ASSERT_NE(ini, nullptr);
    window_.reset();
    EXPECT_EQ(ini, nullptr);
}

// A long failure is cut with "…" short of the window's edge and read whole
// under the mouse; a short one is drawn whole.
TEST_F(WindowTest, ALongOutcomeIsElidedShortOfTheWindowsEdge) {
    const QPoint left = w().tentativa->pos();
    const int before = w().tentativa->width();
    const QString longText =
        QStringLiteral("Erro: não foi possível ligar à base de dados das marcações do pessoal");
    w().tentativa->setText(longText);
    EXPECT_EQ(w().tentativa->pos(), left);
    EXPECT_GT(w().tentativa->width(), before);
    // right() is the last pixel column inside the label, that is x + width - 1.
    EXPECT_LE(w().tentativa->geometry().right(), w().width() - ui::ShadowLabel::kEdgeMargin);
    EXPECT_TRUE(w().tentativa->shownText().endsWith(QChar(0x2026)))
        << w().tentativa->shownText().toStdString();
    EXPECT_EQ(w().tentativa->toolTip(), longText);
    EXPECT_TRUE(w().testAttribute(Qt::WA_AlwaysShowToolTips))
        << "read whole while the window is not the active one";
    EXPECT_EQ(w().width(), ShapedSize(w()).width());

    // A short text after a long one must also remove the tooltip, or the old failure would still
    // appear under the mouse.
    w().tentativa->setText(QStringLiteral("Erro: Invalid filename"));
    EXPECT_EQ(w().tentativa->shownText(), QStringLiteral("Erro: Invalid filename"));
    EXPECT_TRUE(w().tentativa->toolTip().isEmpty());
}

// The panel keeps its distance from the right edge: 491 - 387 = 104 in the designed layout, so at
// a width of 600 it starts at 496 and still ends 8 pixels short of the edge. The band simply spans
// the full width.
TEST_F(WindowTest, BandAndTitleButtonsFollowTheRightEdge) {
    w().show();
    w().setFixedSize(600, 211);
    EXPECT_EQ(w().LMDFill1->geometry(), QRect(0, 0, 600, 49));
    EXPECT_EQ(w().LMDSimplePanel1->geometry(), QRect(600 - 104, 15, 96, 25));
}

TEST_F(WindowTest, EnterOnAFocusedButtonPressesIt) {
    w().show();
    for (QPushButton* button : {w().processar, w().btstop}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // btstop starts hidden, and a hidden widget cannot take the focus.
        button->show();
        // Only the press is watched here, not the export it would start.
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        // Created after the disconnect, which drops every receiver of the signal and would drop
        // the spy too.
        QSignalSpy clicked(button, &QPushButton::clicked);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
        // The keypad's Enter has a key code of its own, different from Return, so it is tried
        // separately.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicked.count(), 2);
        // An ordinary key must leave the count at 2.
        QTest::keyClick(button, Qt::Key_A);
        EXPECT_EQ(clicked.count(), 2);
    }
}

TEST_F(WindowTest, TypedDigitsReachTheDateField) {
    w().show();
    // The field starts hidden. The digits must pass through whatever key handling the window puts
    // on it and arrive unchanged.
    w().dataforce->show();
    QTest::keyClicks(w().dataforce, QStringLiteral("12"));
    EXPECT_EQ(w().dataforce->text(), QStringLiteral("12"));
}

// Switching to another window or opening a popup takes the focus only for a while, so those two
// reasons do not count as leaving the field.
TEST(DateFieldFilter, OnlyAFocusChangeOfTheOperatorsLeavesTheField) {
    const std::pair<Qt::FocusReason, bool> cases[] = {
        {Qt::TabFocusReason, true},    {Qt::BacktabFocusReason, true},
        {Qt::MouseFocusReason, true},  {Qt::ShortcutFocusReason, true},
        {Qt::OtherFocusReason, true},  {Qt::ActiveWindowFocusReason, false},
        {Qt::PopupFocusReason, false},
    };
    for (const auto& [reason, leaving] : cases)
        EXPECT_EQ(IsLeavingField(reason), leaving) << "reason " << reason;
}

TEST(DateFieldFilter, HandsTheTypedCharacterAndEnterAsThirteen) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<QChar> expected;
    };
    // The third row shows that Enter is recognised by its key code, as its text is empty and 13 is
    // still expected. Other keys give the character they type, Backspace included as 8, and keys
    // without text, such as Shift and Left, give nullopt.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), QChar(13)},
        {Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), QChar(13)},
        {Qt::Key_Enter, Qt::KeypadModifier, QString(), QChar(13)},
        {Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), QChar(u'1')},
        {Qt::Key_Slash, Qt::NoModifier, QStringLiteral("/"), QChar(u'/')},
        {Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"), QChar(8)},
        {Qt::Key_Shift, Qt::ShiftModifier, QString(), std::nullopt},
        {Qt::Key_Left, Qt::NoModifier, QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(FieldKey(event), c.expected) << "key " << c.key;
    }
}

} // namespace
} // namespace tivano
