// What the window does with an outcome besides its label: the journal line;
// a notification for each warning and each day written again; and, while
// the window is in the tray, a failure is heard (a notification) and seen
// (the icon's failed state until a run completes).

#include "control/journal.h"
#include "ui/_main.h"
#include "ui/dcMinTray.h"
#include "ui/errorreport.h"
#include "ui/notifications.h"

namespace tivano {

namespace {

bool IsFailure(RunResult result) {
    return result == RunResult::Failed || result == RunResult::ExceptionReport;
}

} // namespace

void Tmain::OutcomeShown(const RunReport& report) {
    if (!journal_.Write(report))
        return;

    // The label has no room for them: each warning, and each day written
    // again, is told on the desktop, in the tray or not.
    const QString summary = QString::fromUtf8(ui::kApplicationTitle);
    for (const std::string& notice : Notices(report)) {
        const QString body = QString::fromStdString(notice);
        notifications_->Notify(
            summary, body,
            [this, summary, body] {
                if (dc->InTray())
                    dc->ShowMessage(summary, body);
            },
            ui::DesktopNotifications::Urgency::Normal);
    }

    if (report.result == RunResult::Completed)
        dc->SetNeedsAttention(false);
    if (!IsFailure(report.result))
        return;
    dc->SetNeedsAttention(true);
    if (!dc->InTray())
        return;
    const QString body = QString::fromStdString(report.text);
    notifications_->Notify(summary, body,
                           [this, summary, body] { dc->ShowMessage(summary, body); });
}

void Tmain::ExceptionReported(const QString& text) {
    OutcomeShown({RunResult::ExceptionReport, text.toStdString()});
}

} // namespace tivano
