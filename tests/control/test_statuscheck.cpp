// What --status tells a monitor: the level and the line, decided from the
// last run's record, DATA, INICIO and the time, as a table.

#include "control/statuscheck.h"
#include "platform/codepage.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>
#include <vector>

namespace tivano {
namespace {

using test::FixedClock;

using test::At;

constexpr std::int64_t kRecordEpoch = 1797406204; // when the sample run ended

// The epoch and the local time are set apart and not worked out one from the other, so the
// expected lines hold in whatever time zone the tests run. They name the same moment in UTC.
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

// Handed to Facts by value, so a test that changes its facts leaves this one as it is for the
// next.
const RunRecord kCompleted = Recorded(RunResult::Completed, "Exportação concluida!");

class StatusCheck : public ::testing::Test {
protected:
    // Puts together what CheckStatus decides from, as if the record's run had left its formats
    // behind. Tests that need other formats, a DATAREGISTO or another clock time change the result
    // before they pass it on.
    StatusFacts Facts(RecordRead record, std::string data, std::string inicio, TDateTime now) {
        StatusFacts facts;
        facts.record = std::move(record);
        facts.data = std::move(data);
        facts.inicio = std::move(inicio);
        facts.now = now;
        // Set apart from now, so the age in the lines is 3600s at whatever hour a case plays.
        facts.nowEpoch = kRecordEpoch + 3600;
        facts.formats = pt_;
        // Asked of facts.record because the parameter has been moved from by now.
        facts.formatsOfARun = std::holds_alternative<RunRecord>(facts.record);
        return facts;
    }

    FormatSettings pt_ = test::LocaleFormats("pt_PT.UTF-8");
    // A date without its year is of the current year.
    FixedClock clock_{At(2026, 12, 16, 9, 0)};
    ScopedClock scopedClock_{clock_};
};

// Before the bar stand the level, the findings, the last run with its time and kind, and DATA as
// an ISO date; after it the figures, with U for one that is not known. In the last case yesterday
// is the 15th, so DATA at the 13th is 2 days behind. That is critical and comes before the
// interrupted run, which is a warning. A bar in the run's text becomes a slash and a line end a
// blank, since the first bar is where a monitor begins to read figures.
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

// The level is the worst of the findings, in the order critical, unknown, warning, OK: a missing
// record with DATA behind is critical, and a damaged one with DATA in the future is unknown. This
// is not the order of the plugin exit codes, where unknown is 3 and critical 2, so the highest
// number must not be taken as the worst.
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
    // Used by two cases, which show its reason carried into the line and its level weighed against
    // a warning.
    const DamagedRecord damaged{"./.TivanoMarcacoes.estado: line 2 is not key=value"};
    // Yesterday's day falls due at the start minute plus 15: with 07:30, DATA one day behind is OK
    // at 7:44:59 and critical at 7:45:00. With 23:55 the grace ends at 0:10 of the next day, so at
    // 0:09 even two days behind are OK. Without a usable start time one day behind is accepted all
    // day and two are critical. DATA of today or later is a warning with 0 days behind, not a
    // negative count. A failed run is critical even when DATA is up to date or still within its
    // grace.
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
        {"no record, DATA behind", NoRecord{}, "13/12/2026", "07:30", At(2026, 12, 16, 9, 0),
         StatusLevel::Critical, "DATA atrasada: 2 dias por exportar; nenhuma exportação"},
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
        // The bar is counted in each case, so no finding or reason may bring in a second one.
        EXPECT_EQ(std::count(report.line.begin(), report.line.end(), '|'), 1) << report.line;
    }
}

// The problem takes the place of what would be said of DATA: the line does not call it empty,
// though the facts hold an empty text, and days_behind is U. The record was read on its own, so
// its punches and age are still given.
TEST_F(StatusCheck, ASettingsFileThatCannotBeReadLeavesDataUnknown) {
    StatusFacts facts = Facts(kCompleted, "", "", At(2026, 12, 16, 9, 0));
    facts.settingsProblem = "./TivanoMarcacoes.ini não se lê (Permission denied)";
    const StatusReport report = CheckStatus(facts);
    EXPECT_EQ(report.level, StatusLevel::Unknown);
    EXPECT_EQ(report.line, "TIVANO UNKNOWN - ./TivanoMarcacoes.ini não se lê (Permission "
                           "denied); última: Exportação concluida! às 2026-12-16 07:30:04 "
                           "(agendada) | days_behind=U punches=812 age=3600s");
}

// In dd/mm/yyyy 12/15/2026 would have a month 15, so it is no date and the level is critical. In
// the American order it is 15 December, which is yesterday.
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
    // 11 December is 4 days behind yesterday and 12 November 33, so both readings are critical.
    // The level cannot tell them apart, which is why the day in the line is looked for below.
    EXPECT_EQ(CheckStatus(facts).level, StatusLevel::Critical) << "read as 11 December";
    facts.dataRecord = "2026-11-12 / dd/mm/yyyy";
    const StatusReport report = CheckStatus(facts);
    EXPECT_EQ(report.level, StatusLevel::Critical) << "12 November is far behind";
    EXPECT_NE(report.line.find("DATA 2026-11-12"), std::string::npos) << report.line;
    // The American order cannot read this one at all, so an OK shows that the format in dataRecord
    // was used. The text and its record are changed together, as they name the same day.
    facts.data = "15/12/2026";
    facts.dataRecord = "2026-12-15 / dd/mm/yyyy";
    EXPECT_EQ(CheckStatus(facts).line.substr(0, 10), "TIVANO OK ") << CheckStatus(facts).line;
}

