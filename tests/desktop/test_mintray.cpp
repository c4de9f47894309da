// The tray minimizer with a fake notification area: when it binds, going to
// the tray and back, the icon's tip and the end of the window.

#include "desktop/dcMinTray.h"
#include "support/faketrayicon.h"
#include "support/mintrayprobe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace tivano::desktop {
namespace {

using test::FakeTrayIcon;
using Op = FakeTrayIcon::Op;

// The fake's call log grows for the whole life of one tray, so a count of 0 means the operation
// was not asked for since Build() made that tray.
int CountOf(const FakeTrayIcon& tray, Op op) {
    int count = 0;
    for (const FakeTrayIcon::Call& call : tray.calls())
        count += call.op == op ? 1 : 0;
    return count;
}

// The main window with its minimizer loaded, shown at a known place.
class MinTray : public testing::Test {
protected:
    MinTray() { Build(); }
    // The main form is global to the program and outlives a test. This body runs before the
    // members are destroyed, so the global is cleared while the window still exists.
    ~MinTray() override { SetApplicationMainForm(nullptr); }

    // A new window, tray and minimizer, each case of a table its own.
    void Build() {
        // A minimizer does not bind while another window is the main form, so the global is
        // cleared before a new window is made.
        SetApplicationMainForm(nullptr);
        form.reset();
        tray = std::make_shared<FakeTrayIcon>();
        form = std::make_unique<QWidget>();
        form->setWindowTitle(QStringLiteral("Caption"));
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        form->setWindowIcon(QIcon(pixmap));
        form->resize(300, 150);
        form->move(120, 90);
        // The window is handed in as the owner and the fixture itself does not delete the
        // minimizer, so take the pointer as dead once the window is reset. The tray is shared: a
        // test can still read its log after the window is gone.
        dc = new TDCMinTray(form.get(), tray);
        dc->SetHint(QStringLiteral("Tivano Marc"));
        // Binding is settled by this call, which is why it comes before the window is shown and
        // before a test minimizes it.
        dc->Loaded();
        form->show();
    }

