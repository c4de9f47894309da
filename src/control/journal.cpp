#include "control/journal.h"

#include "export/exportdays.h"
#include "platform/dateformat.h"

#include <array>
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

std::string Stamped(const std::tm& localTime, std::string line) {
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &localTime);
    line = std::string(stamp.data()) + " " + line;
    // One line whatever the message holds.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// The days of the run and what it wrote; for a run without a new day to
// export, DATA and yesterday (its days would read backwards). Such a run may
// still have read days again (REVER), and written or failed on them.
std::string Days(const RunReport& report) {
    if (!report.firstDay || !report.lastDay)
        return {};
    const std::string written = std::to_string(report.punches) +
                                (report.punches == 1 ? " marcação escrita" : " marcações escritas");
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
    add(report.failureDetail, report.failedDay ? ": " : "; ");
    add(report.recordProblem);
    return detail.empty() ? detail : " (" + detail + ")";
}

} // namespace

std::string JournalLine(const std::tm& localTime, const RunReport& report) {
    const std::string prefix =
        report.result == RunResult::ExceptionReport ? "Relatório de excepção: " : "";
    std::string line = prefix + report.text + Detail(report);
    for (const std::string& warning : report.warnings)
        line += " " + warning;
    return Stamped(localTime, std::move(line));
}

namespace {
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
    const std::tm local = LocalNow();
    for (const RewrittenDay& day : report.rewrittenDays)
        std::fprintf(out, "%s\n", Stamped(local, RewrittenDayText(day)).c_str());
    std::fprintf(out, "%s\n", JournalLine(local, report).c_str());
    std::fflush(out);
}

void WriteJournalNotice(const std::string& text, std::FILE* out) {
    std::fprintf(out, "%s\n", Stamped(LocalNow(), text).c_str());
    std::fflush(out);
}

std::string ExceptionReportText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + '.';
    return message;
}

bool Journal::Write(const RunReport& report) {
    if (report.result == RunResult::NotStarted) {
        if (report.text == lastNotice_)
            return false;
        lastNotice_ = report.text;
    } else {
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
    if (counts.recordProblem)
        report.warnings.push_back("Aviso: " + *counts.recordProblem +
                                  ": os dias escritos não ficaram registados, e REVER pode vir a "
                                  "escrevê-los de novo");
    if (result == RunResult::Failed) {
        report.failedDay = counts.lastDayBegun.value_or(firstDay);
        report.failureDetail = counts.failureDetail;
    }
    return report;
}

} // namespace tivano