// Whatever the record holds, the line is one line of printable UTF-8 of at
// most 1,023 bytes, and its performance data arrive whole at its end: a
// monitor (NRPE 2 carries 1,024 bytes) cuts a longer one, and a control
// character would cut it sooner or reach the monitor's screen.
TEST_F(StatusCheck, TheLineIsPrintableBoundedAndEndsWithItsPerformanceData) {
    using namespace std::string_literals;
    // Day 46000 is 2025-12-09, so 3 days end on 2025-12-11 and 366 on 2026-12-09. The texts come
    // from RewrittenDayText, so that they have the form CheckStatus has to recognise in order to
    // count them.
    const auto rewritten = [](int count) {
        std::vector<std::string> warnings;
        for (int day = 0; day < count; ++day)
            warnings.push_back(RewrittenDayText({46000 + day, 8, LineChanges{1, 0}}));
        return warnings;
    };
    // Twenty warnings of over 300 bytes make more than 6,000, several times what the line may
    // hold.
    std::vector<std::string> manyLong;
    for (int i = 0; i < 20; ++i)
        manyLong.push_back("aviso " + std::to_string(i) + " " + std::string(300, 'x'));
    struct Case {
        const char* name;
        RunRecord record;
        std::string says;
        // The default is a control character, so a case that names nothing of its own still checks
        // something that must not appear.
        std::string saysNot = "\x01"; // never in a line
    };
    // The s after the first text keeps its zero byte, which would otherwise end it. A control
    // character becomes a question mark, one for the two bytes of C2 9B, as does a byte that is
    // not UTF-8; a tab becomes a blank. Three rewritten days are listed, while 366 are told as a
    // count with the first and last day. A long text is cut with dots but the time and DATA after
    // it stay. Of the twenty long warnings four are shown, shortened, and the other 16 are
    // counted.
    const Case cases[] = {
        {"NUL", Recorded(RunResult::Completed, "Exportação\0concluida!"s),
         "Exportação?concluida! às"},
        {"ESC and DEL", Recorded(RunResult::Completed, "\x1b[31mvermelho\x7f"),
         "?[31mvermelho? às"},
        {"C1 and a byte that is not UTF-8", Recorded(RunResult::Completed, "a\xc2\x9b b\xff c"),
         "a? b? c às"},
        {"a tab", Recorded(RunResult::Completed, "a\tb"), "a b às"},
        {"three days written again, listed",
         Recorded(RunResult::Completed, "Exportação concluida!", RunKind::Scheduled, rewritten(3)),
         "dia 2025-12-09 escrito de novo: 1 marcação a mais, 0 a menos; dia 2025-12-10"},
        {"a year of days written again, counted",
         Recorded(RunResult::Completed, "Exportação concluida!", RunKind::Scheduled,
                  rewritten(366)),
         "TIVANO WARNING - 366 dias escritos de novo, de 2025-12-09 a 2026-12-09; última: "
         "Exportação concluida!",
         "escrito de novo:"},
        {"a long text", Recorded(RunResult::Failed, "Erro: " + std::string(10000, 'e')),
         "eee... às 2026-12-16 07:30:04 (agendada); DATA 2026-12-15"},
        {"many long warnings",
         Recorded(RunResult::Completed, "Exportação concluida!", RunKind::Scheduled, manyLong),
         "xxx...; e mais 16; última: Exportação concluida!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusReport report =
            CheckStatus(Facts(c.record, "15/12/2026", "07:30", At(2026, 12, 16, 9, 0)));
        const std::string& line = report.line;
        // The limit is in bytes, and a letter such as ç takes two. A cut between those two would
        // leave half a character, which the UTF-8 check below would find.
        EXPECT_LE(line.size(), 1023u);
        EXPECT_TRUE(line.ends_with(" | days_behind=0 punches=812 age=3600s")) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 1) << line;
        EXPECT_TRUE(IsValidUtf8(line)) << line;
        EXPECT_EQ(std::find_if(line.begin(), line.end(),
                               [](char at) {
                                   // Without the cast the bytes of accented letters would be
                                   // negative where char is signed, and would count as below 0x20.
                                   // The C1 controls pass this test, since UTF-8 writes them with
                                   // bytes of 0x80 and over.
                                   const auto byte = static_cast<unsigned char>(at);
                                   return byte < 0x20 || byte == 0x7F;
                               }),
                  line.end())
            << line;
        EXPECT_EQ(FirstControlCharacter(line), std::nullopt) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(line.find(c.saysNot), std::string::npos) << line;
    }
}

