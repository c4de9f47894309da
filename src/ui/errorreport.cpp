#include "ui/errorreport.h"

#include "control/journal.h"
#include "desktop/dcMinTray.h"
#include "programinfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace tivano::ui {

namespace {

std::function<void(const QString&)> reportListener;
// The report's box while it is open: one at a time, a later report puts its
// text in it.
QPointer<QMessageBox> reportBox;

// The box belongs to the main window, shown or hidden in the tray, so that
// the window manager keeps it above the window when the window comes back.
QWidget* BoxParent() {
    if (QWidget* mainForm = desktop::ApplicationMainForm())
        return mainForm;
    return QApplication::activeWindow();
}

} // namespace

void SetExceptionReportListener(std::function<void(const QString& text)> listener) {
    reportListener = std::move(listener);
}

QString ExceptionReportText(const QString& message) {
    return QString::fromStdString(tivano::ExceptionReportText(message.toStdString()));
}

void ReportException(const QString& message, bool heard) {
    try {
        if (reportListener && !heard)
            reportListener(ExceptionReportText(message));
    } catch (...) {
        // The box below still tells the operator.
    }
    try {
        if (reportBox) {
            reportBox->setText(ExceptionReportText(message));
            reportBox->raise();
            return;
        }
        auto* box = new QMessageBox(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                                    ExceptionReportText(message), QMessageBox::Ok, BoxParent());
        box->setObjectName(QStringLiteral("exceptionReport"));
        ShowBoxWithoutWaiting(box);
        reportBox = box;
    } catch (...) {
        // Nothing is left to tell the operator with.
    }
}

void ShowBoxWithoutWaiting(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace tivano::ui
