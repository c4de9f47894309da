// The record of the last run's outcome: written whole, read back alike, and
// read with tolerance (a damaged record says why, lines of a later version
// are passed over).

#include "control/runrecord.h"
#include "platform/ioerror.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;

constexpr int kDec10 = 46366; // 2026-12-10 as a day number

// Filled with values that a careless writer would lose: a text with a line end and a backslash in
// it, two warnings, and formats unlike the default m/d/yy. ReadsWithTolerance replaces parts of
// this record's text by their literal values, so a change here must be followed there.
RunRecord Sample() {
    RunReport report(RunResult::Failed, "Erro: q_marcacoes: line one\nline two \\ end", kDec10,
                     kDec10 + 5);
    report.punches = 812;
    report.warnings = {"DATA no futuro", "dia 2026-12-11 escrito de novo"};
    FormatSettings formats;
    formats.shortDateFormat = "dd.mm.yyyy";
    formats.dateSeparator = '.';
    formats.timeSeparator = 'h';
    return MakeRunRecord(report, RunKind::Day, 1797406204, formats);
}

// Puts both outcomes of a parse into one string that a table can compare. The pointer looks into
// the local variant, so the reason leaves as a string of its own.
std::string Why(std::string_view text) {
    const auto parsed = ParseRunRecord(text);
    const auto* damaged = std::get_if<DamagedRecord>(&parsed);
    return damaged ? damaged->why : "(read)";
}

TEST(RunRecord, ReadsBackWhatItWrote) {
    const RunRecord record = Sample();
    EXPECT_EQ(record.localTime.size(), 19u);
    EXPECT_EQ(record.localTime[10], 'T');
    const std::string text = FormatRunRecord(record);
    // One key a line, the label's text kept on its own line.
    EXPECT_NE(text.find("\nresult=failed\n"), std::string::npos) << text;
    // The line end at the front of the search ties the key to the start of a line; without it the
    // words could be found inside another value.
    EXPECT_NE(text.find("\nkind=day\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfirst_day=2026-12-10\nlast_day=2026-12-15\n"), std::string::npos)
        << text;
    // The line end inside the text is written as a backslash and an n, and the backslash as two.
    // The record so stays at one line a key, and the reader can tell an escaped line end from a
    // backslash that was in the text.
    EXPECT_NE(text.find("\ntext=Erro: q_marcacoes: line one\\nline two \\\\ end\n"),
              std::string::npos)
        << text;
    const auto parsed = ParseRunRecord(text);
    ASSERT_TRUE(std::holds_alternative<RunRecord>(parsed)) << Why(text);
    EXPECT_EQ(std::get<RunRecord>(parsed), record);

    // Every result and kind a run can have.
    for (RunResult result : {RunResult::Completed, RunResult::Interrupted, RunResult::Failed,
                             RunResult::NothingToDo, RunResult::ExceptionReport})
        for (RunKind kind : {RunKind::Scheduled, RunKind::RunNow, RunKind::Day}) {
            // Five results by three kinds make fifteen round trips. The days are taken out, so
            // that a day not set is also seen to come back as not set.
            RunRecord other = record;
            other.result = result;
            other.kind = kind;
            other.firstDay.reset();
            other.lastDay.reset();
            const auto back = ParseRunRecord(FormatRunRecord(other));
            ASSERT_TRUE(std::holds_alternative<RunRecord>(back));
            EXPECT_EQ(std::get<RunRecord>(back), other);
        }
}

// The run's own warnings come first and a line for each rewritten day follows, in order. With
// LineChanges the line tells what was added and taken away: 5 punches with {3, 0} give 3 more and
// 0 fewer, and the 5 does not show. Without them there is nothing to compare with, so the day's
// count, 2, is told instead.
TEST(RunRecord, TellsOfTheDaysWrittenAgainAfterTheRunsWarnings) {
    RunReport report(RunResult::Completed, "Exportação concluida!", kDec10 + 6, kDec10 + 6);
    report.warnings = {"Aviso: DATA em ./TivanoMarcacoes.ini (20/12/2026) é posterior a ontem"};
    report.rewrittenDays = {{kDec10, 5, LineChanges{3, 0}}, {kDec10 + 1, 2, std::nullopt}};
    const RunRecord record = MakeRunRecord(report, RunKind::RunNow, 1797406204, {});
    EXPECT_EQ(record.warnings,
              (std::vector<std::string>{
                  report.warnings.front(),
                  "dia 2026-12-10 escrito de novo: 3 marcações a mais, 0 a menos",
                  "dia 2026-12-11 escrito de novo: 2 marcações, sem registo nem ficheiro do "
                  "anterior"}));
}