// A settings file brought from the Windows program, before the first run
// here: no DATAREGISTO, no run that recorded its formats (none, or one of an
// earlier version). A monitor's locale says nothing of the program's: a DATA
// that reads as two days in two regional formats is not yet known, and the
// line is the same whatever locale the monitor runs in.
TEST_F(StatusCheck, DataBeforeTheFirstRunIsNeverReadInTheMonitorsLocale) {
    // Shared by the cases in which DATA reads as more than one day.
    const std::string unconfirmed = "ainda não confirmada por uma exportação";
    struct Case {
        const char* name;
        RecordRead record;
        std::string data;
        std::string dataRecord;
        StatusLevel level;
        std::vector<std::string> says;
    };
    // A DATA is accepted when the orders that can read it agree on the day: 15/12/2026 has no
    // month 15, and 10.10.2026 is the same day both ways, 66 days before yesterday. 05/12/2026 is
    // 5 December or 12 May, so the level is unknown, days_behind is U and the line lists the
    // readings. With a two-digit year 12/05/26 has a third one, year first. A text that no order
    // can read is critical, not unknown. A format named by DATAREGISTO settles it, even for a day
    // other than the one it records.
    const Case cases[] = {
        {"day first only", kCompleted, "15/12/2026", "", StatusLevel::Ok, {"DATA 2026-12-15 |"}},
        {"month first only", kCompleted, "12/15/2026", "", StatusLevel::Ok, {"DATA 2026-12-15 |"}},
        {"year first only", kCompleted, "2026-12-15", "", StatusLevel::Ok, {"DATA 2026-12-15 |"}},
        {"every reading the same day",
         kCompleted,
         "10.10.2026",
         "",
         StatusLevel::Critical,
         {"DATA atrasada: 66 dias", "DATA 2026-10-10 |"}},
        {"5 December or 12 May",
         kCompleted,
         "05/12/2026",
         "",
         StatusLevel::Unknown,
         {"DATA 05/12/2026 " + unconfirmed +
              ": é 2026-12-05 (dd/mm/yyyy) ou 2026-05-12 (mm/dd/yyyy), conforme o formato "
              "regional do programa; confirma-a a próxima exportação completa",
          "DATAREGISTO", "| days_behind=U punches=812"}},
        {"two-digit year: three readings",
         kCompleted,
         "12/05/26",
         "",
         StatusLevel::Unknown,
         {"é 2026-05-12 (dd/mm/yyyy) ou 2026-12-05 (mm/dd/yyyy) ou 2012-05-26 (yyyy/mm/dd)"}},
        {"no run at all",
         NoRecord{},
         "05/12/2026",
         "",
         StatusLevel::Unknown,
         {"nenhuma exportação registada nesta pasta", unconfirmed}},
        {"not a date in any order",
         kCompleted,
         "31/02/2026",
         "",
         StatusLevel::Critical,
         {"'31/02/2026' is not a valid date"}},
        {"the format DATAREGISTO names",
         kCompleted,
         "05/12/2026",
         "2026-12-05 / dd/mm/yyyy",
         StatusLevel::Critical,
         {"DATA atrasada: 10 dias", "DATA 2026-12-05 |"}},
        {"a hand edit, read in the format DATAREGISTO names",
         kCompleted,
         "12/11/2026",
         "2026-12-05 / dd/mm/yyyy",
         StatusLevel::Critical,
         {"DATA 2026-11-12 |"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty for each case and keeps the line of the first locale; the lines of the
        // other two must equal it to the letter.
        std::string first;
        for (const char* locale : {"C", "pt_PT.UTF-8", "en_US.UTF-8"}) {
            SCOPED_TRACE(locale);
            StatusFacts facts = Facts(c.record, c.data, "07:30", At(2026, 12, 16, 9, 0));
            facts.dataRecord = c.dataRecord;
            facts.formats = test::LocaleFormats(locale);
            // Facts set this to true for the cases that have a record, which would let the formats
            // just given decide how DATA is read.
            facts.formatsOfARun = false; // a record without formats, or none
            const StatusReport report = CheckStatus(facts);
            EXPECT_EQ(report.level, c.level) << report.line;
            for (const std::string& part : c.says)
                EXPECT_NE(report.line.find(part), std::string::npos) << report.line;
            if (first.empty())
                first = report.line;
            EXPECT_EQ(report.line, first);
        }
    }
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
    // The age is told in its larger units: 7509 seconds are 2 h 5 min, with the 9 seconds dropped,
    // and 40 days are given without hours. One call has its own singular form. With no calls there
    // is no finding, though the oldest one's start is set here too, so the count is what decides.
    // A failed run stays critical and the calls are still told beside it.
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
        // The start depends on nowEpoch, which Facts sets, so it can be worked out only now. The
        // facts hold a copy of the record made before, hence the second assignment below.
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
    // The difference is -100 seconds. It is given as 0, so that a monitor never gets a negative
    // age.
    facts.nowEpoch = kRecordEpoch - 100; // the clock was put back
    EXPECT_TRUE(CheckStatus(facts).line.ends_with(" age=0s"));
}

} // namespace
} // namespace tivano