    // Build() replaces this first tray before a test sees it. Members are destroyed in reverse
    // order, so the window goes while the fixture still holds the tray.
    std::shared_ptr<FakeTrayIcon> tray = std::make_shared<FakeTrayIcon>();
    std::unique_ptr<QWidget> form;
    TDCMinTray* dc = nullptr;
};

TEST(MinTrayBinding, BindsOnlyToTheMainForm) {
    struct Case {
        const char* name;
        bool childOwner;
        bool noOwner;
        // This wins over ownerIsMainForm when the main form is picked. With both false no main
        // form is set, and a top-level owner then binds. In the same way noOwner wins over
        // childOwner.
        bool anotherMainForm;
        bool ownerIsMainForm;
        bool binds;
    };
    const Case cases[] = {
        {"no owner", false, true, false, false, false},
        {"a control", true, false, false, false, false},
        {"another form is the main one", false, false, true, false, false},
        {"the main form", false, false, false, true, true},
        {"no main form yet", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        QWidget other;
        auto* control = new QWidget(&form);
        SetApplicationMainForm(c.anotherMainForm ? &other : c.ownerIsMainForm ? &form : nullptr);
        auto tray = std::make_shared<FakeTrayIcon>();
        QObject* owner = c.noOwner ? nullptr : c.childOwner ? control : &form;
        // Declared after the window, so it is destroyed before it, and the window does not come to
        // delete an object that lives on the stack.
        TDCMinTray dc(owner, tray);
        dc.Loaded();
        EXPECT_EQ(TDCMinTrayProbe::Hooked(dc), c.binds);
        EXPECT_EQ(TDCMinTrayProbe::Form(dc), c.binds ? &form : nullptr);

        // Only a bound minimizer takes the window system's minimize.
        form.show();
        form.setWindowState(Qt::WindowMinimized);
        EXPECT_EQ(tray->visible(), c.binds);
        // Qt still calls a minimized window visible, so this tells a window hidden behind the icon
        // from one minimized in the ordinary way.
        EXPECT_EQ(form.isVisible(), !c.binds);
        SetApplicationMainForm(nullptr);
    }
}

TEST_F(MinTray, MinimizeToTrayHidesTheWindowBehindTheIcon) {
    dc->MinimizeToTray();
    EXPECT_TRUE(form->isHidden());
    EXPECT_FALSE(form->isMinimized()) << "hidden, not iconified";
    EXPECT_TRUE(dc->InTray());
    EXPECT_TRUE(tray->visible());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Tivano Marc"));
    // QIcon has no equality operator. Copies of one icon share their cache key, so equal keys mean
    // that the tray was given the window's own icon.
    EXPECT_EQ(tray->icon().cacheKey(), form->windowIcon().cacheKey());
    EXPECT_EQ(TDCMinTrayProbe::IconData(*dc).uID, 1);
}

TEST_F(MinTray, TwiceIsStillOneIcon) {
    dc->MinimizeToTray();
    dc->MinimizeToTray();
    EXPECT_TRUE(dc->InTray());
    EXPECT_TRUE(tray->visible());
    // Two requests are undone by one removal: the minimizer keeps a state here, not a count of
    // requests.
    dc->RemoveTrayIcon();
    EXPECT_FALSE(tray->visible()) << "no second icon is left behind";
    EXPECT_FALSE(dc->InTray());
}

TEST_F(MinTray, TipIsTheHintOrTheCaptionCutTo127) {
    // 200 characters, of which the first 127 are the 120 a's and 7 of the b's. The change of
    // letter shows that the cut keeps the beginning and drops the end.
    const QString longHint = QString(120, QLatin1Char('a')) + QString(80, QLatin1Char('b'));
    struct Case {
        const char* name;
        QString hint;
        QString tip;
    };
    for (const Case& c :
         {Case{"hint", QStringLiteral("Tivano Marc"), QStringLiteral("Tivano Marc")},
          Case{"empty hint", QString(), QStringLiteral("Caption")},
          Case{"long hint", longHint, longHint.left(127)}}) {
        SCOPED_TRACE(c.name);
        dc->SetHint(c.hint);
        // Called again for each case without removing the icon: every call takes the tip afresh,
        // from the hint or, when that is empty, from the window's title.
        dc->AddTrayIcon();
        EXPECT_EQ(tray->toolTip(), c.tip);
        EXPECT_EQ(TDCMinTrayProbe::IconData(*dc).szTip, c.tip);
    }
}

TEST_F(MinTray, NewHintReachesTheShownIconAtOnce) {
    dc->MinimizeToTray();
    const QString longHint(200, QLatin1Char('x'));
    struct Case {
        const char* name;
        QString hint;
        QString tip;
    };
    // Each hint differs from the one before it, the first from the fixture's; an unchanged hint
    // would send nothing to the tray. An empty hint gives an empty tip here, where AddTrayIcon()
    // falls back to the caption.
    for (const Case& c :
         {Case{"new text", QStringLiteral("Outro"), QStringLiteral("Outro")},
          Case{"long text", longHint, longHint.left(127)}, Case{"empty", QString(), QString()}}) {
        SCOPED_TRACE(c.name);
        dc->SetHint(c.hint);
        ASSERT_FALSE(tray->calls().empty());
        EXPECT_EQ(tray->calls().back().op, Op::SetToolTip);
        EXPECT_EQ(tray->toolTip(), c.tip);
    }
    // The record holds the tip the icon was added with; later hints go to the tray alone.
    EXPECT_EQ(TDCMinTrayProbe::IconData(*dc).szTip, QStringLiteral("Tivano Marc"))
        << "the record stays";
}

TEST_F(MinTray, SameHintOrNoIconAsksNothingOfTheTray) {
    dc->SetHint(QStringLiteral("Outro"));
    EXPECT_TRUE(tray->calls().empty()) << "no icon yet";
    dc->MinimizeToTray();
    // Minimizing logs calls of its own, so the size is compared before and after instead of
    // expecting an empty log.
    const std::size_t calls = tray->calls().size();
    dc->SetHint(QStringLiteral("Outro"));
    EXPECT_EQ(tray->calls().size(), calls);
}

TEST_F(MinTray, AskingThroughTheIconBringsTheWindowBackWhereItWas) {
    const QPoint place = form->pos();
    dc->MinimizeToTray();
    // Moved while hidden, so the window's current position is no longer the right answer. The
    // check on the position passes only if the place was remembered when the window went into the
    // tray.
    form->move(place + QPoint(40, 40)); // as a window manager might place it
    tray->askRestore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), place);
    EXPECT_EQ(form->size(), QSize(300, 150));
    EXPECT_FALSE(tray->visible());
    EXPECT_FALSE(dc->InTray());
}

