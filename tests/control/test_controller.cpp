// The controller driven through a view of the test's own, as the program
// without a window drives it: what a tick shows and in which order, the
// ticks that run nothing, a start minute missed and made up (RECUPERAR), a
// stop and the program's end asked for during an export, one day asked for
// from outside, and the date field's rules.

#include "control/exportcontroller.h"
#include "control/runrecord.h"
#include "control/scheduler.h"
#include "control/tickview.h"
#include "platform/dateformat.h"
#include "support/fixedclock.h"
#include "support/nonregularfiles.h"
#include "support/punchdb.h"
#include "support/testsupport.h"
#include "support/workingfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tivano {
namespace {

using test::At;
using test::FixedClock;

// Notes each thing a tick asks of it, in order; the date field is a text
// and a flag.
class RecordingView final : public TickView {
public:
    void ShowOutcome(const RunReport& report) override {
        calls.push_back("outcome " + report.text);
        results.push_back(report.result);
        details.push_back(report.failureDetail);
    }
    void HideOutcome() override { calls.push_back("hide outcome"); }
    void ShowInProgress(bool shown) override {
        calls.push_back(shown ? "in progress" : "not in progress");
        if (shown && duringExport)
            duringExport();
    }
    void ShowStopButton(bool shown) override {
        calls.push_back(shown ? "stop button" : "no stop button");
    }
    std::string DateFieldText() const override { return field; }
    void SetDateFieldText(const std::string& text) override { field = text; }
    bool DateFieldShown() const override { return fieldShown; }
    void ShowDateField(bool shown) override { fieldShown = shown; }
    void StopMinuteTimer() override { calls.push_back("timer off"); }
    void StartMinuteTimer() override { calls.push_back("timer on"); }
    void EndProgram() override { calls.push_back("end"); }

    std::vector<std::string> calls;
    std::vector<RunResult> results;
    std::vector<std::string> details;
    std::string field;
    bool fieldShown = false;
    // Runs as the progress line shows, inside the tick.
    std::function<void()> duringExport;
};

// A working folder with the fixture punches of 1 and 2 December 2026, now 4
// December 2026 at 07:30:10.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = test::CreateSqliteDatabase(folder_.dir.path().string());
        test::WriteFileBytes(folder_.file("Tivano.UDL"), db_->ConnectionString());
        db_->CreateTable();
        db_->InsertFixturePunches();
    }
    void Settings(const std::string& lines) {
        test::WriteFileBytes(folder_.file("TivanoMarcacoes.ini"), "[OPCOES]\r\n" + lines);
    }
    std::string SettingsBytes() const {
        return test::ReadFileBytes(folder_.file("TivanoMarcacoes.ini"));
    }
    std::vector<std::string> DayFiles() const {
        std::vector<std::string> names = test::SortedNames(folder_.dir.path());
        std::erase_if(names, [](const std::string& name) { return !name.ends_with(".csv"); });
        return names;
    }

    test::WorkingFolder folder_;
    FixedClock clock_{At(2026, 12, 4, 7, 30, 10)};
    ScopedClock scopedClock_{clock_};
    std::unique_ptr<test::PunchDatabase> db_;
    RecordingView view_;
    ExportController controller_{view_};
};

TEST_F(ControllerTest, AScheduledTickExportsFromDataToYesterdayAndTellsTheView) {
    Settings("INICIO=07:30\r\nDATA=30/11/2026\r\n");
    controller_.Tick();
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"timer off", "hide outcome", "in progress", "stop button",
                                        "outcome Exportação concluida!", "not in progress",
                                        "no stop button", "timer on"}));
    EXPECT_EQ(DayFiles(),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "MARCACOES-20261202.csv",
                                        "MARCACOES-20261203.csv"}));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=03/12/2026\r\n"
                               "DATAREGISTO=2026-12-03 / dd/mm/yyyy\r\n");
    EXPECT_FALSE(controller_.Exporting());
    EXPECT_FALSE(forced);
}

// A tick that runs nothing still hands the timer back; what it shows says
// why, or nothing when the minute is not the start time.
TEST_F(ControllerTest, ATickThatRunsNothingSaysWhyAndKeepsTheSchedule) {
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"another minute", "INICIO=09:00\r\nDATA=30/11/2026\r\n", {"hide outcome"}},
        {"no start time", "DATA=30/11/2026\r\n", {std::string("outcome ") + text::kNoStartTime}},
        {"a start time that is none",
         "INICIO=25:99\r\nDATA=30/11/2026\r\n",
         {std::string("outcome ") + text::kBadStartTime}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        view_.calls.clear();
        controller_.Tick();
        std::vector<std::string> expected{"timer off"};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.insert(expected.end(), {"not in progress", "no stop button", "timer on"});
        EXPECT_EQ(view_.calls, expected);
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\n" + c.settings) << "DATA stays";
    }
}

