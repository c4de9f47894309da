// What --status tells a monitor: the level and the line, decided from the
// last run's record, DATA, INICIO and the time, as a table.

#include "control/statuscheck.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tivano {
namespace {

using test::FixedClock;

using test::At;

constexpr std::int64_t kRecordEpoch = 1797406204; // when the sample run ended

RunRecord Recorded(RunResult result, std::string text, RunKind kind = RunKind::Scheduled,
                   std::vector<std::string> warnings = {}) {
    RunRecord record;
    record.epoch = kRecordEpoch;
    record.localTime = "2026-12-16T07:30:04";
    record.kind = kind;
    record.result = result;
    record.firstDay = 46367; // 2026-12-11
    record.lastDay = 46371;  // 2026-12-15
    record.punches = 812;
    record.text = std::move(text);
    record.warnings = std::move(warnings);
    return record;
}

const RunRecord kCompleted = Recorded(RunResult::Completed, "Exportação concluida!");

class StatusCheck : public ::testing::Test {
protected:
    StatusFacts Facts(RecordRead record, std::string data, std::string inicio, TDateTime now) {
        StatusFacts facts;
        facts.record = std::move(record);
        facts.data = std::move(data);
        facts.inicio = std::move(inicio);
        facts.now = now;
        facts.nowEpoch = kRecordEpoch + 3600;
        facts.formats = pt_;
        return facts;
    }

