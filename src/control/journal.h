#pragma once
// The journal: each outcome of the scheduler, and each exception report, as
// one line on standard error with the local date and time. Under the
// systemd user unit the lines land in the journal, a history of the runs;
// when standard error is the journal's stream, each line begins with its
// priority instead of the date and time, which the journal adds itself.
// Plain C++, so that a run without a window writes the same lines.

#include "control/standarderror.h"
#include "export/dayreview.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // What the label has no room for: the file that failed and the system's
    // reason ("./out/M-20261201.csv: No space left on device").
    std::string failureDetail;
    // The label's text where it is not the outcome's: a run that exported
    // every day but could not store DATA shows "Exportação concluida!".
    std::optional<std::string> label;
    // What the operator must hear of although the run went on ("Aviso: ..."):
    // the label keeps its text, the journal line, the desktop and the
    // outcome's record (for a monitor) say it.
    std::vector<std::string> warnings;
    // Days read again (REVER) whose file was written again.
    std::vector<RewrittenDay> rewrittenDays;
    // Why the outcome's record could not be written; empty when it was.
    std::string recordProblem;
};

// "2026-12-16 09:00:01 Exportação concluida! (dias 2026-12-10 a 2026-12-15;
// 812 marcações escritas)", and the warnings after it; in the journal's
// form "<6>Exportação concluida! (...)". The text is the outcome's own;
// dates in the detail are ISO dates.
std::string JournalLine(const std::tm& localTime, const RunReport& report,
                        LineForm form = LineForm::Plain);

// The priority of an outcome's line: a failure or an exception report is an
// error, and so is a run that could not start for an "Erro: ..."; a run
// with a warning, a record that was not written, or no start time, a
// warning; the rest is information.
Priority PriorityOf(const RunReport& report);

// A journal line that another program made in the plain form (the running
// program's answer to a run handed over) in `form`, with `priority`: in the
// journal's form, without its date and time.
std::string HandedJournalLine(LineForm form, Priority priority, std::string_view plainLine);

// "dia 2026-12-14 escrito de novo: 3 marcações a mais, 0 a menos".
std::string RewrittenDayText(const RewrittenDay& day);
// The day of a text that RewrittenDayText made; nothing for any other text.
std::optional<int> RewrittenDayOfText(std::string_view text);
// What a desktop is told of besides a failure: each warning and each day
// written again, one notice each.
std::vector<std::string> Notices(const RunReport& report);

// The lines for now, on `out` (standard error by default), flushed at once:
// one for each day written again, then the outcome's.
void WriteJournalLine(const RunReport& report, std::FILE* out = stderr);

// An exception that left a tick after the tick's outcome told of it (its
// journal line and its record are written): it is reported as every
// exception is, without a second journal line.
class EJournaled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A line of the journal that is no outcome (what the program found as it
// started): the local date and time, then `text`.
void WriteJournalNotice(Priority priority, const std::string& text, std::FILE* out = stderr);

// The text of an exception report: a "." added when the message's last
// character sorts after ".".
std::string ExceptionReportText(const std::string& message);

// The journal of a program: each outcome as a line. The notice of a missing
// or wrong start time comes at every tick while it lasts, and is written
// once, when it first comes.
class Journal final {
public:
    explicit Journal(std::FILE* out = stderr) : out_(out) {}

    // False when the line was left out as a notice already written.
    bool Write(const RunReport& report);

private:
    std::FILE* out_;
    std::string lastNotice_;
};

struct ExportCounts;

// The outcome of an export over firstDay..lastDay with what it wrote; a
// failure names the day in progress.
RunReport ExportReport(RunResult result, std::string text, int firstDay, int lastDay,
                       const ExportCounts& counts);

} // namespace tivano
