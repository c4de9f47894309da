#pragma once
// Exceptions that leave an event handler end that handler only: they are
// reported in a message box and the program goes on. None may cross Qt's
// event loop.

#include "control/journal.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QWidget;

namespace tivano::ui {

// The text as reported: a "." added when its last character sorts after ".".
QString ExceptionReportText(const QString& message);

// A message box with the text, the application's title, an OK button and the
// stop icon. The listener hears of it first, unless the failure was told of
// already (`heard`).
void ReportException(const QString& message, bool heard = false);

// Told of every report, with its text, before its box shows: the journal
// and the notification hear of it there. Set once by the program's entry.
void SetExceptionReportListener(std::function<void(const QString& text)> listener);

// Runs a handler, reporting what it throws.
template <typename Handler> void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const EJournaled& e) {
        ReportException(QString::fromUtf8(e.what()), true);
    } catch (const std::exception& e) {
        ReportException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportException(QStringLiteral("Unknown error"));
    }
}

} // namespace tivano::ui
