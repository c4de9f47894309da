// The scheduler's handlers of the main window: the minute timer's tick,
// "Processar já" and "Interromper...".

#include "control/journal.h"
#include "control/scheduler.h"
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/regional.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace tivano {

namespace {

constexpr int kMinute = 60000;

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

RunResult ResultOf(ExportOutcome outcome) {
    switch (outcome) {
    case ExportOutcome::Failed:
        return RunResult::Failed;
    case ExportOutcome::Interrupted:
        return RunResult::Interrupted;
    case ExportOutcome::Completed:
        break;
    }
    return RunResult::Completed;
}

} // namespace

void Tmain::processarClick() {
    if (exporting_)
        return; // one export at a time
    forced = true;
    ttTimer();
}

void Tmain::btstopClick() {
    stopped = true;
}

void Tmain::ttTimer() {
    if (exporting_)
        return;
    exporting_ = true;
    stopped = false;
    tt->stop();
    tt->setInterval(kMinute);
    // The window's loop, run while the database or the day files keep the
    // tick busy.
    exportHooks().processMessages = [] { QCoreApplication::processEvents(); };

    // However the tick ends, a failure included, the schedule goes on and the
    // progress label and stop button are hidden again.
    struct EndOfTick {
        Tmain& w;
        ~EndOfTick() {
            w.lbcurrentmode->hide();
            w.btstop->hide();
            forced = false;
            w.tt->start();
            w.exporting_ = false;
            if (w.closeAfterExport_) {
                Tmain* window = &w;
                QTimer::singleShot(0, window, [window] { window->close(); });
            }
        }
    } endOfTick{*this};

    RunTick();
}

void Tmain::RunTick() {
    switch (DecideStart(forced, forced ? std::string() : ReadSetting(*ini, kInicio), Now())) {
    case StartDecision::Go:
        break;
    case StartDecision::NoStartTime:
        // Left on screen: the operator must see why nothing runs.
        tentativa->setText(Q(text::kNoStartTime));
        tentativa->show();
        OutcomeShown({RunResult::NotStarted, text::kNoStartTime});
        return;
    case StartDecision::BadStartTime:
        tentativa->setText(Q(text::kBadStartTime));
        tentativa->show();
        OutcomeShown({RunResult::NotStarted, text::kBadStartTime});
        return;
    case StartDecision::NotNow:
        tentativa->hide();
        return;
    }

    // Dates in another locale's format would reach the day files unnoticed.
    if (const std::string& locale = regional().unavailableLocale; !locale.empty()) {
        const std::string message = text::kErrorPrefix + locale;
        tentativa->setText(Q(message));
        tentativa->show();
        OutcomeShown({RunResult::Failed, message});
        return;
    }

    std::string lastExported = ReadSetting(*ini, kData);
    if (lastExported.empty())
        lastExported = DeriveLastExported(*dm, Date());
    const std::string manualDay = dataforce->text().toStdString();
    // A DATA that is not a date would stop every scheduled run, day after
    // day, without a word: the operator is told which setting to mend.
    if (manualDay.empty() && !TryStrToDate(lastExported)) {
        const std::string message = text::kErrorPrefix + BadLastExportedMessage(lastExported);
        tentativa->setText(Q(message));
        tentativa->show();
        OutcomeShown({RunResult::Failed, message});
        return;
    }
    const std::optional<DayRange> range = WorkOutRange(lastExported, manualDay, Date());
    if (!range)
        return; // the date field warns of its own text when it is left

    tentativa->hide();
    lbcurrentmode->show();
    lbcurrentmode->repaint();
    if (DayNumber(range->first) > DayNumber(range->last)) {
        tentativa->setText(Q(text::kNothingToExport));
        tentativa->show();
        OutcomeShown({RunResult::NothingToDo, text::kNothingToExport, DayNumber(range->first),
                      DayNumber(range->last)});
        return;
    }
    ExportRange(*range);
}

void Tmain::ExportRange(const DayRange& run) {
    btstop->show();
    QCoreApplication::processEvents();

    // What the export writes is counted for the journal.
    RunRecorder recorder(exportHooks().createFile);
    struct CountedFiles {
        FileSinkFactory before;
        ~CountedFiles() { exportHooks().createFile = std::move(before); }
    } counted{std::exchange(exportHooks().createFile, recorder.Factory())};

    const bool ok = ExportDays(run.first, run.last);
    const ExportOutcome outcome = !ok       ? ExportOutcome::Failed
                                  : stopped ? ExportOutcome::Interrupted
                                            : ExportOutcome::Completed;
    const std::string message = OutcomeMessage(outcome, lasterror);
    tentativa->setText(Q(message));
    tentativa->show();
    OutcomeShown(recorder.Report(ResultOf(outcome), message, DayNumber(run.first),
                                 DayNumber(run.last)));
    if (outcome == ExportOutcome::Completed) {
        // As the run was decided when it began, not as the field reads now:
        // the window answered the operator all through the export.
        const AfterCompletion next = StepsAfterCompletedRun(run, dataforce->text().toStdString());
        if (next.writeData)
            WriteSetting(*ini, kData, DateToStr(run.last));
        if (next.clearDateField) {
            dataforce->clear();
            dataforce->hide();
            lbdataforce->hide();
        }
    }
}

} // namespace tivano
