#pragma once
// The journal: each outcome of the scheduler, and each exception report, as
// one line on standard error with the local date and time. Under the
// systemd user unit the lines land in the journal, a history of the runs.
// Plain C++, so that a run without a window writes the same lines.

#include "platform/atomicfile.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace tivano {

enum class RunResult {
    Completed,      // every day written
    Interrupted,    // "Interromper...", or the program asked to end
    Failed,         // "Erro: ..."
    NothingToDo,    // the range was empty
    NotStarted,     // no valid start time
    ExceptionReport // an exception escaped a handler
};

// What one outcome was: the text the window shows, and what the label has no
// room for. Days are day numbers.
struct RunReport {
    RunReport(RunResult result_, std::string text_, std::optional<int> firstDay_ = {},
              std::optional<int> lastDay_ = {})
        : result(result_), text(std::move(text_)), firstDay(firstDay_), lastDay(lastDay_) {}

    RunResult result;
    std::string text;
    std::optional<int> firstDay;
    std::optional<int> lastDay;
    int punches = 0;
    std::optional<int> failedDay;
};

// "2026-12-16 09:00:01 Exportação concluida! (dias 2026-12-10 a 2026-12-15;
// 812 marcações escritas)". The text is the outcome's own; dates in the
// detail are ISO dates.
std::string JournalLine(const std::tm& localTime, const RunReport& report);

// The line for now, on `out` (standard error by default), flushed at once.
void WriteJournalLine(const RunReport& report, std::FILE* out = stderr);

// Counts what an export writes: the day files begun and put in place, and
// the punch lines in those put in place. Wraps the export's file factory.
class RunRecorder final {
public:
    explicit RunRecorder(FileSinkFactory inner);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    // The factory to hand to the export while this recorder lives.
    FileSinkFactory Factory();

    int DaysBegun() const { return daysBegun_; }
    int DaysWritten() const { return daysWritten_; }
    int Punches() const { return punches_; }

    // The outcome of an export over first..last with the recorder's counts;
    // a failure names the day in progress.
    RunReport Report(RunResult result, std::string text, int firstDay, int lastDay) const;

private:
    class CountingSink;

    FileSinkFactory inner_;
    int daysBegun_ = 0;
    int daysWritten_ = 0;
    int punches_ = 0;
};

} // namespace tivano
