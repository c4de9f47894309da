#include "ui/errorreport.h"

#include "control/journal.h"

#include <QApplication>
#include <QMessageBox>

namespace tivano::ui {

namespace {

std::function<void(const QString&)> reportListener;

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
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle),
                        ExceptionReportText(message), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setObjectName(QStringLiteral("exceptionReport"));
        box.exec();
    } catch (...) {
        // Nothing is left to tell the operator with.
    }
}

} // namespace tivano::ui