// The calls given up that still run: written only when there are some,
// read back; a record of an older version, without them, has none; the
// oldest one's start comes from the steady clock as seconds since the epoch.
TEST(RunRecord, KeepsTheCallsGivenUpThatStillRun) {
    RunRecord record = Sample();
    EXPECT_EQ(FormatRunRecord(record).find("calls_left"), std::string::npos);
    const auto now = BackgroundCalls::Clock::now();
    // A start 90 minutes back is 5400 seconds, so 1797406204 becomes 1797400804. The steady clock
    // has no calendar: the start can only be had as the epoch given less the age. The 2 seconds
    // allow for the clock going on meanwhile and for rounding.
    NoteCallsLeft(record, {3, now - std::chrono::minutes(90)}, 1797406204);
    EXPECT_EQ(record.callsLeft, 3);
    EXPECT_NEAR(static_cast<double>(record.oldestCallLeft), 1797406204.0 - 5400, 2);
    const std::string text = FormatRunRecord(record);
    EXPECT_NE(text.find("\ncalls_left=3\noldest_call_left=" +
                        std::to_string(record.oldestCallLeft) + "\n"),
              std::string::npos)
        << text;
    const auto back = ParseRunRecord(text);
    ASSERT_TRUE(std::holds_alternative<RunRecord>(back)) << Why(text);
    EXPECT_EQ(std::get<RunRecord>(back), record);

    // No calls clears both fields again; a start left behind would make the record differ from
    // Sample().
    NoteCallsLeft(record, {}, 1797406204);
    EXPECT_EQ(record, Sample());
}

TEST(RunRecord, ReadsWithTolerance) {
    const std::string good = FormatRunRecord(Sample());
    // The text to replace must be in the good record: with no match find gives npos and replace
    // throws std::out_of_range. Just the first match is changed.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    std::string crlf;
    for (char c : good)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct Case {
        const char* name;
        std::string text;
        std::string why; // "(read)" when it reads
    };
    const Case cases[] = {
        {"CRLF line ends", crlf, "(read)"},
        {"no last line end", good.substr(0, good.size() - 1), "(read)"},
        {"a key of a later version", good + "next_run=2026-12-17T07:30\n", "(read)"},
        {"empty", "", "no format line"},
        {"binary junk",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0",
                     9),
         "line 1 is not key=value"},
        {"another format", replaced("format=1", "format=2"), "format 2 is not known"},
        {"cut short", good.substr(0, good.find("kind=")), "no kind"},
        {"unknown result", replaced("result=failed", "result=maybe"),
         "result 'maybe' is not known"},
        {"unknown kind", replaced("kind=day", "kind=hourly"), "kind 'hourly' is not known"},
        {"epoch not a number", replaced("epoch=1797406204", "epoch=soon"),
         "epoch 'soon' is not a number"},
        {"a day that does not exist", replaced("first_day=2026-12-10", "first_day=2026-02-30"),
         "first_day '2026-02-30' is not a date"},
        {"negative punches", replaced("punches=812", "punches=-1"), "punches '-1' is not a count"},
        {"a line without =", replaced("kind=day", "kind day"), "line 5 is not key=value"},
        {"calls given up", good + "calls_left=2\noldest_call_left=1797400000\n", "(read)"},
        {"calls given up not a count", good + "calls_left=many\noldest_call_left=1\n",
         "calls_left 'many' is not a count"},
        {"calls given up without a start", good + "calls_left=2\n",
         "oldest_call_left '' is not a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Why(c.text), c.why);
    }
}

TEST(RunRecord, FileIsReplacedWholeAndItsFaultsAreTold) {
    test::TempDir dir;
    const std::string path = dir.file(".TivanoMarcacoes.estado");
    EXPECT_TRUE(std::holds_alternative<NoRecord>(LoadRunRecord(path)));

    const RunRecord record = Sample();
    SaveRunRecord(record, CreateAtomicFile, path);
    // Differs from the first record in its result, so reading it back shows that the second save
    // replaced the file.
    RunRecord next = record;
    next.result = RunResult::Completed;
    SaveRunRecord(next, CreateAtomicFile, path);
    const RecordRead read = LoadRunRecord(path);
    ASSERT_TRUE(std::holds_alternative<RunRecord>(read));
    EXPECT_EQ(std::get<RunRecord>(read), next);
    EXPECT_EQ(test::SortedNames(dir.path()), std::vector<std::string>{".TivanoMarcacoes.estado"});

    // Damaged: the reason names the file.
    test::WriteFileBytes(path, "format=1\ngarbage\n");
    const RecordRead damaged = LoadRunRecord(path);
    ASSERT_TRUE(std::holds_alternative<DamagedRecord>(damaged));
    EXPECT_EQ(std::get<DamagedRecord>(damaged).why, path + ": line 2 is not key=value");
    // 102,400 bytes are over the 65,536 that are read. These bytes would fail as a key=value line
    // too, so the reason shows that the size is what decides.
    test::WriteFileBytes(path, std::string(100 * 1024, 'x'));
    EXPECT_EQ(std::get<DamagedRecord>(LoadRunRecord(path)).why,
              path + " cannot be read (larger than 65536 bytes)");

    // What another user may put in its place can be neither read nor
    // replaced, and is never waited on (--status would hang on a FIFO).
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        SCOPED_TRACE(test::KindText(kind));
        fs::remove_all(path);
        test::MakeSpecialFile(path, kind);
        // Set up before the record is touched: a load or a save that waited on a FIFO would
        // otherwise hang the test itself.
        const test::FifoWatchdog watchdog(path);
        const RecordRead special = LoadRunRecord(path);
        ASSERT_TRUE(std::holds_alternative<DamagedRecord>(special));
        EXPECT_EQ(std::get<DamagedRecord>(special).why,
                  path + " cannot be read (" + test::KindText(kind) + ", not a regular file)");
        EXPECT_THROW(SaveRunRecord(record, CreateAtomicFile, path), EInOutError);
        EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
    }
}