// Moved near the screen's edge, or left there when the screen became
// smaller: brought back whole, by the icon or by Restore(), and the window
// hears that it came back.
TEST_F(MinTray, BroughtBackInsideTheScreenAndSaysSo) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QSignalSpy back(dc, &TDCMinTray::BroughtBack);
    struct Case {
        const char* name;
        QPoint place;
        bool byTheIcon;
    };
    const Case cases[] = {
        {"past the right edge, the icon", area.topRight() + QPoint(-100, 200), true},
        {"past the bottom right, Restore()", area.bottomRight() - QPoint(10, 10), false},
        {"above and left of the screen", area.topLeft() - QPoint(50, 80), false},
        {"inside", area.topLeft() + QPoint(30, 40), true},
    };
    // The spy gathers signals over all the cases, so the expected total grows by one each time:
    // one signal for each return, whether by the icon or by Restore().
    int comings = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->move(c.place);
        dc->MinimizeToTray();
        c.byTheIcon ? tray->askRestore() : dc->Restore();
        EXPECT_EQ(back.count(), ++comings);
        EXPECT_TRUE(area.contains(form->frameGeometry()))
            << form->frameGeometry().x() << "," << form->frameGeometry().y();
        const QSize outer = form->frameGeometry().size();
        // QRect::right() is left + width - 1, hence the + 1. In an area 1280 wide from 0, a window
        // placed at x = 1179 with an outer width of 300 would end at 1479, and is moved to 1280 -
        // 300 = 980. The outer size counts because pos() includes the frame. std::clamp needs its
        // low bound not above the high one, so the screen must be at least as large as the window.
        const QPoint inside(
            std::clamp(c.place.x(), area.left(), area.right() + 1 - outer.width()),
            std::clamp(c.place.y(), area.top(), area.bottom() + 1 - outer.height()));
        EXPECT_EQ(form->pos(), inside) << "moved in as little as needed";
    }
}

TEST_F(MinTray, TheTipsBodyReachesTheIcon) {
    dc->SetDetails(QStringLiteral("Pasta: /x"));
    EXPECT_EQ(tray->details(), QStringLiteral("Pasta: /x"));
    dc->MinimizeToTray();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Tivano Marc")) << "the hint stays the tip";
}

TEST(XEmbedIcon, OnlyTheLeftDoubleClickAsksForTheWindow) {
    EXPECT_TRUE(RestoresWindow(QSystemTrayIcon::DoubleClick));
    // Together with DoubleClick these are the five reasons Qt defines, so a single click, which Qt
    // reports as Trigger, is covered too.
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                              QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
        SCOPED_TRACE(reason);
        EXPECT_FALSE(RestoresWindow(reason));
    }
}

TEST_F(MinTray, WindowSystemMinimizeGoesToTheTray) {
    // The minimizer is not called here: it has to notice the change of state by itself. The checks
    // follow without running the event loop, so the window must be hidden before this call
    // returns.
    form->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(tray->visible());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Tivano Marc"));

    tray->askRestore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized()) << "comes back as a normal window";
}

TEST_F(MinTray, WithoutANotificationAreaTheWindowIsMinimizedAsUsual) {
    tray->setAvailable(false);
    dc->MinimizeToTray();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    // Setting a state the window already has changes nothing, so it is made normal first. The next
    // line is then a real minimize, this time by the window's state and not by MinimizeToTray().
    form->showNormal();
    form->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_EQ(CountOf(*tray, Op::Show), 0);
    EXPECT_FALSE(dc->InTray());
}

// Autostarted before the panel: minimized the ordinary way, then into the
// tray by itself once a host comes, and back to a minimized window when the
// host goes while the window is hidden.
TEST_F(MinTray, TheWindowFollowsTheTrayHostComingAndGoing) {
    tray->setAvailable(false);
    dc->MinimizeToTray();
    ASSERT_TRUE(form->isMinimized());
    ASSERT_FALSE(tray->visible());

    tray->setAvailable(true);
    EXPECT_TRUE(form->isHidden());
    EXPECT_TRUE(dc->InTray());
    EXPECT_TRUE(tray->visible());

    tray->setAvailable(false);
    EXPECT_TRUE(form->isVisible());
    // The window is visible again at once, but its minimized state may need the event loop to run,
    // so this waits up to five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }, 5000))
        << "given back as an ordinary minimized window";
    EXPECT_FALSE(dc->InTray());
    EXPECT_FALSE(tray->visible());

    // The wish to be in the tray outlives the host: nothing asks for it again between the host's
    // going and its return.
    tray->setAvailable(true);
    EXPECT_TRUE(form->isHidden()) << "into the tray again when a host returns";
    EXPECT_TRUE(dc->InTray());
    tray->askRestore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

// A compositor that does not minimize (sway, on Wayland or XWayland) leaves
// the window on screen, and its state says so: sent to the tray while there
// was none, it goes there when a host comes, unless the operator came back
// to it meanwhile.
TEST_F(MinTray, AWindowLeftOnScreenGoesIntoTheTrayWhenAHostComes) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool intoTheTray;
    };
    // Reads the fixture's window when it is called, not when it is made, because Build() replaces
    // the window for every case after this table is written.
    const auto activation = [this](QEvent::Type type) {
        QEvent event(type);
        QApplication::sendEvent(form.get(), &event);
    };
    const Case cases[] = {
        {"left alone", [] {}, true},
        {"its first activation, late", [&] { activation(QEvent::WindowActivate); }, true},
        {"left and activated again",
         [&] {
             activation(QEvent::WindowDeactivate);
             activation(QEvent::WindowActivate);
         },
         false},
        {"brought back by the program", [this] { dc->Restore(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        tray->setAvailable(false);
        dc->MinimizeToTray();
        // Clears the minimized state, so the minimizer cannot go by the window's state when the
        // host comes; it has to remember that the tray was asked for.
        form->setWindowState(Qt::WindowNoState); // as the compositor answers
        ASSERT_TRUE(form->isVisible());
        ASSERT_FALSE(form->isMinimized());
        c.meanwhile();
        tray->setAvailable(true);
        EXPECT_EQ(dc->InTray(), c.intoTheTray);
        EXPECT_EQ(form->isHidden(), c.intoTheTray);
        EXPECT_EQ(tray->visible(), c.intoTheTray);
    }
}

// A host that shows the icon while the window is shown (Xfce's panel shows
// an item that asks to be hidden): a click leaves the window where it is.
TEST_F(MinTray, TheIconAskedForWhileTheWindowIsShownLeavesItWhereItIs) {
    QSignalSpy back(dc, &TDCMinTray::BroughtBack);
    dc->MinimizeToTray();
    tray->askRestore();
    // Moved after the first return, so a second request that put the window back at its remembered
    // place would show.
    const QPoint moved = form->pos() + QPoint(30, 20);
    form->move(moved);
    tray->askRestore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), moved);
    EXPECT_FALSE(dc->InTray());
    // The second request moves nothing but is still announced.
    EXPECT_EQ(back.count(), 2);
}

