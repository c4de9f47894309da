#include "ui/errorreport.h"

#include "control/journal.h"
#include "desktop/dcMinTray.h"
#include "desktop/onview.h"
#include "programinfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <optional>

namespace tivano::ui {

namespace {

std::function<void(const QString&)> reportListener;
// The report's box while it is open: one at a time, a later report puts its
// text in it.
QPointer<QMessageBox> reportBox;
// The text of the box held while the main window is away.
std::optional<QString> heldReport;

// The box belongs to the main window, shown or hidden in the tray, so that
// the window manager keeps it above the window when the window comes back.
QWidget* BoxParent() {
    if (QWidget* mainForm = desktop::ApplicationMainForm())
        return mainForm;
    return QApplication::activeWindow();
}

// A box opened now would stand alone on the desktop, or pile up under the
// window, while the operator cannot see the window it is about.
bool MainFormAway() {
    const QWidget* mainForm = desktop::ApplicationMainForm();
    return mainForm != nullptr && !desktop::IsOnView(desktop::ViewOf(*mainForm));
}

// A box closed by the operator is gone, although deleted only later.
QMessageBox* OpenBox() {
    return reportBox && reportBox->isVisible() ? reportBox.data() : nullptr;
}

void OpenReportBox(const QString& text) {
    if (QMessageBox* open = OpenBox()) {
        open->setText(text);
        open->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), text,
                                QMessageBox::Ok, BoxParent());
    box->setObjectName(QStringLiteral("exceptionReport"));
    ShowBoxWithoutWaiting(box);
    reportBox = box;
}

} // namespace

void SetExceptionReportListener(std::function<void(const QString& text)> listener) {
    reportListener = std::move(listener);
}

QString ExceptionReportText(const QString& message) {
    return QString::fromStdString(tivano::ExceptionReportText(message.toStdString()));
}

void ReportException(const QString& message, bool heard) {
    const QString text = ExceptionReportText(message);
    try {
        if (reportListener && !heard)
            reportListener(text);
    } catch (...) {
        // The box below still tells the operator.
    }
    try {
        // An open box takes the text where it is: it stays one box.
        if (OpenBox() == nullptr && MainFormAway()) {
            heldReport = text;
            return;
        }
        heldReport.reset();
        OpenReportBox(text);
    } catch (...) {
        // Nothing is left to tell the operator with.
    }
}

void ShowHeldExceptionReport() {
    if (!heldReport || MainFormAway())
        return;
    const QString text = *heldReport;
    heldReport.reset();
    OpenReportBox(text);
}

bool ExceptionReportPending() {
    return heldReport.has_value() || OpenBox() != nullptr;
}

bool ExceptionReportHeld() {
    return heldReport.has_value();
}

void CloseExceptionReport() {
    heldReport.reset();
    if (QMessageBox* open = OpenBox())
        open->close();
}

void ShowBoxWithoutWaiting(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace tivano::ui
