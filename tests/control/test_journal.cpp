// The journal's lines, and the counts of what an export wrote that they
// carry.

#include "control/journal.h"
#include "export/_dm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tivano {
namespace {

// Day numbers count days, so the cases reach other dates by adding to this one: kDec10 + 5 is
// 2026-12-15 and kDec10 - 2 is 2026-12-08.
constexpr int kDec10 = 46366; // 2026-12-10 as a day number

// std::tm counts years from 1900 and months from zero, so 2026 and 12 are stored as 126 and 11.
// The fields not set here, such as the weekday, stay zero, so a line built from this time may rest
// on the date and the time of day alone.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// The constructor takes the result, the text and the two days; the count of punches and the
// failing day are set afterwards. The other fields keep their defaults, and a test that needs one
// of them sets it on the report it gets back.
RunReport Report(RunResult result, std::string text, std::optional<int> first,
                 std::optional<int> last, int punches, std::optional<int> failed) {
    RunReport report(result, std::move(text), first, last);
    report.punches = punches;
    report.failedDay = failed;
    return report;
}

// A line is the date and time, the text and then the details in one pair of brackets. One day
// reads "dia", a range "dias ... a ...", and a report without days has no brackets at all. Only a
// count of exactly 1 takes the singular: 0 reads "0 marcações escritas".
TEST(JournalLine, EachOutcomeOnOneLineWithItsDetail) {
    struct Case {
        const char* name;
        RunReport report;
        std::string line;
    };
    // With nothing to export the first day lies after the last, and the line then gives DATA and
    // yesterday instead of a range. First day kDec10 + 6 (16 December) and last day kDec10 + 5
    // give "DATA 2026-12-15", the day before the first, and "ontem 2026-12-15", the last day
    // itself. A failing day is still named after them, even though it lies outside that range.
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
        {"failed on a file",
         [] {
             // Report() has no parameter for the failure's detail, so a lambda called on the spot
             // builds the report and adds it within the table's initialiser.
             RunReport r =
                 Report(RunResult::Failed, "Erro: I/O error 112", kDec10, kDec10, 0, kDec10);
             // The detail follows the failing day after a colon, inside the brackets. The failed
             // case above has none, and its line closes right after the day.
             r.failureDetail = "./out/M-20261210.csv: No space left on device";
             return r;
         }(),
         "2026-12-16 09:00:01 Erro: I/O error 112 (dia 2026-12-10; 0 marcações escritas; falhou "
         "no dia 2026-12-10: ./out/M-20261210.csv: No space left on device)"},
        {"interrupted",
         Report(RunResult::Interrupted, "Exportação interrompida!", kDec10, kDec10 + 2, 0, {}),
         "2026-12-16 09:00:01 Exportação interrompida! (dias 2026-12-10 a 2026-12-12; 0 "
         "marcações escritas)"},
        {"nothing to export: DATA and yesterday, not a range that runs backwards",
         Report(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!", kDec10 + 6,
                kDec10 + 5, 0, {}),
         "2026-12-16 09:00:01 Ultima data maior que o dia de ontem! (DATA 2026-12-15, ontem "
         "2026-12-15)"},
        {"a failure on a day read again, with no new day: DATA and yesterday too",
         Report(RunResult::Failed, "Erro: File access denied", kDec10 + 6, kDec10 + 5, 0,
                kDec10 + 3),
         "2026-12-16 09:00:01 Erro: File access denied (DATA 2026-12-15, ontem 2026-12-15; 0 "
         "marcações escritas; falhou no dia 2026-12-13)"},
        {"no start time",
         Report(RunResult::NotStarted, "Não definiu hora de inicio!", {}, {}, 0, {}),
         "2026-12-16 09:00:01 Não definiu hora de inicio!"},
        {"exception report, two lines made one",
         Report(RunResult::ExceptionReport, "Unable to write to x.ini\nDisk full.", {}, {}, 0, {}),
         "2026-12-16 09:00:01 Relatório de excepção: Unable to write to x.ini Disk full."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JournalLine(LocalTime(2026, 12, 16, 9, 0, 1), c.report), c.line);
    }
}

