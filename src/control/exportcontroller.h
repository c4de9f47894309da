#pragma once
// The scheduler and the manual day's rules, apart from any window: the
// minute timer's tick, "Processar já", "Interromper...", the date field's
// toggle and its check, and the guards that keep a second tick, and the
// program's end, out of a running export. The window hands its handlers to
// it; a program without a window drives it with a timer of its own.

#include "control/journal.h"
#include "control/runrecord.h"
#include "platform/atomicfile.h"
#include "platform/datetime.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tivano {

class TickView;
struct DayRange;
struct RunReport;

class ExportController final {
public:
    // Each run's outcome is recorded in the working folder (kRunRecordFileName)
    // through `recordFiles`.
    explicit ExportController(TickView& view, FileSinkFactory recordFiles = CreateAtomicFile)
        : view_(view), recordFiles_(std::move(recordFiles)) {}
    ExportController(const ExportController&) = delete;
    ExportController& operator=(const ExportController&) = delete;

    // `ttTimer`: one tick of the scheduler. Nothing while a tick runs.
    // Exceptions raised outside the export leave it (the view's timer is
    // switched on again all the same).
    void Tick();
    // `processarClick`: a tick at once, whatever the start time.
    void RunNow();
    // A tick at once from DATA up to yesterday, whatever the date field
    // holds: a run asked for from outside the window, as --run-now.
    void RunCatchUp();
    // A tick at once over the one day `day`, as the date field asks for one
    // (DATA is left alone), whatever the field holds.
    void RunDay(TDateTime day);
    // `btstopClick`: the running export stops after the line in progress.
    void Stop();
    // True from the start of a tick to its end.
    bool Exporting() const { return exporting_; }
    // Asks for the program's end: true when it may end now; otherwise the
    // export is asked to stop, and the view's EndProgram() comes once the
    // tick is over.
    bool EndWhenIdle();

    // Ctrl+click on the icon: shows the emptied date field, or hides and
    // empties it.
    void ToggleDateField();
    // Leaving the date field: its date is rewritten in full. False when its
    // text is not a date (the operator is to be told); an empty field is
    // left alone.
    bool LeaveDateField();
    // Enter in the date field: as leaving it, but an empty field is no date
    // either.
    bool EnterDateField();

    // Told of each run's outcome at the end of its tick (an exception that
    // left the tick included, before it goes on to the program's report).
    std::function<void(const RunReport&)> onRunOutcome;

private:
    // A run asked for apart from the date field: its one day, or none for
    // the catch-up.
    struct AskedRun {
        std::optional<TDateTime> day;
    };

    void RunAsked(AskedRun asked);
    void RunTick();
    // A scheduled tick outside the start minute: whether it makes up for
    // today's start minute (RECUPERAR). When it does not, the view shows
    // why (a RECUPERAR not taken), or nothing.
    bool MakeUpStartMinute(const std::string& inicio);
    // DATA's day as a catch-up would read it; nothing when it gives none.
    std::optional<int> LastExportedDay() const;
    // The run's days from DATA, REVER and the date field, or the day asked
    // for; nothing when the run does not go on (the outcome shown when it
    // must be).
    std::optional<DayRange> PlanRun();
    void ExportRange(const DayRange& run);
    // Writes DATA and its record; a failure is the run's outcome, and
    // leaves the tick.
    void StoreLastExported(TDateTime last, RunReport& report);
    void EndTick();
    bool RewriteDateField();
    // A run's outcome with the tick's warnings: recorded, shown, and kept
    // for onRunOutcome.
    void ShowRunOutcome(RunReport report);
    void ExceptionLeftTick(const std::string& message);
    // Why the record was not written; empty when it was.
    std::string Record(const RunReport& report);
    // Writes `record` off this thread, watched; why it was not written.
    std::string Save(const RunRecord& record);
    // The calls given up that returned since the record was written are
    // told to a monitor at the next tick, not only after the next run.
    void RecordCallsLeftAgain();

    TickView& view_;
    FileSinkFactory recordFiles_;
    std::optional<AskedRun> asked_;
    RunKind kind_ = RunKind::Scheduled;
    std::optional<RunReport> outcome_;
    // What the tick in progress found to warn of (DATA later than
    // yesterday), told with its outcome.
    std::vector<std::string> warnings_;
    // The day a scheduled tick last went on, at the start minute or making
    // it up: one scheduled run a day, whatever its outcome.
    std::optional<int> scheduledDay_;
    bool exporting_ = false;
    bool endRequested_ = false;
    // The record last written, or found at the first tick.
    std::optional<RunRecord> recorded_;
    bool recordLookedAt_ = false;
};

} // namespace tivano
