// What the operator finds on arriving after a failure: the window that comes
// back shows the failure again until the next tick; the tray icon's tip
// says what happened last, when, and in which folder; whether the window is
// on view decides whether a notification is raised.

#include "control/controlfixture.h"
#include "desktop/dcMinTray.h"
#include "desktop/onview.h"
#include "ui/errorreport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tivano::test {
namespace {

class Arrival : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        w().show();
    }
    // Into the tray or, without one (as here), minimized.
    void SendAway() {
        w().btminClick();
        ASSERT_FALSE(desktop::IsOnView(desktop::ViewOf(w())));
    }
    bool LabelShows(const QString& text) {
        return w().tentativa->isVisible() && w().tentativa->text() == text;
    }
};

TEST_F(Arrival, TheFailureIsShownAgainUntilTheNextTick) {
    Settings("INICIO=09:00\r\nDATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n");
    w().processarClick();
    ASSERT_TRUE(LabelShows("Erro: Invalid filename"));
    w().ttTimer(); // not the start minute: the outcome goes, as a minute after a run
    ASSERT_TRUE(w().tentativa->isHidden());

    SendAway();
    w().dc->Restore();
    EXPECT_TRUE(desktop::IsOnView(desktop::ViewOf(w())));
    EXPECT_TRUE(LabelShows("Erro: Invalid filename")) << Outcome().toStdString();
    w().ttTimer();
    EXPECT_TRUE(w().tentativa->isHidden()) << "the next tick hides it, as it hides any outcome";

    // Shown again each time the window comes back while the failure stands.
    SendAway();
    w().dc->Restore();
    EXPECT_TRUE(LabelShows("Erro: Invalid filename"));
    w().ttTimer();

    // A run that completes ends it: the window comes back with no outcome.
    Settings("INICIO=09:00\r\nDATA=30/11/2026\r\n");
    w().processarClick();
    ASSERT_TRUE(LabelShows("Exportação concluida!"));
    w().ttTimer();
    SendAway();
    w().dc->Restore();
    EXPECT_TRUE(w().tentativa->isHidden());
}

TEST_F(Arrival, ARunWithNothingToDoLeavesTheFailureStanding) {
    Settings("INICIO=09:00\r\nDATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n");
    w().processarClick();
    Settings("INICIO=09:00\r\nDATA=14/12/2026\r\n"); // yesterday: nothing to do
    w().processarClick();
    ASSERT_TRUE(LabelShows("Ultima data maior que o dia de ontem!"));
    w().ttTimer();
    SendAway();
    w().dc->Restore();
    EXPECT_TRUE(LabelShows("Erro: Invalid filename"))
        << "the last run that did anything failed: " << Outcome().toStdString();
}

// An exception report while the window is away opens no box then: the box
// opens when the window comes back, belongs to the window, and takes the
// focus, so that the window does not look frozen under it.
TEST_F(Arrival, ABoxHeldWhileAwayOpensOnTheWindowsReturnWithTheFocus) {
    desktop::SetApplicationMainForm(&w());
    SendAway();
    ui::Guarded([] { throw std::runtime_error("Disco cheio"); });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box opened while away";
    EXPECT_TRUE(ui::ExceptionReportHeld());

    w().dc->Restore();
    QMessageBox* box = nullptr;
    const bool focused = QTest::qWaitFor(
        [&box] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr && QApplication::activeWindow() == box;
        },
        5000);
    QWidget* parent = box ? box->parentWidget() : nullptr;
    const QString text = box ? box->text() : QString();
    if (box)
        box->button(QMessageBox::Ok)->click();
    desktop::SetApplicationMainForm(nullptr);
    ASSERT_NE(box, nullptr) << "no box on the window's return";
    EXPECT_EQ(parent, &w());
    EXPECT_EQ(text, QStringLiteral("Disco cheio."));
    EXPECT_TRUE(focused) << "the focus is on "
                         << (QApplication::activeWindow()
                                 ? QApplication::activeWindow()->objectName().toStdString()
                                 : "nothing");
}

TEST(TrayDetails, TheLastOutcomeItsTimeAndTheFolder) {
    const QString folder = QStringLiteral("/home/op/TivanoMarcacoes");
    EXPECT_EQ(TrayDetails(std::nullopt, folder), QStringLiteral("Pasta: /home/op/TivanoMarcacoes"));
    const ShownOutcome failed{QStringLiteral("Erro: Invalid filename"),
                              QDateTime(QDate(2026, 12, 16), QTime(7, 30, 1))};
    EXPECT_EQ(TrayDetails(failed, folder),
              QStringLiteral("2026-12-16 07:30:01 Erro: Invalid filename\n"
                             "Pasta: /home/op/TivanoMarcacoes"));
}

TEST(OnView, OnlyAShownMappedWindowOnTheCurrentWorkspace) {
    struct Case {
        const char* name;
        desktop::WindowView view;
        bool onView;
    };
    const Case cases[] = {
        {"shown, no workspaces", {true, false, true, {}, {}}, true},
        {"hidden in the tray", {false, false, false, {}, {}}, false},
        {"minimized", {true, true, false, {}, {}}, false},
        {"unmapped by the window manager", {true, false, false, {}, {}}, false},
        {"on the current workspace", {true, false, true, 1u, 1u}, true},
        {"on another workspace, still mapped", {true, false, true, 2u, 1u}, false},
        {"on every workspace", {true, false, true, desktop::kAllDesktops, 3u}, true},
        {"no current workspace known", {true, false, true, 2u, {}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desktop::IsOnView(c.view), c.onView);
    }
}

} // namespace
} // namespace tivano::test