// For the journal's stream: the priority first, and no date and time (the
// journal adds its own); the same text otherwise.
TEST(JournalLine, InTheJournalsFormEachLineHasItsPriority) {
    // The number in front is the syslog level: 3 for an error, 4 for a warning, 6 for information.
    // The result alone does not settle it: two NotStarted reports below differ in nothing but
    // their text, and the one that begins with "Erro:" gets <3>, the other <4>.
    struct Case {
        const char* name;
        RunReport report;
        std::string line;
    };
    // A completed run is <6> on its own; the warning makes it <4>. The warning's text comes after
    // the closing bracket, not among the details.
    RunReport warned = Report(RunResult::Completed, "Exportação concluida!", kDec10, kDec10, 1, {});
    warned.warnings = {"Aviso: o dia 2026-12-10 ainda não acabou."};
    RunReport unrecorded = Report(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!",
                                  kDec10 + 6, kDec10 + 5, 0, {});
    // A record that could not be written also raises the line to <4>, but its text goes inside the
    // brackets, after a semicolon.
    unrecorded.recordProblem = "registo não gravado";
    const Case cases[] = {
        {"completed", Report(RunResult::Completed, "Exportação concluida!", kDec10, kDec10, 1, {}),
         "<6>Exportação concluida! (dia 2026-12-10; 1 marcação escrita)"},
        {"completed with a warning", warned,
         "<4>Exportação concluida! (dia 2026-12-10; 1 marcação escrita) Aviso: o dia "
         "2026-12-10 ainda não acabou."},
        {"a record not written", unrecorded,
         "<4>Ultima data maior que o dia de ontem! (DATA 2026-12-15, ontem 2026-12-15; registo "
         "não gravado)"},
        {"failed",
         Report(RunResult::Failed, "Erro: no such table: marcacoes", kDec10, kDec10, 0, kDec10),
         "<3>Erro: no such table: marcacoes (dia 2026-12-10; 0 marcações escritas; falhou no "
         "dia 2026-12-10)"},
        {"exception report, two lines made one",
         Report(RunResult::ExceptionReport, "Unable to write to x.ini\nDisk full.", {}, {}, 0, {}),
         "<3>Relatório de excepção: Unable to write to x.ini Disk full."},
        {"interrupted",
         Report(RunResult::Interrupted, "Exportação interrompida!", kDec10, kDec10, 0, {}),
         "<6>Exportação interrompida! (dia 2026-12-10; 0 marcações escritas)"},
        {"nothing to export",
         Report(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!", kDec10 + 6,
                kDec10 + 5, 0, {}),
         "<6>Ultima data maior que o dia de ontem! (DATA 2026-12-15, ontem 2026-12-15)"},
        {"no start time",
         Report(RunResult::NotStarted, "Não definiu hora de inicio!", {}, {}, 0, {}),
         "<4>Não definiu hora de inicio!"},
        {"a setting that stops every run",
         Report(RunResult::NotStarted, "Erro: INICIO holds a control character", {}, {}, 0, {}),
         "<3>Erro: INICIO holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The time is passed here as well, yet must not show up in the line.
        EXPECT_EQ(JournalLine(LocalTime(2026, 12, 16, 9, 0, 1), c.report, LineForm::Journal),
                  c.line);
        // The plain form is the journal's line after the date and time.
        EXPECT_EQ(PriorityPrefix(PriorityOf(c.report)) +
                      JournalLine(LocalTime(2026, 12, 16, 9, 0, 1), c.report).substr(20),
                  c.line);
    }
}

// The running program's answer to a run handed over comes in the plain
// form; the caller's journal takes it with its priority and without the
// date and time.
TEST(JournalLine, AHandedLineInEitherForm) {
    const std::string plain = "2026-12-16 09:00:01 Erro: Invalid filename (dia 2026-12-01)";
    // In the plain form the line is handed on as it came, and the priority leaves no mark on it.
    EXPECT_EQ(HandedJournalLine(LineForm::Plain, Priority::Error, plain), plain);
    EXPECT_EQ(HandedJournalLine(LineForm::Journal, Priority::Error, plain),
              "<3>Erro: Invalid filename (dia 2026-12-01)");
    // Not a date and time: kept whole.
    EXPECT_EQ(HandedJournalLine(LineForm::Journal, Priority::Info, "2026-12-16 Exportação"),
              "<6>2026-12-16 Exportação");
    // A "T" where the space belongs is enough for the start not to count as the journal's date and
    // time.
    EXPECT_EQ(HandedJournalLine(LineForm::Journal, Priority::Warning,
                                "2026-12-16T09:00:01 Exportação concluida!"),
              "<4>2026-12-16T09:00:01 Exportação concluida!");
    // An empty line has nothing to strip and leaves the bare priority.
    EXPECT_EQ(HandedJournalLine(LineForm::Journal, Priority::Info, ""), "<6>");
}

TEST(JournalLine, IsWrittenWholeAndFlushed) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // This report carries no days, so the line has no brackets. The time is not passed in, so the
    // test cannot know which one will be written.
    WriteJournalLine(RunReport(RunResult::Completed, "Exportação concluida!"), out);
    std::rewind(out);
    char buffer[128] = {};
    // fgets keeps the line's newline, so the comparisons below also prove that the line was ended.
    ASSERT_NE(std::fgets(buffer, sizeof buffer, out), nullptr);
    std::fclose(out);
    const std::string line = buffer;
    // Since the time is unknown, the length is compared with that of a line with a sample time.
    // Both sides count bytes, so the accented letters weigh the same in each.
    EXPECT_EQ(line.size(), std::string("2026-12-16 09:00:01 Exportação concluida!\n").size());
    // The date and time take 19 characters; cutting there keeps the space after them in the
    // comparison.
    EXPECT_EQ(line.substr(19), " Exportação concluida!\n");
}

