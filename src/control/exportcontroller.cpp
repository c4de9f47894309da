#include "control/exportcontroller.h"

#include "control/journal.h"
#include "control/lastexported.h"
#include "control/scheduler.h"
#include "control/tickview.h"
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/inifile.h"
#include "platform/ioerror.h"
#include "platform/regional.h"

#include <ctime>
#include <exception>
#include <variant>

namespace tivano {

namespace {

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

// A file the tick reads (the settings file) that is there and cannot be
// read, told as a day file that cannot be written is: the file named in the
// journal's detail.
RunReport FileFailure(RunResult result, const EInOutError& e) {
    RunReport report(result, text::kErrorPrefix + std::string(e.what()));
    report.failureDetail = e.Detail();
    return report;
}

void ProcessMessagesOnce() {
    if (dm->processMessages)
        dm->processMessages();
}

} // namespace

void ExportController::RunNow() {
    if (exporting_)
        return; // one export at a time
    forced = true;
    Tick();
}

void ExportController::RunCatchUp() {
    RunAsked({});
}

void ExportController::RunDay(TDateTime day) {
    RunAsked({day});
}

void ExportController::RunAsked(AskedRun asked) {
    if (exporting_)
        return;
    struct Asked {
        std::optional<AskedRun>& run;
        ~Asked() { run.reset(); }
    } scoped{asked_ = asked};
    RunNow();
}

void ExportController::Stop() {
    stopped = true;
}

bool ExportController::EndWhenIdle() {
    if (!exporting_)
        return true;
    // The export stops at its next look at `stopped`; the program ends once
    // it has returned.
    stopped = true;
    endRequested_ = true;
    return false;
}

void ExportController::Tick() {
    if (exporting_)
        return;
    exporting_ = true;
    stopped = false;
    view_.StopMinuteTimer();
    kind_ = !forced ? RunKind::Scheduled : asked_ && asked_->day ? RunKind::Day : RunKind::RunNow;
    outcome_.reset();
    warnings_.clear();

    // However the tick ends, a failure included, the schedule goes on and the
    // progress line and stop button are hidden again.
    struct EndOfTick {
        ExportController& c;
        ~EndOfTick() { c.EndTick(); }
    } endOfTick{*this};

    try {
        RecordCallsLeftAgain();
        RunTick();
    } catch (const EJournaled&) {
        if (outcome_ && onRunOutcome)
            onRunOutcome(*outcome_);
        throw;
    } catch (const std::exception& e) {
        ExceptionLeftTick(e.what());
        throw;
    } catch (...) {
        ExceptionLeftTick("Unknown error");
        throw;
    }
    // Only now: DATA is written after the outcome is shown, and a failure to
    // write it is the run's outcome.
    if (outcome_ && onRunOutcome)
        onRunOutcome(*outcome_);
}

void ExportController::EndTick() {
    // A run that looked up the earliest day and exported nothing still
    // holds the look-up's connection.
    dm->EndOfRun();
    view_.ShowInProgress(false);
    view_.ShowStopButton(false);
    forced = false;
    view_.StartMinuteTimer();
    exporting_ = false;
    if (endRequested_)
        view_.EndProgram();
}

std::string ExportController::Record(const RunReport& report) {
    try {
        const std::time_t now = std::time(nullptr);
        RunRecord record = MakeRunRecord(report, kind_, now, Regional());
        if (dm->backgroundCalls)
            NoteCallsLeft(record, dm->backgroundCalls->GivenUpStillRunning(), now);
        return Save(record);
    } catch (const std::exception& e) {
        return std::string("registo não gravado em ") + kRunRecordFileName + ": " + e.what();
    }
}

std::string ExportController::Save(const RunRecord& record) {
    const std::string problem = std::string("registo não gravado em ") + kRunRecordFileName + ": ";
    // Off this thread and watched, as the day files are: a hung disk or a
    // stop does not hold the program here. The save holds copies of what it
    // writes with: one given up may return after this call.
    const FilesOfACall files(recordFiles_);
    try {
        if (!RunStepOffThread(
                *dm, kRunRecordFileName,
                [record, make = files.Factory()] { SaveRunRecord(record, make); }, &files))
            return problem + "stopped before it was written";
    } catch (const std::exception& e) {
        return problem + e.what();
    }
    recorded_ = record;
    return {};
}

void ExportController::RecordCallsLeftAgain() {
    if (!dm->backgroundCalls)
        return;
    if (!recordLookedAt_) {
        // A record of an earlier program may count calls that ended with it.
        recordLookedAt_ = true;
        const RecordRead earlier = LoadRunRecord();
        if (const auto* run = std::get_if<RunRecord>(&earlier))
            recorded_ = *run;
    }
    if (!recorded_)
        return;
    RunRecord record = *recorded_;
    NoteCallsLeft(record, dm->backgroundCalls->GivenUpStillRunning(), std::time(nullptr));
    // A failure is left to the next run's record to tell.
    if (record.callsLeft != recorded_->callsLeft)
        Save(record);
}

void ExportController::ShowRunOutcome(RunReport report) {
    report.warnings.insert(report.warnings.begin(), warnings_.begin(), warnings_.end());
    report.recordProblem = Record(report);
    view_.ShowOutcome(report);
    outcome_ = std::move(report);
}

void ExportController::ExceptionLeftTick(const std::string& message) {
    // The view reports the exception itself once it has left the tick.
    RunReport report(RunResult::ExceptionReport, ExceptionReportText(message));
    report.recordProblem = Record(report);
    if (!report.recordProblem.empty())
        WriteJournalLine({RunResult::Failed, report.recordProblem});
    if (onRunOutcome)
        onRunOutcome(report);
}

void ExportController::RunTick() {
    std::string inicio;
    try {
        if (!forced)
            inicio = ReadSetting(*ini, kInicio);
    } catch (const EUnusableSetting& e) {
        // As a start time that is not one: no run starts, and the reason
        // stays on screen.
        view_.ShowOutcome({RunResult::NotStarted, text::kErrorPrefix + std::string(e.what())});
        return;
    } catch (const EInOutError& e) {
        // Told once while it lasts, as a missing start time is.
        view_.ShowOutcome(FileFailure(RunResult::NotStarted, e));
        return;
    }
    switch (DecideStart(forced, inicio, Now())) {
    case StartDecision::Go:
        break;
    case StartDecision::NoStartTime:
        // Left on screen: the operator must see why nothing runs.
        view_.ShowOutcome({RunResult::NotStarted, text::kNoStartTime});
        return;
    case StartDecision::BadStartTime:
        view_.ShowOutcome({RunResult::NotStarted, text::kBadStartTime});
        return;
    case StartDecision::NotNow:
        if (!MakeUpStartMinute(inicio))
            return;
        break;
    }
    if (!forced)
        scheduledDay_ = DayNumber(Now());

    // Dates in another locale's format would reach the day files unnoticed.
    if (const std::string& locale = Regional().unavailableLocale; !locale.empty()) {
        ShowRunOutcome({RunResult::Failed, text::kErrorPrefix + locale});
        return;
    }

    std::optional<DayRange> run;
    try {
        // Before anything is read or written: a value cut at a NUL would
        // send the days somewhere else, and DATA must not move past them.
        if (const std::optional<std::string> problem = UnusableSetting(*ini)) {
            ShowRunOutcome({RunResult::Failed, text::kErrorPrefix + *problem});
            return;
        }
        run = PlanRun();
    } catch (const EInOutError& e) {
        ShowRunOutcome(FileFailure(RunResult::Failed, e));
        return;
    }
    if (!run)
        return;

    view_.HideOutcome();
    view_.ShowInProgress(true);
    if (DayNumber(run->first) > DayNumber(run->last) && !run->review) {
        ShowRunOutcome({RunResult::NothingToDo, text::kNothingToExport, DayNumber(run->first),
                        DayNumber(run->last)});
        return;
    }
    ExportRange(*run);
}

bool ExportController::MakeUpStartMinute(const std::string& inicio) {
    std::variant<bool, std::string> makeUp = false;
    try {
        makeUp = ReadMakeUp(ReadSetting(*ini, kRecuperar));
    } catch (const EUnusableSetting& e) {
        makeUp = std::string(e.what());
    } catch (const EInOutError& e) {
        view_.ShowOutcome(FileFailure(RunResult::NotStarted, e));
        return false;
    }
    // As a start time that is not one: told once while it lasts; the start
    // minute still runs.
    if (const std::string* problem = std::get_if<std::string>(&makeUp)) {
        view_.ShowOutcome({RunResult::NotStarted, text::kErrorPrefix + *problem});
        return false;
    }
    const bool go = std::get<bool>(makeUp) && StartMinuteMissed(inicio, Now(), scheduledDay_) &&
                    DaysLeftBehind(LastExportedDay(), Date());
    if (!go)
        view_.HideOutcome();
    return go;
}

std::optional<int> ExportController::LastExportedDay() const {
    try {
        const std::string data = ReadSetting(*ini, kData);
        if (data.empty())
            return std::nullopt;
        const LastExported day = ReadLastExported(data, ReadSetting(*ini, kDataRecord));
        if (const int* lastDay = std::get_if<int>(&day))
            return *lastDay;
    } catch (const EUnusableSetting&) {
        // No day: the run goes on and tells of it, as the start minute's
        // would.
    } catch (const EInOutError&) {
        // As above.
    }
    return std::nullopt;
}

std::optional<DayRange> ExportController::PlanRun() {
    const std::string data = ReadSetting(*ini, kData);
    std::optional<int> derived;
    if (data.empty()) {
        derived = DeriveLastExported(*dm, Date());
        if (!derived) {
            ShowRunOutcome({RunResult::Interrupted, text::kInterrupted});
            return std::nullopt;
        }
    }
    const LastExported lastExported =
        derived ? LastExported(*derived) : ReadLastExported(data, ReadSetting(*ini, kDataRecord));
    const int* lastDay = std::get_if<int>(&lastExported);
    if (const int yesterday = DayNumber(Date()) - 1; lastDay && !data.empty())
        if (auto warning = LateLastExportedWarning(*lastDay, data, yesterday))
            warnings_.push_back(std::move(*warning));

    auto range = asked_ && asked_->day
                     ? ManualDayRange(*asked_->day)
                     : WorkOutRange(lastExported, asked_ ? "" : view_.DateFieldText(), Date());
    if (const RangeProblem* problem = std::get_if<RangeProblem>(&range)) {
        // A DATA that cannot be read would stop every scheduled run, day
        // after day, without a word: the operator is told which setting to
        // mend. The date field warns of its own text when it is left.
        if (*problem == RangeProblem::BadLastExported)
            ShowRunOutcome(
                {RunResult::Failed,
                 text::kErrorPrefix + std::get<LastExportedError>(lastExported).message});
        return std::nullopt;
    }
    DayRange& run = std::get<DayRange>(range);
    if (!run.catchUp) {
        // Exported as asked; but the punches of a day not over are not all in.
        if (const int day = DayNumber(run.first); day >= DayNumber(Date()))
            warnings_.push_back(DayNotOverWarning(day));
        return run;
    }
    // Not reading days again that REVER asks for would lose their late
    // punches without a word.
    const auto reviewDays = ReadReviewDays(ReadSetting(*ini, kRever));
    if (const std::string* problem = std::get_if<std::string>(&reviewDays)) {
        ShowRunOutcome({RunResult::Failed, text::kErrorPrefix + *problem});
        return std::nullopt;
    }
    // A DATA derived from the earliest punch follows days never exported:
    // there is nothing to read again.
    if (!data.empty())
        run.review = ReviewedDays(*lastDay, std::get<int>(reviewDays), Date());
    return run;
}

void ExportController::ExportRange(const DayRange& run) {
    view_.ShowStopButton(true);
    ProcessMessagesOnce();

    // The days read again come first: they end where the new days begin, at
    // DATA, or at yesterday when DATA is later.
    const bool newDays = DayNumber(run.first) <= DayNumber(run.last);
    const int first = run.review ? run.review->first : DayNumber(run.first);
    const int last = newDays ? DayNumber(run.last) : run.review->last;
    ExportCounts counts;
    const bool ok = ExportDays(first, last, &counts,
                               run.review ? std::optional(run.review->last) : std::nullopt);
    const ExportOutcome outcome = !ok       ? ExportOutcome::Failed
                                  : stopped ? ExportOutcome::Interrupted
                                            : ExportOutcome::Completed;
    // With no new day, a review that went through leaves the label as a run
    // with nothing to export would, and DATA as it was.
    const bool reviewOnly = !newDays && outcome == ExportOutcome::Completed;
    RunReport report =
        ExportReport(reviewOnly ? RunResult::NothingToDo : ResultOf(outcome),
                     reviewOnly ? text::kNothingToExport : OutcomeMessage(outcome, lasterror),
                     DayNumber(run.first), DayNumber(run.last), counts);
    if (outcome != ExportOutcome::Completed || !newDays) {
        ShowRunOutcome(std::move(report));
        return;
    }
    // As the run was decided when it began, not as the field reads now: the
    // window answered the operator all through the export.
    const AfterCompletion next = StepsAfterCompletedRun(run, view_.DateFieldText());
    // "Concluida" is said once DATA is stored.
    if (next.writeData)
        StoreLastExported(run.last, report);
    ShowRunOutcome(std::move(report));
    if (next.clearDateField) {
        view_.SetDateFieldText({});
        view_.ShowDateField(false);
    }
}

void ExportController::StoreLastExported(TDateTime last, RunReport& report) {
    try {
        WriteSettings(*ini,
                      {{kData, DateToStr(last)}, {kDataRecord, DataRecordText(DayNumber(last))}});
    } catch (const EUnableToWrite& e) {
        // Every day was exported, and the label says so; but DATA stays, so
        // the next run exports the same days again. One failure to tell of,
        // and the box that every exception gets.
        report.label = report.text;
        report.result = RunResult::Failed;
        report.text = std::string(text::kErrorPrefix) + e.what();
        report.failureDetail = e.reason() + "; DATA não avançou";
        ShowRunOutcome(std::move(report));
        throw EJournaled(e.what());
    }
}

void ExportController::ToggleDateField() {
    const bool show = !view_.DateFieldShown();
    view_.SetDateFieldText({});
    view_.ShowDateField(show);
}

bool ExportController::LeaveDateField() {
    return view_.DateFieldText().empty() || RewriteDateField();
}

bool ExportController::EnterDateField() {
    return RewriteDateField();
}

bool ExportController::RewriteDateField() {
    const std::optional<TDateTime> day = TryStrToDate(view_.DateFieldText());
    if (!day)
        return false;
    view_.SetDateFieldText(DateToStr(*day));
    return true;
}

} // namespace tivano
