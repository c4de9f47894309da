#include "headless/headlessrunner.h"

#include "export/_dm.h"
#include "headless/commandline.h"
#include "headless/terminationsignals.h"

#include <QCoreApplication>

#include <exception>

namespace tivano {

namespace {

constexpr int kFirstTick = 1000;
constexpr int kMinute = 60000;

int ExitStatusOf(std::optional<RunResult> result) {
    if (!result)
        return exitstatus::kFailed; // the run did not begin
    switch (*result) {
    case RunResult::Completed:
    case RunResult::NothingToDo:
        return exitstatus::kDone;
    case RunResult::Interrupted:
        return exitstatus::kInterrupted;
    case RunResult::Failed:
    case RunResult::NotStarted:
    case RunResult::ExceptionReport:
        break;
    }
    return exitstatus::kFailed;
}

} // namespace

HeadlessRunner::HeadlessRunner() {
    tt_.setSingleShot(false);
    QObject::connect(&tt_, &QTimer::timeout, &context_,
                     [this] { Guarded(&HeadlessRunner::ScheduledTick); });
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
    day_ = day;
    Guarded(&HeadlessRunner::OneRun);
    return ExitStatusOf(lastResult_);
}

void HeadlessRunner::ScheduledTick() {
    controller_.Tick();
}

void HeadlessRunner::OneRun() {
    if (day_)
        controller_.RunDay(*day_);
    else
        controller_.RunNow();
}

void HeadlessRunner::Guarded(void (HeadlessRunner::*tick)()) {
    std::string message;
    try {
        (this->*tick)();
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

} // namespace tivano