// The journal's part of a run's outcome: the punches of the days put in
// place, and for a failure the day in progress.
TEST(ExportReport, CarriesThePunchesAndNamesTheFailingDay) {
    // Of these counts the report takes over the 40 punches and the day in progress, kDec10 + 2.
    // The range itself comes from the two days passed to ExportReport, not from the counts.
    const ExportCounts threeDaysBegun{3, 2, 40, kDec10 + 2, {}};
    const RunReport failed =
        ExportReport(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4, threeDaysBegun);
    EXPECT_EQ(failed.failedDay, kDec10 + 2);
    EXPECT_EQ(failed.punches, 40);
    EXPECT_EQ(failed.firstDay, kDec10);
    EXPECT_EQ(failed.lastDay, kDec10 + 4);
    // The same counts with another result: a day was in progress here too, but an interrupted run
    // names no failing day.
    EXPECT_FALSE(ExportReport(RunResult::Interrupted, "Exportação interrompida!", kDec10,
                              kDec10 + 4, threeDaysBegun)
                     .failedDay);
    // Default counts have no day in progress, so the first day of the range stands in for it.
    EXPECT_EQ(
        ExportReport(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4, ExportCounts{}).failedDay,
        kDec10)
        << "a failure before any day names the first";
    // The days read again (REVER) come before the run's first new day.
    const ExportCounts inTheReview{2, 1, 8, kDec10 - 2, {{kDec10 - 3, 8, LineChanges{1, 0}}}};
    const RunReport review =
        ExportReport(RunResult::Failed, "Erro: x", kDec10, kDec10 + 4, inTheReview);
    EXPECT_EQ(review.failedDay, kDec10 - 2);
    // The days already written again are kept although the run failed, so that they can still be
    // told.
    EXPECT_EQ(review.rewrittenDays, inTheReview.rewritten);
    EXPECT_TRUE(review.warnings.empty());

    // A problem in the counts becomes a warning of the report, with "Aviso: " before it and the
    // consequence for REVER after it. This is not the report's own recordProblem, which is shown
    // inside the brackets.
    ExportCounts unrecorded;
    unrecorded.recordProblem = "Unable to write to ./.TivanoMarcacoes.dias (Disk full)";
    EXPECT_EQ(
        ExportReport(RunResult::Completed, "Exportação concluida!", kDec10, kDec10, unrecorded)
            .warnings,
        std::vector<std::string>{
            "Aviso: Unable to write to ./.TivanoMarcacoes.dias (Disk full): os dias "
            "escritos não ficaram registados, e REVER pode vir a escrevê-los de novo"});
}

