/*
 * Turns a RunReport into text lines and writes them to a stream. ExportReport fills a report from
 * an export's counts, JournalLine joins its text, detail and warnings, and Stamped gives the
 * result either a priority prefix or a local date and time. The form is chosen from the stream
 * itself, so callers of the writing functions don't pass one. Journal sits on top and keeps the
 * last NotStarted text, so that a notice repeated at each tick is written once. The layout of the
 * stamp and of the rewritten-day text is also read back here, so writer and reader must change
 * together.
 */
#include "control/journal.h"

#include "control/scheduler.h"
#include "export/exportdays.h"
#include "platform/dateformat.h"

#include <array>
#include <unistd.h>
#include <utility>

namespace tivano {

namespace {

std::string Punches(int count) {
    return std::to_string(count) + (count == 1 ? " marcação" : " marcações");
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// Must equal the length of what Stamped puts before a plain line, the trailing space included:
// HandedJournalLine cuts off exactly this many characters.
constexpr std::size_t kStampSize = 20; // "2026-12-16 09:00:01 "

// One line whatever the message holds.
std::string OneLine(std::string line) {
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// Line breaks are flattened first, so a system message with a newline in it can't split one
// outcome into two entries. `localTime` is read only for the plain form.
std::string Stamped(LineForm form, Priority priority, const std::tm& localTime, std::string line) {
    line = OneLine(std::move(line));
    if (form == LineForm::Journal)
        return PriorityPrefix(priority) + line;
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &localTime);
    return std::string(stamp.data()) + " " + line;
}

// Whether `line` begins with the date and time that Stamped puts there.
bool HasStamp(std::string_view line) {
    constexpr std::string_view kPattern = "dddd-dd-dd dd:dd:dd ";
    if (line.size() < kStampSize)
        return false;
    // A 'd' in the pattern stands for one digit; other characters must match exactly. Ranges
    // aren't checked, so "9999-99-99 99:99:99 " passes too.
    for (std::size_t i = 0; i < kStampSize; ++i)
        if (kPattern[i] == 'd' ? line[i] < '0' || line[i] > '9' : line[i] != kPattern[i])
            return false;
    return true;
}

// The form of the lines written on `out`: standard error's own, or plain.
LineForm FormOf(std::FILE* out) {
    return fileno(out) == STDERR_FILENO ? StandardErrorForm() : LineForm::Plain;
}

// The days of the run and what it wrote; for a run without a new day to
// export, DATA and yesterday (its days would read backwards). Such a run may
// still have read days again (REVER), and written or failed on them.
std::string Days(const RunReport& report) {
    if (!report.firstDay || !report.lastDay)
        return {};
    const std::string written = std::to_string(report.punches) +
                                (report.punches == 1 ? " marcação escrita" : " marcações escritas");
    // The range starts the day after DATA, hence the minus one: with DATA and yesterday both
    // 2026-12-15, firstDay is the 16th and lastDay the 15th, and the text reads "DATA 2026-12-15,
    // ontem 2026-12-15".
    if (*report.firstDay > *report.lastDay)
        return "DATA " + IsoDate(*report.firstDay - 1) + ", ontem " + IsoDate(*report.lastDay) +
               (report.punches > 0 || report.result != RunResult::NothingToDo ? "; " + written
                                                                              : "");
    return (*report.firstDay == *report.lastDay
                ? "dia " + IsoDate(*report.firstDay)
                : "dias " + IsoDate(*report.firstDay) + " a " + IsoDate(*report.lastDay)) +
           "; " + written;
}

std::string Detail(const RunReport& report) {
    std::string detail = Days(report);
    const auto add = [&detail](const std::string& part, const char* separator = "; ") {
        if (!part.empty())
            detail += (detail.empty() ? "" : separator) + part;
    };
    if (report.failedDay)
        add("falhou no dia " + IsoDate(*report.failedDay));
    // With a failed day the reason follows it after a colon, as in "falhou no dia 2026-12-12:
    // ./out/x.csv: ..."; otherwise it is a part of its own. An empty part adds no separator.
    add(report.failureDetail, report.failedDay ? ": " : "; ");
    add(report.recordProblem);
    return detail.empty() ? detail : " (" + detail + ")";
}

} // namespace

std::string JournalLine(const std::tm& localTime, const RunReport& report, LineForm form) {
    const std::string prefix =
        report.result == RunResult::ExceptionReport ? "Relatório de excepção: " : "";
    std::string line = prefix + report.text + Detail(report);
    for (const std::string& warning : report.warnings)
        line += " " + warning;
    return Stamped(form, PriorityOf(report), localTime, std::move(line));
}

Priority PriorityOf(const RunReport& report) {
    switch (report.result) {
    case RunResult::Failed:
    case RunResult::ExceptionReport:
        return Priority::Error;
    case RunResult::NotStarted:
        // Nothing runs until the operator mends it, or this start ended
        // without its run.
        return report.text.starts_with(text::kErrorPrefix) ? Priority::Error : Priority::Warning;
    case RunResult::Completed:
    case RunResult::Interrupted:
    case RunResult::NothingToDo:
        break;
    }
    // Reached by runs that didn't fail: a completed run with one warning goes out as Warning, not
    // Info.
    return report.warnings.empty() && report.recordProblem.empty() ? Priority::Info
                                                                   : Priority::Warning;
}

std::string HandedJournalLine(LineForm form, Priority priority, std::string_view plainLine) {
    if (form == LineForm::Plain)
        return std::string(plainLine);
    if (HasStamp(plainLine))
        plainLine.remove_prefix(kStampSize);
    // The empty time is never printed, because the plain form has already returned above.
    return Stamped(form, priority, {}, std::string(plainLine));
}

namespace {
// Shared by RewrittenDayText and RewrittenDayOfText, so that the parser follows any change of
// wording.
constexpr std::string_view kRewrittenStart = "dia ", kRewrittenAfterDay = " escrito de novo: ";
} // namespace

std::string RewrittenDayText(const RewrittenDay& day) {
    const std::string start =
        std::string(kRewrittenStart) + IsoDate(day.day) + std::string(kRewrittenAfterDay);
    if (!day.changes)
        return start + Punches(day.punches) + ", sem registo nem ficheiro do anterior";
    return start + Punches(day.changes->added) + " a mais, " +
           std::to_string(day.changes->removed) + " a menos";
}

std::optional<int> RewrittenDayOfText(std::string_view text) {
    constexpr std::size_t kIsoDate = 10;
    if (!text.starts_with(kRewrittenStart))
        return std::nullopt;
    text.remove_prefix(kRewrittenStart.size());
    // The length is tested first because substr throws when its start lies past the end of the
    // text.
    if (text.size() < kIsoDate || !text.substr(kIsoDate).starts_with(kRewrittenAfterDay))
        return std::nullopt;
    return TryIsoDate(text.substr(0, kIsoDate));
}

std::vector<std::string> Notices(const RunReport& report) {
    std::vector<std::string> notices = report.warnings;
    for (const RewrittenDay& day : report.rewrittenDays)
        notices.push_back(RewrittenDayText(day));
    return notices;
}

// A line that cannot be written (a closed standard error) is dropped.
void WriteJournalLine(const RunReport& report, std::FILE* out) {
    // Taken once, so all lines of one report carry the same time.
    const std::tm local = LocalNow();
    const LineForm form = FormOf(out);
    for (const RewrittenDay& day : report.rewrittenDays)
        std::fprintf(out, "%s\n",
                     Stamped(form, Priority::Info, local, RewrittenDayText(day)).c_str());
    std::fprintf(out, "%s\n", JournalLine(local, report, form).c_str());
    std::fflush(out);
}

void WriteJournalNotice(Priority priority, const std::string& text, std::FILE* out) {
    std::fprintf(out, "%s\n", Stamped(FormOf(out), priority, LocalNow(), text).c_str());
    std::fflush(out);
}

std::string ExceptionReportText(const std::string& message) {
    // Letters and digits sort after '.', while '!' and ')' don't and stay as they are. Without the
    // cast, the last byte of an accented UTF-8 letter could be negative and miss its full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

bool Journal::Write(const RunReport& report) {
    if (report.result == RunResult::NotStarted) {
        // Only the text is compared, not the failure detail. Notices A, A, B, A give three lines:
        // the second A is dropped.
        if (report.text == lastNotice_)
            return false;
        lastNotice_ = report.text;
    } else {
        // Another outcome ends the silence, so the same notice is written again if it comes back
        // after a run.
        lastNotice_.clear();
    }
    WriteJournalLine(report, out_);
    return true;
}

RunReport ExportReport(RunResult result, std::string text, int firstDay, int lastDay,
                       const ExportCounts& counts) {
    RunReport report(result, std::move(text), firstDay, lastDay);
    report.punches = counts.punches;
    report.rewrittenDays = counts.rewritten;
    // As a warning, this raises an otherwise good run's priority without changing its result.
    if (counts.recordProblem)
        report.warnings.push_back("Aviso: " + *counts.recordProblem +
                                  ": os dias escritos não ficaram registados, e REVER pode vir a "
                                  "escrevê-los de novo");
    if (result == RunResult::Failed) {
        // A failure before any day was begun is put down to the first day of the range.
        report.failedDay = counts.lastDayBegun.value_or(firstDay);
        report.failureDetail = counts.failureDetail;
    }
    return report;
}

} // namespace tivano