// The counterpart of a window waiting for a host: MinimizeToTray() was not called, so a host's
// arrival alone must not hide it.
TEST_F(MinTray, AHostComingLeavesAShownWindowAlone) {
    tray->setAvailable(false);
    tray->setAvailable(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(dc->InTray());
    EXPECT_FALSE(tray->visible());
}

TEST_F(MinTray, TheFailedStateShowsTheAttentionIconUntilItEnds) {
    QPixmap red(16, 16);
    red.fill(Qt::darkRed);
    const QIcon failed(red);
    dc->SetAttentionIcon(failed);
    // Set before there is an icon: the tray hears of the state at once, and the icon is chosen
    // when the window goes into the tray.
    dc->SetNeedsAttention(true);
    EXPECT_TRUE(tray->attention());
    dc->MinimizeToTray();
    EXPECT_EQ(tray->icon().cacheKey(), failed.cacheKey());

    dc->SetNeedsAttention(false);
    EXPECT_FALSE(tray->attention());
    EXPECT_EQ(tray->icon().cacheKey(), form->windowIcon().cacheKey()) << "shown icon updated";
}

TEST_F(MinTray, RestoreBringsTheWindowBackFromEitherKindOfHiding) {
    dc->MinimizeToTray();
    dc->Restore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(dc->InTray());

    // The second kind: with no host the window is minimized but not hidden, and Restore() has to
    // clear that state instead.
    tray->setAvailable(false);
    dc->MinimizeToTray();
    ASSERT_TRUE(form->isMinimized());
    dc->Restore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(MinTray, MessagesGoBesideTheIconOnlyWhileInTheTray) {
    dc->ShowMessage(QStringLiteral("Tivano Export"), QStringLiteral("Erro: x"));
    EXPECT_EQ(CountOf(*tray, Op::Message), 0);
    dc->MinimizeToTray();
    dc->ShowMessage(QStringLiteral("Tivano Export"), QStringLiteral("Erro: x"));
    // One message in the whole log: the earlier one was dropped, not kept back until the icon
    // came.
    ASSERT_EQ(CountOf(*tray, Op::Message), 1);
    EXPECT_EQ(tray->calls().back().tip, QStringLiteral("Tivano Export\nErro: x"));
}

TEST_F(MinTray, NativeWindowGoingAwayRemovesTheIconAndUnhooks) {
    dc->MinimizeToTray();
    // Sent by hand, so the native window is not really destroyed and the same widget can be shown
    // and minimized again below.
    QPlatformSurfaceEvent event(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
    QApplication::sendEvent(form.get(), &event);
    EXPECT_FALSE(tray->visible());
    EXPECT_FALSE(dc->InTray());
    EXPECT_FALSE(TDCMinTrayProbe::Hooked(*dc));

    form->show();
    form->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(tray->visible()) << "no longer watching the window";
}

TEST_F(MinTray, DestroyingTheWindowRemovesTheIcon) {
    dc->MinimizeToTray();
    form.reset();
    EXPECT_FALSE(tray->visible());
    // There is no check after this: the test is that the request does not reach the minimizer of a
    // window that is gone.
    tray->askRestore(); // nobody listens any more
}

} // namespace
} // namespace tivano::desktop
