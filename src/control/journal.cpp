#include "control/journal.h"

#include <array>
#include <memory>
#include <utility>

namespace tivano {

namespace {

std::string IsoDay(int day) {
    // Day 0 is 1899-12-30; 25569 is 1970-01-01.
    const std::time_t seconds = static_cast<std::time_t>(day - 25569) * 86400;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    std::array<char, 16> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d", &utc);
    return text.data();
}

std::string Detail(const RunReport& report) {
    std::string detail;
    if (report.firstDay && report.lastDay) {
        detail = *report.firstDay == *report.lastDay
                     ? "dia " + IsoDay(*report.firstDay)
                     : "dias " + IsoDay(*report.firstDay) + " a " + IsoDay(*report.lastDay);
        detail += "; " + std::to_string(report.punches) +
                  (report.punches == 1 ? " marcação escrita" : " marcações escritas");
    }
    if (report.failedDay)
        detail += (detail.empty() ? "" : "; ") + std::string("falhou no dia ") +
                  IsoDay(*report.failedDay);
    return detail.empty() ? detail : " (" + detail + ")";
}

} // namespace

std::string JournalLine(const std::tm& localTime, const RunReport& report) {
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S", &localTime);
    const std::string prefix =
        report.result == RunResult::ExceptionReport ? "Relatório de excepção: " : "";
    std::string line = std::string(stamp.data()) + " " + prefix + report.text + Detail(report);
    // One line whatever the message holds.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

void WriteJournalLine(const RunReport& report, std::FILE* out) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(out, "%s\n", JournalLine(local, report).c_str());
    std::fflush(out);
}

class RunRecorder::CountingSink final : public FileSink {
public:
    CountingSink(RunRecorder& recorder, std::unique_ptr<FileSink> inner)
        : recorder_(recorder), inner_(std::move(inner)) {}

    // The export writes one line per call: the header, then a punch each.
    void write(std::string_view bytes) override {
        inner_->write(bytes);
        ++lines_;
    }
    void commit() override {
        inner_->commit();
        ++recorder_.daysWritten_;
        recorder_.punches_ += lines_ > 0 ? lines_ - 1 : 0;
    }

private:
    RunRecorder& recorder_;
    std::unique_ptr<FileSink> inner_;
    int lines_ = 0;
};

RunRecorder::RunRecorder(FileSinkFactory inner) : inner_(std::move(inner)) {}

FileSinkFactory RunRecorder::Factory() {
    return [this](const std::string& path) -> std::unique_ptr<FileSink> {
        ++daysBegun_;
        return std::make_unique<CountingSink>(*this, inner_(path));
    };
}

RunReport RunRecorder::Report(RunResult result, std::string text, int firstDay, int lastDay) const {
    RunReport report(result, std::move(text), firstDay, lastDay);
    report.punches = punches_;
    if (result == RunResult::Failed)
        report.failedDay = firstDay + (daysBegun_ > 0 ? daysBegun_ - 1 : 0);
    return report;
}

} // namespace tivano
