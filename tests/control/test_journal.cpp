// The journal's lines, and the counts of what an export wrote that they
// carry.

#include "control/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tivano {
namespace {

constexpr int kDec10 = 46366; // 2026-12-10 as a day number

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

RunReport Report(RunResult result, std::string text, std::optional<int> first,
                 std::optional<int> last, int punches, std::optional<int> failed) {
    RunReport report(result, std::move(text), first, last);
    report.punches = punches;
    report.failedDay = failed;
    return report;
}

TEST(JournalLine, EachOutcomeOnOneLineWithItsDetail) {
    struct Case {
        const char* name;
        RunReport report;
        std::string line;
    };
    const Case cases[] = {
        {"completed range",
         Report(RunResult::Completed, "Exportação concluida!", kDec10, kDec10 + 5, 812, {}),
         "2026-12-16 09:00:01 Exportação concluida! (dias 2026-12-10 a 2026-12-15; 812 "
         "marcações escritas)"},
        {"one day, one punch",
         Report(RunResult::Completed, "Exportação concluida!", kDec10, kDec10, 1, {}),
         "2026-12-16 09:00:01 Exportação concluida! (dia 2026-12-10; 1 marcação escrita)"},
        {"failed",
         Report(RunResult::Failed, "Erro: no such table: marcacoes", kDec10, kDec10 + 2, 40,
                kDec10 + 1),
         "2026-12-16 09:00:01 Erro: no such table: marcacoes (dias 2026-12-10 a 2026-12-12; 40 "
         "marcações escritas; falhou no dia 2026-12-11)"},
        {"interrupted",
         Report(RunResult::Interrupted, "Exportação interrompida!", kDec10, kDec10 + 2, 0, {}),
         "2026-12-16 09:00:01 Exportação interrompida! (dias 2026-12-10 a 2026-12-12; 0 "
         "marcações escritas)"},
        {"no start time",
         Report(RunResult::NotStarted, "Não definiu hora de inicio!", {}, {}, 0, {}),
         "2026-12-16 09:00:01 Não definiu hora de inicio!"},
        {"exception report, two lines made one",
         Report(RunResult::ExceptionReport, "Unable to write to x.ini\nDisk full.", {}, {}, 0, {}),
         "2026-12-16 09:00:01 Relatório de excepção: Unable to write to x.ini Disk full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JournalLine(At(2026, 12, 16, 9, 0, 1), c.report), c.line);
    }
}

TEST(JournalLine, IsWrittenWholeAndFlushed) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    WriteJournalLine(RunReport(RunResult::Completed, "Exportação concluida!"), out);
    std::rewind(out);
    char buffer[128] = {};
    ASSERT_NE(std::fgets(buffer, sizeof buffer, out), nullptr);
    std::fclose(out);
    const std::string line = buffer;
    EXPECT_EQ(line.size(), std::string("2026-12-16 09:00:01 Exportação concluida!\n").size());
    EXPECT_EQ(line.substr(19), " Exportação concluida!\n");
}

// A day file in memory that can fail its commit.
class MemorySink final : public FileSink {
public:
    explicit MemorySink(bool failCommit) : failCommit_(failCommit) {}
    void write(std::string_view) override {}
    void commit() override {
        if (failCommit_)
            throw std::runtime_error("disk full");
    }

private:
    bool failCommit_;
};

// Writes a day as the export does: the header, one line per punch, then the
// commit unless the day stops short.
void WriteDay(const FileSinkFactory& factory, int punches, bool complete) {
    std::unique_ptr<FileSink> file = factory("M-day.csv");
    file->write("DATAVALOR;...\r\n");
    for (int i = 0; i < punches; ++i)
        file->write("line\r\n");
    if (complete)
        file->commit();
}

TEST(RunRecorder, CountsThePunchesOfTheDaysPutInPlaceAndNamesTheFailingDay) {
    bool failCommit = false;
    RunRecorder recorder(
        [&failCommit](const std::string&) { return std::make_unique<MemorySink>(failCommit); });
    const FileSinkFactory factory = recorder.Factory();
    WriteDay(factory, 3, true);
    WriteDay(factory, 0, true);  // a day without punches
    WriteDay(factory, 5, false); // the failure came in the middle of the third day
    EXPECT_EQ(recorder.DaysBegun(), 3);
    EXPECT_EQ(recorder.DaysWritten(), 2);
    EXPECT_EQ(recorder.Punches(), 3);

    const RunReport failed = recorder.Report(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4);
    EXPECT_EQ(failed.failedDay, kDec10 + 2);
    EXPECT_EQ(failed.punches, 3);
    const RunReport interrupted =
        recorder.Report(RunResult::Interrupted, "Exportação interrompida!", kDec10, kDec10 + 4);
    EXPECT_FALSE(interrupted.failedDay);

    failCommit = true;
    EXPECT_THROW(WriteDay(factory, 7, true), std::runtime_error);
    EXPECT_EQ(recorder.Punches(), 3) << "a day whose file did not go in place is not counted";
}

TEST(RunRecorder, AFailureBeforeAnyDayNamesTheFirst) {
    RunRecorder recorder([](const std::string&) -> std::unique_ptr<FileSink> {
        throw std::runtime_error("Invalid filename");
    });
    EXPECT_THROW(recorder.Factory()("x"), std::runtime_error);
    EXPECT_EQ(recorder.Report(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4).failedDay, kDec10);
    RunRecorder untouched(nullptr);
    EXPECT_EQ(untouched.Report(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4).failedDay, kDec10);
}

} // namespace
} // namespace tivano