    FormatSettings pt_ = test::LocaleFormats("pt_PT.UTF-8");
    // A date without its year is of the current year.
    FixedClock clock_{At(2026, 12, 16, 9, 0)};
    ScopedClock scopedClock_{clock_};
};

TEST_F(StatusCheck, TheLineFollowsThePluginConvention) {
    const StatusReport ok =
        CheckStatus(Facts(kCompleted, "15/12/2026", "07:30", At(2026, 12, 16, 8, 30, 4)));
    EXPECT_EQ(ok.level, StatusLevel::Ok);
    EXPECT_EQ(ok.line, "TIVANO OK - Exportação concluida! às 2026-12-16 07:30:04 (agendada); "
                       "DATA 2026-12-15 | days_behind=0 punches=812 age=3600s");

    const StatusReport unknown =
        CheckStatus(Facts(NoRecord{}, "", "07:30", At(2026, 12, 16, 8, 30)));
    EXPECT_EQ(unknown.line, "TIVANO UNKNOWN - nenhuma exportação registada nesta pasta; DATA "
                            "vazia | days_behind=U punches=U age=U");

    // The worst first; one line and one "|" whatever the texts hold.
    const StatusReport critical = CheckStatus(Facts(
        Recorded(RunResult::Interrupted, "Exportação | interrompida!\nsegunda linha", RunKind::Day),
        "13/12/2026", "07:30", At(2026, 12, 16, 8, 30)));
    EXPECT_EQ(critical.line,
              "TIVANO CRITICAL - DATA atrasada: 2 dias por exportar; a última exportação foi "
              "interrompida; última: Exportação / interrompida! segunda linha às 2026-12-16 "
              "07:30:04 (dia pedido); DATA 2026-12-13 | days_behind=2 punches=812 age=3600s");
}

TEST_F(StatusCheck, LevelsOverRecordDataStartTimeAndNow) {
    struct Case {
        const char* name;
        RecordRead record;
        std::string data;
        std::string inicio;
        TDateTime now;
        StatusLevel level;
        std::string says; // a part of the line
    };
    const DamagedRecord damaged{"./.TivanoMarcacoes.estado: line 2 is not key=value"};
    const Case cases[] = {
        // DATA against the start minute and its grace of 15 minutes.
        {"yesterday done", kCompleted, "15/12/2026", "07:30", At(2026, 12, 16, 23, 59),
         StatusLevel::Ok, "days_behind=0 "},
        {"before the start minute", kCompleted, "14/12/2026", "07:30", At(2026, 12, 16, 7, 29),
         StatusLevel::Ok, "days_behind=1 "},
        {"within the grace", kCompleted, "14/12/2026", "07:30", At(2026, 12, 16, 7, 44, 59),
         StatusLevel::Ok, "days_behind=1 "},
        {"after the grace", kCompleted, "14/12/2026", "07:30", At(2026, 12, 16, 7, 45),
         StatusLevel::Critical, "DATA atrasada: 1 dia por exportar"},
        {"two days behind before the start", kCompleted, "13/12/2026", "07:30",
         At(2026, 12, 16, 0, 1), StatusLevel::Critical, "DATA atrasada: 2 dias por exportar"},
        // The run of the 15th, at 23:55, may still be exporting the 14th.
        {"start minute late at night: grace past midnight", kCompleted, "13/12/2026", "23:55",
         At(2026, 12, 16, 0, 9), StatusLevel::Ok, "days_behind=2 "},
        {"start minute late at night: after its grace", kCompleted, "13/12/2026", "23:55",
         At(2026, 12, 16, 0, 10), StatusLevel::Critical, "2 dias por exportar"},
        {"start minute late at night: the day's run still to come", kCompleted, "14/12/2026",
         "23:55", At(2026, 12, 16, 23, 0), StatusLevel::Ok, "days_behind=1 "},
        {"no start time: one day behind is due", kCompleted, "14/12/2026", "",
         At(2026, 12, 16, 23, 0), StatusLevel::Ok, "days_behind=1 "},
        {"no start time: two days behind", kCompleted, "13/12/2026", "", At(2026, 12, 16, 0, 1),
         StatusLevel::Critical, "2 dias por exportar"},
        {"start time not a time", kCompleted, "14/12/2026", "7h30", At(2026, 12, 16, 23, 0),
         StatusLevel::Ok, "days_behind=1 "},
        {"start time with seconds and blanks", kCompleted, "14/12/2026", " 7:30:45 ",
         At(2026, 12, 16, 7, 45), StatusLevel::Critical, "1 dia por exportar"},
        {"DATA today", kCompleted, "16/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Warning, "DATA depois de ontem"},
        {"DATA in the future", kCompleted, "20/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Warning, "days_behind=0 "},
        {"DATA not a date", kCompleted, "31/02/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Critical, "DATA in ./TivanoMarcacoes.ini: '31/02/2026' is not a valid date"},
        {"DATA without its year, as the runs read it", kCompleted, "15/12", "07:30",
         At(2026, 12, 16, 9, 0), StatusLevel::Ok, "DATA 2026-12-15"},
        {"DATA empty: derived by the next run", kCompleted, "", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Ok, "DATA vazia | days_behind=U"},
        // The last run.
        {"failed", Recorded(RunResult::Failed, "Erro: Invalid filename"), "15/12/2026", "07:30",
         At(2026, 12, 16, 9, 0), StatusLevel::Critical,
         "a última exportação falhou; última: Erro: Invalid filename"},
        {"exception report", Recorded(RunResult::ExceptionReport, "Unable to write to x."),
         "14/12/2026", "07:30", At(2026, 12, 16, 7, 40), StatusLevel::Critical,
         "a última exportação falhou"},
        {"interrupted", Recorded(RunResult::Interrupted, "Exportação interrompida!"), "15/12/2026",
         "07:30", At(2026, 12, 16, 9, 0), StatusLevel::Warning,
         "a última exportação foi interrompida"},
        {"warnings of the run",
         Recorded(RunResult::Completed, "Exportação concluida!", RunKind::RunNow,
                  {"dia 2026-12-11 escrito de novo por REVER"}),
         "15/12/2026", "07:30", At(2026, 12, 16, 9, 0), StatusLevel::Warning,
         "dia 2026-12-11 escrito de novo por REVER; última: Exportação concluida! às "
         "2026-12-16 07:30:04 (processar já)"},
        {"nothing to export",
         Recorded(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!"), "15/12/2026",
         "07:30", At(2026, 12, 16, 9, 0), StatusLevel::Ok, "Ultima data maior"},
        // No record, or one that cannot be read; a failure still outweighs them.
        {"no record", NoRecord{}, "15/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Unknown, "punches=U age=U"},
        {"no record, DATA behind", NoRecord{}, "10/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Critical, "DATA atrasada: 5 dias por exportar; nenhuma exportação"},
        {"damaged record", damaged, "15/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Unknown,
         "o registo da última exportação não se lê: ./.TivanoMarcacoes.estado: line 2 is not "
         "key=value"},
        {"damaged record, DATA in the future", damaged, "20/12/2026", "07:30",
         At(2026, 12, 16, 9, 0), StatusLevel::Unknown, "DATA depois de ontem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusReport report = CheckStatus(Facts(c.record, c.data, c.inicio, c.now));
        EXPECT_EQ(report.level, c.level) << report.line;
        EXPECT_NE(report.line.find(c.says), std::string::npos) << report.line;
        EXPECT_EQ(std::count(report.line.begin(), report.line.end(), '|'), 1) << report.line;
    }
}

TEST_F(StatusCheck, ASettingsFileThatCannotBeReadLeavesDataUnknown) {
    StatusFacts facts = Facts(kCompleted, "", "", At(2026, 12, 16, 9, 0));
    facts.settingsProblem = "./TivanoMarcacoes.ini não se lê (Permission denied)";
    const StatusReport report = CheckStatus(facts);
    EXPECT_EQ(report.level, StatusLevel::Unknown);
    EXPECT_EQ(report.line, "TIVANO UNKNOWN - ./TivanoMarcacoes.ini não se lê (Permission "
                           "denied); última: Exportação concluida! às 2026-12-16 07:30:04 "
                           "(agendada) | days_behind=U punches=812 age=3600s");
}

TEST_F(StatusCheck, DataIsReadWithTheFormatsGiven) {
    StatusFacts facts = Facts(kCompleted, "12/15/2026", "07:30", At(2026, 12, 16, 9, 0));
    EXPECT_EQ(CheckStatus(facts).level, StatusLevel::Critical) << "not a day and month";
    facts.formats = test::LocaleFormats("en_US.UTF-8");
    EXPECT_EQ(CheckStatus(facts).line.substr(0, 10), "TIVANO OK ");
}

// The program's own DATA, written under pt_PT with its record, read by a
// monitor in another locale: the day the program meant, as the runs read it.
TEST_F(StatusCheck, DataIsReadAsTheProgramWroteIt) {
    StatusFacts facts = Facts(kCompleted, "12/11/2026", "07:30", At(2026, 12, 16, 9, 0));
    facts.formats = test::LocaleFormats("en_US.UTF-8");
    EXPECT_EQ(CheckStatus(facts).level, StatusLevel::Critical) << "read as 11 December";
    facts.dataRecord = "2026-11-12 / dd/mm/yyyy";
    const StatusReport report = CheckStatus(facts);
    EXPECT_EQ(report.level, StatusLevel::Critical) << "12 November is far behind";
    EXPECT_NE(report.line.find("DATA 2026-11-12"), std::string::npos) << report.line;
    facts.data = "15/12/2026";
    facts.dataRecord = "2026-12-15 / dd/mm/yyyy";
    EXPECT_EQ(CheckStatus(facts).line.substr(0, 10), "TIVANO OK ") << CheckStatus(facts).line;
}

// Calls given up on a frozen server that still run: a warning with their
// count and the oldest one's age, beside what else the record says.
TEST_F(StatusCheck, CallsGivenUpThatStillRunAreAWarning) {
    struct Case {
        RunResult result;
        int calls;
        std::int64_t ageSeconds; // of the oldest, at --status's time
        StatusLevel level;
        std::string finding; // "" for none
    };
    const Case cases[] = {
        {RunResult::Completed, 0, 0, StatusLevel::Ok, ""},
        {RunResult::Completed, 1, 45, StatusLevel::Warning,
         "1 chamada abandonada ainda em curso, a mais antiga há 45 s"},
        {RunResult::Completed, 3, 2 * 3600 + 5 * 60 + 9, StatusLevel::Warning,
         "3 chamadas abandonadas ainda em curso, a mais antiga há 2 h 5 min"},
        {RunResult::Completed, 9, 40 * 86400, StatusLevel::Warning,
         "9 chamadas abandonadas ainda em curso, a mais antiga há 40 dias"},
        {RunResult::Failed, 2, 12 * 60, StatusLevel::Critical,
         "2 chamadas abandonadas ainda em curso, a mais antiga há 12 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.calls) + " calls");
        RunRecord record = Recorded(c.result, "Exportação concluida!");
        record.callsLeft = c.calls;
        StatusFacts facts = Facts(record, "15/12/2026", "07:30", At(2026, 12, 16, 9, 0));
        record.oldestCallLeft = facts.nowEpoch - c.ageSeconds;
        facts.record = record;
        const StatusReport report = CheckStatus(facts);
        EXPECT_EQ(report.level, c.level) << report.line;
        if (c.finding.empty())
            EXPECT_EQ(report.line.find("abandonada"), std::string::npos) << report.line;
        else
            EXPECT_NE(report.line.find(c.finding), std::string::npos) << report.line;
    }
}

TEST_F(StatusCheck, AgeNeverCountsBackwards) {
    StatusFacts facts = Facts(kCompleted, "15/12/2026", "07:30", At(2026, 12, 16, 9, 0));
    facts.nowEpoch = kRecordEpoch - 100; // the clock was put back
    EXPECT_TRUE(CheckStatus(facts).line.ends_with(" age=0s"));
}

} // namespace
} // namespace tivano
