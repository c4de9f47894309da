#pragma once
// The scheduler and the manual day's rules, apart from any window: the
// minute timer's tick, "Processar já", "Interromper...", the date field's
// toggle and its check, and the guards that keep a second tick, and the
// program's end, out of a running export. The window hands its handlers to
// it; a program without a window drives it with a timer of its own.

#include "platform/datetime.h"

#include <optional>
#include <string>
#include <vector>

namespace tivano {

class TickView;
struct DayRange;
struct RunReport;

class ExportController final {
public:
    explicit ExportController(TickView& view) : view_(view) {}
    ExportController(const ExportController&) = delete;
    ExportController& operator=(const ExportController&) = delete;

    // `ttTimer`: one tick of the scheduler. Nothing while a tick runs.
    // Exceptions raised outside the export leave it (the view's timer is
    // switched on again all the same).
    void Tick();
    // `processarClick`: a tick at once, whatever the start time.
    void RunNow();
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

private:
    void RunTick();
    // The run's days from DATA, REVER and the date field; nothing when the
    // run does not go on (the outcome shown when it must be).
    std::optional<DayRange> PlanRun();
    void ExportRange(const DayRange& run);
    // The outcome with the tick's warnings.
    void Show(RunReport report);
    void EndTick();
    bool RewriteDateField();

    TickView& view_;
    std::optional<TDateTime> requestedDay_;
    // What the tick in progress found to warn of (DATA later than
    // yesterday), told with its outcome.
    std::vector<std::string> warnings_;
    bool exporting_ = false;
    bool endRequested_ = false;
};

} // namespace tivano