// A settings value with a control character is not taken: the run stops
// with an "Erro:" naming the key before it reads a punch or writes a file,
// and DATA stays. A FICHEIRO cut at its NUL would put every day in one file
// named "MAR". A start time that is not taken starts no run.
TEST_F(ControllerTest, ASettingWithAControlCharacterStopsTheRunBeforeAnything) {
    struct Case {
        const char* name;
        std::string settings;
        std::string error;
        RunResult result = RunResult::Failed;
    };
    const std::string nul(1, '\0');
    const auto error = [](const char* key, const char* code, int place) {
        return std::string("outcome Erro: ") + key + " in ./TivanoMarcacoes.ini holds a control " +
               "character (" + code + ") at character " + std::to_string(place) +
               ": the value is not used";
    };
    const Case cases[] = {
        {"NUL in FICHEIRO", "INICIO=07:30\r\nDATA=30/11/2026\r\nFICHEIRO=.\\MAR" + nul + "COES\r\n",
         error("FICHEIRO", "U+0000", 6)},
        {"ESC in DATA", "INICIO=07:30\r\nDATA=30/11/2026\x1b\r\n", error("DATA", "U+001B", 11)},
        {"tab in REVER", "INICIO=07:30\r\nDATA=30/11/2026\r\nREVER=1\t2\r\n",
         error("REVER", "U+0009", 2)},
        {"C1 in DATAREGISTO",
         "INICIO=07:30\r\nDATA=30/11/2026\r\nDATAREGISTO=2026-11-30\xc2\x9b / dd/mm/yyyy\r\n",
         error("DATAREGISTO", "U+009B", 11)},
        {"ESC in RECUPERAR", "INICIO=07:30\r\nDATA=30/11/2026\r\nRECUPERAR=1\x1b\r\n",
         error("RECUPERAR", "U+001B", 2)},
        {"NUL in INICIO", "INICIO=07:30" + nul + "\r\nDATA=30/11/2026\r\n",
         error("INICIO", "U+0000", 6), RunResult::NotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        view_.calls.clear();
        view_.results.clear();
        controller_.Tick();
        EXPECT_EQ(view_.results, std::vector<RunResult>{c.result});
        EXPECT_NE(std::find(view_.calls.begin(), view_.calls.end(), c.error), view_.calls.end())
            << ::testing::PrintToString(view_.calls);
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_FALSE(std::filesystem::exists(folder_.file("MAR")));
        EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\n" + c.settings) << "DATA stays";
    }
}

// RECUPERAR=1: a scheduled tick after today's start minute, with a day over
// not exported, runs the start minute's catch-up once; then the schedule
// goes on as before. Each case is one program: its ticks, what each showed
// (nothing but the outcome hidden when empty), and DATA at the end.
TEST_F(ControllerTest, AMissedStartMinuteIsMadeUpOnceWhenRecuperarAsksForIt) {
    struct TickAt {
        TDateTime at;
        std::vector<RunResult> shown;
    };
    struct Case {
        const char* name;
        std::string settings;
        std::vector<TickAt> ticks;
        std::string dataAfter;
    };
    const auto on = [](const std::string& data, const std::string& more = "") {
        return "INICIO=07:30\r\nRECUPERAR=1\r\nDATA=" + data + "\r\n" + more;
    };
    const std::string missingFolder = "FICHEIRO=.\\gone\\M\r\n";
    const std::vector<RunResult> none;
    const std::vector<RunResult> completed{RunResult::Completed};
    const std::vector<RunResult> failed{RunResult::Failed};
    const Case cases[] = {
        {"no RECUPERAR: the start minute alone",
         "INICIO=07:30\r\nDATA=30/11/2026\r\n",
         {{At(2026, 12, 4, 10, 0), none}, {At(2026, 12, 4, 23, 59), none}},
         "30/11/2026"},
        {"RECUPERAR=0",
         "INICIO=07:30\r\nRECUPERAR=0\r\nDATA=30/11/2026\r\n",
         {{At(2026, 12, 4, 10, 0), none}},
         "30/11/2026"},
        {"started after the start minute, days behind",
         on("30/11/2026"),
         {{At(2026, 12, 4, 10, 0, 1), completed}, {At(2026, 12, 4, 10, 1, 1), none}},
         "03/12/2026"},
        {"DATA empty: from the earliest punch",
         on(""),
         {{At(2026, 12, 4, 10, 0), completed}, {At(2026, 12, 4, 10, 1), none}},
         "03/12/2026"},
        {"DATA yesterday already",
         on("03/12/2026"),
         {{At(2026, 12, 4, 10, 0), none}},
         "03/12/2026"},
        {"DATA later than yesterday",
         on("10/12/2026"),
         {{At(2026, 12, 4, 10, 0), none}},
         "10/12/2026"},
        {"started before the start minute",
         on("30/11/2026"),
         {{At(2026, 12, 4, 7, 0), none},
          {At(2026, 12, 4, 7, 29, 59), none},
          {At(2026, 12, 4, 7, 30, 5), completed},
          {At(2026, 12, 4, 7, 31, 5), none}},
         "03/12/2026"},
        {"the start minute's run failed: not again after it",
         on("30/11/2026", missingFolder),
         {{At(2026, 12, 4, 7, 30, 5), failed},
          {At(2026, 12, 4, 7, 31, 5), none},
          {At(2026, 12, 4, 12, 0), none}},
         "30/11/2026"},
        {"a made-up run that failed: once a day",
         on("30/11/2026", missingFolder),
         {{At(2026, 12, 4, 10, 0), failed},
          {At(2026, 12, 4, 10, 1), none},
          {At(2026, 12, 4, 18, 0), none},
          {At(2026, 12, 5, 7, 0), none},
          {At(2026, 12, 5, 7, 30), failed},
          {At(2026, 12, 5, 7, 31), none}},
         "30/11/2026"},
        {"asleep through a start minute, then another",
         on("30/11/2026"),
         {{At(2026, 12, 4, 7, 29), none},
          {At(2026, 12, 4, 9, 15), completed},
          {At(2026, 12, 6, 8, 0), completed},
          {At(2026, 12, 6, 8, 1), none}},
         "05/12/2026"},
        // The run tells of it, as the start minute's would, and once.
        {"DATA not a date",
         on("2026-11-30"),
         {{At(2026, 12, 4, 10, 0), failed}, {At(2026, 12, 4, 10, 1), none}},
         "2026-11-30"},
        // Refused as a start time that is not one; the start minute runs.
        {"RECUPERAR neither 1 nor 0",
         "INICIO=07:30\r\nRECUPERAR=sim\r\nDATA=30/11/2026\r\n",
         {{At(2026, 12, 4, 7, 0), {RunResult::NotStarted}},
          {At(2026, 12, 4, 7, 30), completed},
          {At(2026, 12, 4, 10, 0), {RunResult::NotStarted}}},
         "03/12/2026"},
        {"RECUPERAR with a control character",
         "INICIO=07:30\r\nRECUPERAR=1\x1b\r\nDATA=30/11/2026\r\n",
         {{At(2026, 12, 4, 10, 0), {RunResult::NotStarted}}},
         "30/11/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        RecordingView view;
        ExportController controller{view};
        for (const TickAt& tick : c.ticks) {
            SCOPED_TRACE(DateTimeToStr(tick.at));
            clock_.set(tick.at);
            view.results.clear();
            view.calls.clear();
            controller.Tick();
            EXPECT_EQ(view.results, tick.shown) << ::testing::PrintToString(view.calls);
            if (tick.shown.empty()) {
                EXPECT_EQ(view.calls,
                          (std::vector<std::string>{"timer off", "hide outcome", "not in progress",
                                                    "no stop button", "timer on"}));
            }
            if (tick.shown == completed || tick.shown == failed) {
                const RecordRead record = LoadRunRecord();
                ASSERT_TRUE(std::holds_alternative<RunRecord>(record));
                EXPECT_EQ(std::get<RunRecord>(record).kind, RunKind::Scheduled);
                EXPECT_EQ(std::get<RunRecord>(record).result, tick.shown.front());
            }
        }
        EXPECT_NE(SettingsBytes().find("\r\nDATA=" + c.dataAfter + "\r\n"), std::string::npos)
            << SettingsBytes();
        for (const std::string& name : DayFiles())
            std::filesystem::remove(folder_.file(name));
    }
}

// DATA on the last day there is: nothing to export, and the run's record
// reads back (the run's first day, the day after it, is no date to write).
TEST_F(ControllerTest, DataOnTheLastDayThereIsLeavesARecordThatReadsBack) {
    Settings("INICIO=07:30\r\nDATA=31/12/9999\r\n");
    controller_.Tick();
    EXPECT_EQ(view_.results, std::vector<RunResult>{RunResult::NothingToDo});
    const RecordRead record = LoadRunRecord();
    ASSERT_TRUE(std::holds_alternative<RunRecord>(record)) << std::get<DamagedRecord>(record).why;
    EXPECT_EQ(std::get<RunRecord>(record).result, RunResult::NothingToDo);
    EXPECT_EQ(std::get<RunRecord>(record).firstDay, std::nullopt);
    EXPECT_EQ(std::get<RunRecord>(record).lastDay, DayNumber(At(2026, 12, 3)));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=31/12/9999\r\n");
}

// A settings file that is there and cannot be read (what another user may
// put at its name) is no file without keys: a scheduled tick says so once
// as it would of a missing start time, a run asked for fails, naming the
// file; nothing is exported, nothing waits on a FIFO.
TEST_F(ControllerTest, ASettingsFileThatCannotBeReadIsNamedAndExportsNothing) {
    const std::string name = folder_.file("TivanoMarcacoes.ini");
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        for (const bool asked : {false, true}) {
            SCOPED_TRACE(std::string(test::KindText(kind)) + (asked ? ", run now" : ", scheduled"));
            test::MakeSpecialFile(name, kind);
            view_.calls.clear();
            view_.results.clear();
            view_.details.clear();
            {
                const test::FifoWatchdog watchdog(name);
                if (asked)
                    controller_.RunNow();
                else
                    controller_.Tick();
                EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
            }
            EXPECT_EQ(view_.results,
                      std::vector<RunResult>{asked ? RunResult::Failed : RunResult::NotStarted});
            EXPECT_EQ(view_.details, std::vector<std::string>{"./TivanoMarcacoes.ini: " +
                                                              std::string(test::KindText(kind)) +
                                                              ", not a regular file"});
            EXPECT_EQ(view_.calls[1], "outcome Erro: File access denied");
            EXPECT_TRUE(DayFiles().empty());
            std::filesystem::remove_all(name);
        }
    }
}

// The program asked to end while an export runs: the export stops, DATA
// stays, and the program's end comes once the tick is over. A second tick
// asked for meanwhile runs nothing.
TEST_F(ControllerTest, AnEndAskedForDuringTheExportComesAfterTheTick) {
    Settings("INICIO=07:30\r\nDATA=30/11/2026\r\n");
    bool endedAtOnce = true;
    view_.duringExport = [&] {
        controller_.Tick();
        endedAtOnce = controller_.EndWhenIdle();
    };
    controller_.Tick();
    EXPECT_FALSE(endedAtOnce);
    EXPECT_EQ(view_.calls,
              (std::vector<std::string>{"timer off", "hide outcome", "in progress", "stop button",
                                        "outcome Exportação interrompida!", "not in progress",
                                        "no stop button", "timer on", "end"}));
    EXPECT_EQ(view_.results, std::vector<RunResult>{RunResult::Interrupted});
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\n");
    EXPECT_TRUE(controller_.EndWhenIdle()) << "no export runs now";
}

// --day: that one day, whatever the start time and the date field say, and
// DATA as it was.
TEST_F(ControllerTest, OneDayAskedForFromOutsideLeavesDataAlone) {
    Settings("INICIO=09:00\r\nDATA=30/11/2026\r\n");
    view_.field = "01/12/2026";
    controller_.RunDay(At(2026, 12, 2));
    EXPECT_EQ(view_.results, std::vector<RunResult>{RunResult::Completed});
    EXPECT_EQ(DayFiles(), std::vector<std::string>{"MARCACOES-20261202.csv"});
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=09:00\r\nDATA=30/11/2026\r\n");
    EXPECT_EQ(view_.field, "01/12/2026") << "the field is the operator's";
    EXPECT_FALSE(forced);
}

TEST_F(ControllerTest, TheDateFieldShowsEmptyAndIsRewrittenInFull) {
    view_.field = "left over";
    controller_.ToggleDateField();
    EXPECT_TRUE(view_.fieldShown);
    EXPECT_EQ(view_.field, "");
    EXPECT_TRUE(controller_.LeaveDateField()) << "an empty field is left alone";
    EXPECT_FALSE(controller_.EnterDateField()) << "but Enter on it is no date";

    struct Case {
        std::string typed;
        bool date;
        std::string shown;
    };
    for (const Case& c :
         {Case{"2/12", true, "02/12/2026"}, Case{"2/12/26", true, "02/12/2026"},
          Case{"31/02/2026", false, "31/02/2026"}, Case{"2/12 8:00", false, "2/12 8:00"}}) {
        SCOPED_TRACE(c.typed);
        view_.field = c.typed;
        EXPECT_EQ(controller_.LeaveDateField(), c.date);
        EXPECT_EQ(view_.field, c.shown);
    }

    controller_.ToggleDateField();
    EXPECT_FALSE(view_.fieldShown);
    EXPECT_EQ(view_.field, "");
}

} // namespace
} // namespace tivano