// The program never writes a record that --status cannot read back: a day
// an ISO date cannot hold (the first day of a run after DATA=31/12/9999) is
// left out; a record that would still not read back as it is, or would be
// too large to be read, is refused and the last one stays.
TEST(RunRecord, OnlyARecordThatReadsBackIsWritten) {
    // This is day 2958465. The day after it has a five-digit year, which yyyy-mm-dd cannot hold,
    // so MakeRunRecord drops it and keeps the run's other day. The last day itself is still kept,
    // as onTheEnd shows.
    const int lastDayThereIs = DayNumber(test::At(9999, 12, 31));
    const RunRecord pastTheEnd =
        MakeRunRecord(RunReport(RunResult::NothingToDo, "Ultima data maior que o dia de ontem!",
                                lastDayThereIs + 1, kDec10),
                      RunKind::Scheduled, 1797406204, FormatSettings{});
    EXPECT_EQ(pastTheEnd.firstDay, std::nullopt);
    EXPECT_EQ(pastTheEnd.lastDay, kDec10);
    const RunRecord onTheEnd =
        MakeRunRecord(RunReport(RunResult::Completed, "", lastDayThereIs, lastDayThereIs),
                      RunKind::Day, 1797406204, FormatSettings{});
    EXPECT_EQ(onTheEnd.firstDay, lastDayThereIs);

    test::TempDir dir;
    const std::string path = dir.file(".TivanoMarcacoes.estado");
    SaveRunRecord(pastTheEnd, CreateAtomicFile, path);
    const RecordRead read = LoadRunRecord(path);
    ASSERT_TRUE(std::holds_alternative<RunRecord>(read)) << std::get<DamagedRecord>(read).why;
    EXPECT_EQ(std::get<RunRecord>(read), pastTheEnd);

    struct Case {
        const char* name;
        std::function<void(RunRecord&)> change;
    };
    // The changes are made on the finished record, past MakeRunRecord, which would have dropped
    // the first. Day -693593 is 0001-01-01, so -693595 is two days before it; 70,000 characters
    // are over the 65,536 bytes that are read.
    const Case cases[] = {
        {"a first day past 9999-12-31", [&](RunRecord& r) { r.firstDay = lastDayThereIs + 1; }},
        {"a last day before year 1", [](RunRecord& r) { r.lastDay = -693595; }},
        {"larger than a record is read", [](RunRecord& r) { r.text = std::string(70000, 'x'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that one change alone is the cause of the refusal.
        RunRecord unreadable = pastTheEnd;
        c.change(unreadable);
        EXPECT_THROW(SaveRunRecord(unreadable, CreateAtomicFile, path), std::runtime_error);
        EXPECT_EQ(std::get<RunRecord>(LoadRunRecord(path)), pastTheEnd) << "the last one stays";
    }
}

// The run's formats take the place of the reader's, so that dates can be read as the run meant
// them. An empty short date format in the record stands for none recorded, and the reader's own
// then stays.
TEST(RunRecord, GivesTheReaderTheRunsFormats) {
    FormatSettings reader; // the "C" locale's m/d/yy
    const FormatSettings read = FormatsOfRun(Sample(), reader);
    EXPECT_EQ(read.shortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(read.dateSeparator, '.');
    EXPECT_EQ(read.timeSeparator, 'h');
    RunRecord older = Sample();
    older.shortDateFormat.clear();
    EXPECT_EQ(FormatsOfRun(older, reader).shortDateFormat, "m/d/yy") << "none recorded";
}

} // namespace
} // namespace tivano
