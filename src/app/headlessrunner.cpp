#include "app/headlessrunner.h"

#include "app/exitstatus.h"
#include "app/terminationsignals.h"
#include "export/_dm.h"

#include <QCoreApplication>

#include <chrono>
#include <exception>

namespace tivano::app {

namespace {

constexpr int kFirstTick = 1000;
constexpr int kMinute = 60000;

} // namespace

HeadlessRunner::HeadlessRunner(FileSinkFactory files) : controller_(*this, std::move(files)) {
    tt_.setSingleShot(false);
    QObject::connect(&tt_, &QTimer::timeout, &context_, [this] { ScheduledTick(); });
    AnswerLaterStarts(*this, &context_, controller_);
    // A signal while an export runs stops it; the program ends once it has
    // returned (EndProgram), or at once when no export runs.
    AnswerTerminationSignals(&context_, [this] {
        if (controller_.EndWhenIdle())
            EndProgram();
    });
}

int HeadlessRunner::RunSchedule() {
    scheduled_ = true;
    forced = false;
    tt_.start(kFirstTick);
    return QCoreApplication::exec();
}

int HeadlessRunner::RunOnce(std::optional<TDateTime> day) {
    if (day)
        RunDay(*day);
    else
        RunCatchUp();
    return ExitStatusOf(lastResult_);
}

// A folder deleted, renamed or mounted over leaves the schedule exporting
// where nobody looks: the program says so and ends, with a status that a
// service manager restarts on (the start script ends with 78, and is not
// restarted, when the folder is not there at all).
void HeadlessRunner::ScheduledTick() {
    if (const std::optional<std::string> why = folder_.WhyGone()) {
        WriteJournalNotice(Priority::Error, "The working folder " + *why +
                                                ": the program ends (status " +
                                                std::to_string(exitstatus::kFolderGone) + ")");
        tt_.stop();
        QCoreApplication::exit(exitstatus::kFolderGone);
        return;
    }
    Guarded([this] { controller_.Tick(); });
    EndWhenTooManyCallsLeft();
}

void HeadlessRunner::RunCatchUp() {
    Guarded([this] { controller_.RunCatchUp(); });
    EndWhenTooManyCallsLeft();
}

void HeadlessRunner::RunDay(TDateTime day) {
    Guarded([this, day] { controller_.RunDay(day); });
    EndWhenTooManyCallsLeft();
}

// A server that freezes now and then leaves a call given up, with its
// thread and its connection, each time: a schedule that runs for months
// would gather them without end.
void HeadlessRunner::EndWhenTooManyCallsLeft() {
    if (!scheduled_ || !dm->backgroundCalls)
        return;
    const BackgroundCalls::Left left = dm->backgroundCalls->GivenUpStillRunning();
    if (left.count <= kMostCallsLeft)
        return;
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
        BackgroundCalls::Clock::now() - left.oldestBegun.value_or(BackgroundCalls::Clock::now()));
    WriteJournalNotice(Priority::Error,
                       std::to_string(left.count) +
                           " calls given up on a database or a disk that did not answer still run, "
                           "the oldest for " +
                           std::to_string(minutes.count()) + " min: the program ends (status " +
                           std::to_string(exitstatus::kCallsLeft) + ") to be started afresh");
    tt_.stop();
    QCoreApplication::exit(exitstatus::kCallsLeft);
}

void HeadlessRunner::Guarded(const std::function<void()>& tick) {
    std::string message;
    try {
        tick();
        return;
    } catch (const EJournaled&) {
        lastResult_ = RunResult::Failed; // its outcome told of it
        return;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown error";
    }
    ShowOutcome({RunResult::ExceptionReport, ExceptionReportText(message)});
}

void HeadlessRunner::ShowOutcome(const RunReport& report) {
    journal_.Write(report);
    lastResult_ = report.result;
}

void HeadlessRunner::StopMinuteTimer() {
    tt_.stop();
    tt_.setInterval(kMinute);
}

void HeadlessRunner::StartMinuteTimer() {
    if (scheduled_)
        tt_.start();
}

void HeadlessRunner::EndProgram() {
    // Ends exec() once the handler in progress has returned; a single run
    // ends when the run does.
    if (scheduled_)
        QCoreApplication::exit(exitstatus::kDone);
}

} // namespace tivano::app
