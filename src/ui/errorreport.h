#pragma once
// Exceptions that leave an event handler end that handler only: they are
// reported in a message box and the program goes on. None may cross Qt's
// event loop.

#include "control/journal.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

class QMessageBox;
class QWidget;

namespace tivano::ui {

// The text as reported: a "." added when its last character sorts after ".".
QString ExceptionReportText(const QString& message);

// A message box with the text, the application's title, an OK button and the
// stop icon; while it is open, a later report puts its text in it instead of
// opening another. The listener hears of it first, unless the failure was
// told of already (`heard`). Returns at once, the box open; or, while the
// main window is away (in the tray, minimized, on another workspace), the
// box is held, and the listener's notification is all the desktop shows
// until the window comes back: one box, not a stack of them, waits there.
void ReportException(const QString& message, bool heard = false);

// The window is back on view: the box held for it opens, with the latest
// report's text; nothing when none is held or the window is still away.
void ShowHeldExceptionReport();
// A report waits in a box, open or held for the window's return.
bool ExceptionReportPending();
// A box held for the window's return.
bool ExceptionReportHeld();
// The report's box closes, or is no longer held: what it said is over (a
// run completed since).
void CloseExceptionReport();

// Shows `box` modal to the whole program, as exec() would, but returns at
// once; the box deletes itself when it closes. A box's exec() runs a
// message loop of its own, and one opened while an export runs would run
// nested inside the export's (the export runs the loop as it waits for
// the database): the export's watch, which acts between two turns of its
// loop, would then wait for the box to close, its no-answer limit, the
// stop's grace and a termination signal with it. Every box that may open
// while an export runs is shown this way.
void ShowBoxWithoutWaiting(QMessageBox* box);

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
