#include "control/journal.h"

#include "export/_dm.h"

#include <array>
#include <utility>

namespace tivano {

std::string IsoDay(int day) {
    // Day 0 is 1899-12-30; 25569 is 1970-01-01.
    const std::time_t seconds = static_cast<std::time_t>(day - 25569) * 86400;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 16> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d", &utc);
    return text.data();
}

namespace {

// The days of the run and what it wrote; for a run with nothing to export,
// DATA and yesterday (its days would read backwards).
std::string Days(const RunReport& report) {
    if (!report.firstDay || !report.lastDay)
        return {};
    if (report.result == RunResult::NothingToDo)
        return "DATA " + IsoDay(*report.firstDay - 1) + ", ontem " + IsoDay(*report.lastDay);
    return (*report.firstDay == *report.lastDay
                ? "dia " + IsoDay(*report.firstDay)
                : "dias " + IsoDay(*report.firstDay) + " a " + IsoDay(*report.lastDay)) +
           "; " + std::to_string(report.punches) +
           (report.punches == 1 ? " marcação escrita" : " marcações escritas");
}

std::string Detail(const RunReport& report) {
    std::string detail = Days(report);
    const auto add = [&detail](const std::string& part, const char* separator = "; ") {
        if (!part.empty())
            detail += (detail.empty() ? "" : separator) + part;
    };
    if (report.failedDay)
        add("falhou no dia " + IsoDay(*report.failedDay));
    add(report.failureDetail, report.failedDay ? ": " : "; ");
    add(report.recordProblem);
    return detail.empty() ? detail : " (" + detail + ")";
}

std::string Stamp(const std::tm& localTime) {
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &localTime);
    return stamp.data();
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::string JournalLine(const std::tm& localTime, const RunReport& report) {
    const std::string prefix =
        report.result == RunResult::ExceptionReport ? "Relatório de excepção: " : "";
    std::string line = Stamp(localTime) + " " + prefix + report.text + Detail(report);
    // One line whatever the message holds.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// A line that cannot be written (a closed standard error) is dropped.
void WriteJournalLine(const RunReport& report, std::FILE* out) {
    std::fprintf(out, "%s\n", JournalLine(LocalNow(), report).c_str());
    std::fflush(out);
}

void WriteJournalNotice(const std::string& text, std::FILE* out) {
    std::fprintf(out, "%s %s\n", Stamp(LocalNow()).c_str(), text.c_str());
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
    if (result == RunResult::Failed) {
        report.failedDay = firstDay + (counts.daysBegun > 0 ? counts.daysBegun - 1 : 0);
        report.failureDetail = counts.failureDetail;
    }
    return report;
}

} // namespace tivano
