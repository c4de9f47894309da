#pragma once
// The program's one window, `main`: its controls, its timers and its
// handlers. The layout and the lifecycle live in _main.cpp; the scheduler's
// and the date field's handlers in mainschedule.cpp, which hands them to the
// controller (src/control/exportcontroller.h); what an outcome does besides
// its label in mainoutcome.cpp; going to the tray in mainminimize.cpp.

#include "control/exportcontroller.h"
#include "control/journal.h"
#include "control/tickview.h"
#include "platform/atomicfile.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace tivano {

class IniFile;

namespace ui {
class FillBand;
class ShadowLabel;
class TFormshape;
class SimplePanel;
class ImageBox;
} // namespace ui

namespace desktop {
class TDCMinTray;
class DesktopNotifications;
enum class Urgency : uchar;
} // namespace desktop

// The date field's event filter, apart from the window: whether a focus
// change leaves the field (a message box or a menu taking the focus does
// not), and the character a key press hands to dataforceKeyPress (Return and
// Enter as 13; nothing for a key that types nothing).
bool IsLeavingField(Qt::FocusReason reason);
std::optional<QChar> FieldKey(const QKeyEvent& event);

// The body of the tray icon's tip: the last outcome the window showed, with
// the date and time it showed it, and the working folder, so that two
// programs in two folders can be told apart.
struct ShownOutcome {
    QString text;
    QDateTime when;
};
QString TrayDetails(const std::optional<ShownOutcome>& last, const QString& folder);

class Tmain final : public QWidget, private TickView {
    Q_OBJECT

public:
    // The settings file is written through `settingsFiles`.
    explicit Tmain(FileSinkFactory settingsFiles = CreateAtomicFile, QWidget* parent = nullptr);
    ~Tmain() override;

    // Controls, in the order of creation.
    ui::FillBand* LMDFill1 = nullptr;
    ui::ShadowLabel* LMDSimpleLabel1 = nullptr;
    ui::ShadowLabel* lbcurrentmode = nullptr;
    ui::ShadowLabel* tentativa = nullptr;
    ui::ShadowLabel* fileversion = nullptr;
    ui::ShadowLabel* lbdataforce = nullptr;
    ui::ShadowLabel* LMDSimpleLabel2 = nullptr;
    ui::SimplePanel* LMDSimplePanel1 = nullptr;
    QToolButton* btmin = nullptr;
    QToolButton* btclose = nullptr;
    QPushButton* btstop = nullptr;
    QPushButton* processar = nullptr;
    ui::SimplePanel* LMDSimplePanel2 = nullptr;
    ui::ImageBox* Image1 = nullptr;
    QLineEdit* dataforce = nullptr;
    QTimer* tt = nullptr;
    QTimer* ttmin = nullptr;
    // The window's shape, then the notification area icon: in this order, so
    // that dc sees the window's events first.
    ui::TFormshape* Formshape1 = nullptr;
    desktop::TDCMinTray* dc = nullptr;

    // Lifecycle (_main.cpp).
    void FormCreate();
    void FormShow();
    void FormClose();
    void btcloseClick();

    // The scheduler, handed to the controller (mainschedule.cpp).
    void ttTimer();
    void processarClick();
    void btstopClick();

    // The manual date field, handed to the controller (mainschedule.cpp).
    void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void dataforceExit();
    // `key` is the typed character; the handler may change it, and a key
    // changed to 0 does not reach the field.
    void dataforceKeyPress(QChar& key);

    // Sending the window to the notification area.
    void btminClick();
    void ttminTimer();

    // True from the start of an export to its end: no second tick may start
    // and the window may not close under it.
    bool Exporting() const { return controller_.Exporting(); }
    // The scheduler behind the window's handlers, for runs asked for from
    // outside the window.
    ExportController& Controller() { return controller_; }

    // An outcome the window shows, or an exception report: a journal line,
    // the tray icon's tip, and for a failure the icon's failed state and,
    // while the window is not on view, a notification (mainoutcome.cpp).
    void OutcomeShown(const RunReport& report);
    void ExceptionReported(const QString& text);
    // The desktop's notification with `text`, while the operator cannot see
    // the window; one at a time, a later one in the place of the earlier.
    void Tell(const QString& text, desktop::Urgency urgency);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Layout and wiring (_main.cpp).
    void CreateControls();
    void CreateComponents();
    void ConnectHandlers();
    void CreateFillBand();
    void CreateLabels();
    void CreateTitleButtons();
    void CreateButtons();
    void CreateIconPanel();
    void CreateDateField();
    void CreateTimers();
    void SetTabOrder();
    void KeepAnchors();
    void CentreOnScreen();
    bool FilterDateField(QEvent* event);
    bool FilterButton(QPushButton* button, QEvent* event);

    // "Data incorrecta!", and the focus back to the field.
    void WarnBadDate();

    // The window back on view (mainoutcome.cpp): the failure that the
    // operator comes for is shown again, the notification goes, and a
    // message box still open comes above the window.
    void CameBack();
    void SeenByTheOperator();
    void RaiseOpenBox();
    // The last failure in the label (mainoutcome.cpp); kept there while an
    // exception box is open or held.
    void ShowFailure();
    bool KeepFailureBesideBox();

    // What a tick shows (mainschedule.cpp).
    void ShowOutcome(const RunReport& report) override;
    void HideOutcome() override;
    void ShowInProgress(bool shown) override;
    void ShowStopButton(bool shown) override;
    std::string DateFieldText() const override;
    void SetDateFieldText(const std::string& text) override;
    bool DateFieldShown() const override;
    void ShowDateField(bool shown) override;
    void StopMinuteTimer() override;
    void StartMinuteTimer() override;
    void EndProgram() override;

    desktop::DesktopNotifications* notifications_ = nullptr;
    Journal journal_;
    // The text of the last failed run or exception report, until a run
    // completes.
    std::optional<std::string> failure_;
    // The window came back: a box still open is raised once it is painted,
    // over the window the window manager has just put on top.
    bool raiseBoxWhenPainted_ = false;
    // Its outcomes' records are written as the settings file is.
    ExportController controller_;
    FileSinkFactory settingsFiles_;
    bool shown_ = false;
    // The settings file while the window lives; `tivano::ini` points to it.
    std::unique_ptr<IniFile> settings_;
};

} // namespace tivano
