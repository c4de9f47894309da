#include "ui/errorreport.h"

#include <QApplication>
#include <QMessageBox>

namespace tivano::ui {

QString ExceptionReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ReportException(const QString& message) {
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
