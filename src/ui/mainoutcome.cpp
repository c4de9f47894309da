// What the window does with an outcome besides its label: the journal line
// and the tray icon's tip; a notice on the desktop for each warning and each
// day written again; a failure is seen (the icon's failed state until a run
// completes) and, while the window is not on view, heard (the desktop's
// notification). And what the operator finds when the window comes back
// after a failure.

#include "control/journal.h"
#include "desktop/dcMinTray.h"
#include "desktop/notifications.h"
#include "desktop/onview.h"
#include "programinfo.h"
#include "ui/_main.h"
#include "ui/errorreport.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>

namespace tivano {

namespace {

bool IsFailure(RunResult result) {
    return result == RunResult::Failed || result == RunResult::ExceptionReport;
}

} // namespace

QString TrayDetails(const std::optional<ShownOutcome>& last, const QString& folder) {
    const QString place = QStringLiteral("Pasta: ") + QDir::toNativeSeparators(folder);
    if (!last)
        return place;
    return last->when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + last->text +
           QLatin1Char('\n') + place;
}

void Tmain::OutcomeShown(const RunReport& report) {
    if (!journal_.Write(report))
        return;
    dc->SetDetails(
        TrayDetails(ShownOutcome{QString::fromStdString(report.text), QDateTime::currentDateTime()},
                    QDir::currentPath()));

    // The label has no room for them: each warning, and each day written
    // again, is told on the desktop, the window on view or not.
    const QString summary = QString::fromUtf8(kApplicationTitle);
    for (const std::string& notice : Notices(report)) {
        const QString body = QString::fromStdString(notice);
        notifications_->NotifyApart(summary, body, [this, summary, body] {
            if (dc->InTray())
                dc->ShowMessage(summary, body);
        });
    }

    if (report.result == RunResult::Completed) {
        // What told of an earlier failure is over: its box and its
        // notification go.
        failure_.reset();
        dc->SetNeedsAttention(false);
        notifications_->Close();
        ui::CloseExceptionReport();
    }
    if (!IsFailure(report.result))
        return;
    failure_ = report.text;
    dc->SetNeedsAttention(true);
    Tell(QString::fromStdString(report.text), desktop::Urgency::Critical);
}

// The label says it too, so that the box is never the only place it is
// said; a run under way has the window's word.
void Tmain::ExceptionReported(const QString& text) {
    OutcomeShown({RunResult::ExceptionReport, text.toStdString()});
    if (!Exporting())
        ShowFailure();
}

void Tmain::ShowFailure() {
    tentativa->setText(QString::fromStdString(*failure_));
    tentativa->show();
}

// While a box tells of a failure the label keeps saying it: a tick that
// would hide the outcome shows the failure instead.
bool Tmain::KeepFailureBesideBox() {
    if (!failure_ || !ui::ExceptionReportPending())
        return false;
    ShowFailure();
    return true;
}

void Tmain::Tell(const QString& text, desktop::Urgency urgency) {
    if (desktop::IsOnView(desktop::ViewOf(*this)))
        return;
    const QString summary = QString::fromUtf8(kApplicationTitle);
    notifications_->Notify(summary, text, urgency,
                           [this, summary, text] { dc->ShowMessage(summary, text); });
}

// Brought back by the notification, the icon or a second start. The label
// shows the failure again until the next tick hides it, as it would after
// the run itself; a run under way has the window's word.
void Tmain::CameBack() {
    SeenByTheOperator();
    if (failure_ && !Exporting())
        ShowFailure();
    raiseBoxWhenPainted_ = true;
    update();
}

void Tmain::SeenByTheOperator() {
    notifications_->Close();
}

// The box of a report held while the window was away opens now, over the
// window. A box is the window's (transient for it), which most window
// managers keep above it; for those that do not, and for a box of another
// window, it is raised and given the focus here.
void Tmain::RaiseOpenBox() {
    ui::ShowHeldExceptionReport();
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr || box == this || !box->isVisible())
        return;
    box->raise();
    box->activateWindow();
}

void Tmain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    SeenByTheOperator();
    RaiseOpenBox();
}

void Tmain::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Painted is on screen: back from the tray, un-minimized, or on the
    // workspace shown again.
    if (!raiseBoxWhenPainted_ && !ui::ExceptionReportHeld())
        return;
    raiseBoxWhenPainted_ = false;
    QMetaObject::invokeMethod(this, &Tmain::RaiseOpenBox, Qt::QueuedConnection);
}

} // namespace tivano
