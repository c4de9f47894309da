#pragma once
// The program without a window, for a server: the scheduler's ticks on a
// timer of its own, or one run at once; every outcome a journal line on
// standard error. Later starts in the folder hand their runs to it. Nothing
// here reaches a display or a session bus.

#include "app/handover.h"
#include "control/exportcontroller.h"
#include "control/journal.h"
#include "control/tickview.h"
#include "platform/atomicfile.h"
#include "platform/datetime.h"
#include "platform/workingfolder.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace tivano::app {

class HeadlessRunner final : private TickView, private HandOverTarget {
public:
    // Needs the application object, the settings object `ini` and the data
    // module `dm`; the outcomes' records are written through `files`.
    explicit HeadlessRunner(FileSinkFactory files);
    HeadlessRunner(const HeadlessRunner&) = delete;
    HeadlessRunner& operator=(const HeadlessRunner&) = delete;

    // The schedule: the first tick a second from now, then one a minute,
    // until a termination signal (which stops a running export first);
    // the exit status, 0.
    int RunSchedule();
    // One run at once, as "Processar já", or over the one day `day`; a
    // termination signal stops it. The exit status of its outcome.
    int RunOnce(std::optional<TDateTime> day);

    // More calls given up than this still running after a tick of the
    // schedule end the program with exitstatus::kCallsLeft: each holds a
    // thread and a connection, and a service manager starts the program
    // again without them.
    static constexpr int kMostCallsLeft = 8;

private:
    void ScheduledTick();
    // After a tick of the schedule: ends it when more than kMostCallsLeft
    // calls given up still run.
    void EndWhenTooManyCallsLeft();
    // A tick, its exceptions reported as the window reports them.
    void Guarded(const std::function<void()>& tick);

    // Runs handed over by later starts.
    bool Exporting() const override { return controller_.Exporting(); }
    bool ShowWindow(const std::string&) override { return false; }
    void RunCatchUp() override;
    void RunDay(TDateTime day) override;
    void StopRun() override { controller_.Stop(); }

    void ShowOutcome(const RunReport& report) override;
    void HideOutcome() override {}
    void ShowInProgress(bool) override {}
    void ShowStopButton(bool) override {}
    // No date field: a manual day comes on the command line.
    std::string DateFieldText() const override { return {}; }
    void SetDateFieldText(const std::string&) override {}
    bool DateFieldShown() const override { return false; }
    void ShowDateField(bool) override {}
    void StopMinuteTimer() override;
    void StartMinuteTimer() override;
    void EndProgram() override;

    QObject context_;
    QTimer tt_;
    // The folder the schedule works in, looked at before each tick.
    WorkingFolder folder_ = WorkingFolder::Current();
    Journal journal_;
    ExportController controller_;
    bool scheduled_ = false;
    std::optional<RunResult> lastResult_;
};

} // namespace tivano::app