TEST(JournalLine, DaysWrittenAgainAndWarnings) {
    // The noun follows the number of punches added, whatever the number taken away: {1, 1} gives
    // "1 marcação a mais, 1 a menos" and {0, 2} gives "0 marcações a mais, 2 a menos". The day's
    // total, 815 in the first case, is shown only when the changes are unknown, as in the last
    // one.
    struct Case {
        RewrittenDay day;
        std::string text;
    } cases[] = {
        {{kDec10 + 4, 815, LineChanges{3, 0}},
         "dia 2026-12-14 escrito de novo: 3 marcações a mais, 0 a menos"},
        {{kDec10, 812, LineChanges{1, 1}},
         "dia 2026-12-10 escrito de novo: 1 marcação a mais, 1 a menos"},
        {{kDec10, 0, LineChanges{0, 2}},
         "dia 2026-12-10 escrito de novo: 0 marcações a mais, 2 a menos"},
        {{kDec10, 812, std::nullopt},
         "dia 2026-12-10 escrito de novo: 812 marcações, sem registo nem ficheiro do anterior"},
    };
    RunReport report(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!");
    for (const Case& c : cases) {
        EXPECT_EQ(RewrittenDayText(c.day), c.text);
        // The loop also fills the report, so the checks below can use the same texts in the same
        // order.
        report.rewrittenDays.push_back(c.day);
    }
    report.warnings = {"Aviso: um.", "Aviso: dois."};
    // The outcome's line carries the warnings, each after a space, but says nothing of the days
    // written again.
    EXPECT_EQ(JournalLine(LocalTime(2026, 12, 16, 9, 0, 1), report),
              "2026-12-16 09:00:01 Ultima data maior que o dia de ontem! Aviso: um. Aviso: dois.");
    // Notices puts the warnings first and the days after them; the lines written to the journal
    // below have the days first and the warnings at the end.
    EXPECT_EQ(Notices(report),
              (std::vector<std::string>{"Aviso: um.", "Aviso: dois.", cases[0].text, cases[1].text,
                                        cases[2].text, cases[3].text}));

    // Each day written again on a line of its own, before the outcome's.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    WriteJournalLine(report, out);
    std::rewind(out);
    std::vector<std::string> lines;
    // Each pass reads one whole line, since the lines are shorter than the buffer. Cutting at 20
    // would throw on a line too short to hold a date and time, so such a line cannot pass unseen.
    for (char buffer[256]; std::fgets(buffer, sizeof buffer, out);)
        lines.push_back(std::string(buffer).substr(20)); // after the date and time
    std::fclose(out);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         cases[0].text + "\n", cases[1].text + "\n", cases[2].text + "\n",
                         cases[3].text + "\n",
                         "Ultima data maior que o dia de ontem! Aviso: um. Aviso: dois.\n"}));
}

// The notice of a missing or wrong start time comes at every tick: it is
// written when it first comes, and again only after another line.
TEST(Journal, WritesARepeatedNoticeOnce) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Journal journal(out);
    const RunReport noStart(RunResult::NotStarted, "Não definiu hora de inicio!");
    const RunReport badStart(RunResult::NotStarted, "Hora de inicio incorrecta!");
    const RunReport done(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!");
    // The elements of a braced list are evaluated from left to right, so the six writes happen in
    // the order in which they stand here.
    const bool written[] = {journal.Write(noStart),  journal.Write(noStart),
                            journal.Write(badStart), journal.Write(done),
                            journal.Write(done),     journal.Write(badStart)};
    // The second noStart is held back. The repeated "done" is written both times, as it is an
    // outcome and not a notice of the start time. The last badStart is written again because
    // "done" came after the first one.
    EXPECT_EQ(std::vector<bool>(std::begin(written), std::end(written)),
              (std::vector<bool>{true, false, true, true, true, true}));
    std::rewind(out);
    int lines = 0;
    // Each newline adds one, so the file itself is counted, not only what Write returned: five
    // true answers must mean five lines.
    for (int c; (c = std::fgetc(out)) != EOF;)
        lines += c == '\n';
    std::fclose(out);
    EXPECT_EQ(lines, 5);
}

// A full stop is added after a letter, but not after a stop that is already there or after an
// exclamation mark.
TEST(ExceptionReportText, EndsWithAFullStop) {
    EXPECT_EQ(ExceptionReportText("Unable to write to ./TivanoMarcacoes.ini"),
              "Unable to write to ./TivanoMarcacoes.ini.");
    EXPECT_EQ(ExceptionReportText("Disk full."), "Disk full.");
    EXPECT_EQ(ExceptionReportText("what?!"), "what?!") << "'!' sorts before '.'";
    EXPECT_EQ(ExceptionReportText("Não há conceição"), "Não há conceição.");
    // An empty text has no last character to look at and stays empty, without a lone full stop.
    EXPECT_EQ(ExceptionReportText(""), "");
}

} // namespace
} // namespace tivano
