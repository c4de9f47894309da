#include "export/_dm.h"
#include "export/backgroundcall.h"
#include "export/dayfile.h"
#include "export/dayrecord.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/inifile.h"
#include "platform/ioerror.h"
#include "platform/odbc.h"
#include "platform/xxhash64.h"
#include "support/faketds.h"
#include "support/fixedclock.h"
#include "support/nonregularfiles.h"
#include "support/punchdb.h"
#include "support/testsupport.h"
#include "support/workingfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace tivano {
namespace {

using test::FixedClock;

namespace fs = std::filesystem;
using test::Engine;
using test::ReadFileBytes;

const std::string kGolden = std::string(TIVANO_TEST_DATA) + "/golden/";

TDateTime Day(int y, int m, int d) {
    return test::At(y, m, d);
}

// A working folder holding Tivano.UDL and TivanoMarcacoes.ini, the module's
// globals set up as the window sets them, and the Portuguese formats.
class ExportTest : public ::testing::Test {
protected:
    // Points Tivano.UDL at the database; false when the engine is not here.
    bool UseDatabase(Engine engine) {
        db_ = engine == Engine::SQLite ? test::CreateSqliteDatabase(dir_.path().string())
                                       : test::CreatePostgresDatabase();
        if (!db_)
            return false;
        test::WriteFileBytes(dir_.file("Tivano.UDL"), db_->ConnectionString() + "\r\n");
        NoteDescriptors();
        return true;
    }
    // What the process holds open before the export.
    void NoteDescriptors() { descriptors_ = test::OpenFileDescriptors(); }
    // Every connection that the export made is closed again, within `limit`.
    void ExpectNoConnectionLeft(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        EXPECT_LE(test::WaitForOpenFileDescriptors(descriptors_, limit), descriptors_);
    }
    void UseFixture(Engine engine) {
        if (!UseDatabase(engine))
            GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
        db_->CreateTable();
        db_->InsertFixturePunches();
    }
    void SetBase(const std::string& base) {
        test::WriteFileBytes(dir_.file("TivanoMarcacoes.ini"),
                             "[OPCOES]\r\nFICHEIRO=" + base + "\r\n");
    }

    int pumps_ = 0;
    test::WorkingFolder folder_{test::WorkingFolder::Settings::Own, [this] { ++pumps_; }};
    const test::TempDir& dir_ = folder_.dir;
    std::unique_ptr<test::PunchDatabase> db_;
    int descriptors_ = 0;
};

class GoldenExport : public ExportTest, public ::testing::WithParamInterface<Engine> {};

TEST_P(GoldenExport, WritesEachDayOfTheRangeByteForByte) {
    UseFixture(GetParam());
    if (IsSkipped())
        return;
    fs::create_directory(dir_.path() / "out");
    SetBase(".\\out\\MARCACOES");
    // An earlier file of a day in the range is replaced, not appended to.
    test::WriteFileBytes(dir_.file("out/MARCACOES-20261202.csv"), "old content\r\n");

    ExportCounts counts;
    ASSERT_TRUE(ExportDays(Day(2026, 12, 1) + 0.75, Day(2026, 12, 3) + 0.2, &counts)) << lasterror;
    EXPECT_EQ(counts.daysBegun, 3);
    EXPECT_EQ(counts.daysWritten, 3);
    EXPECT_EQ(counts.punches, 8 + 1 + 0);

    const std::string first =
        GetParam() == Engine::SQLite ? "sqlite-20261201.csv" : "postgres-20261201.csv";
    EXPECT_EQ(ReadFileBytes(dir_.file("out/MARCACOES-20261201.csv")),
              ReadFileBytes(kGolden + first));
    EXPECT_EQ(ReadFileBytes(dir_.file("out/MARCACOES-20261202.csv")),
              ReadFileBytes(kGolden + "20261202.csv"));
    EXPECT_EQ(ReadFileBytes(dir_.file("out/MARCACOES-20261203.csv")),
              ReadFileBytes(kGolden + "20261203.csv"));
    EXPECT_EQ(test::SortedNames(dir_.path() / "out"),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "MARCACOES-20261202.csv",
                                        "MARCACOES-20261203.csv"}));
    EXPECT_GE(pumps_, 3) << "the message loop runs after every day, empty ones too";
    ExpectNoConnectionLeft();
}

INSTANTIATE_TEST_SUITE_P(Engines, GoldenExport, ::testing::Values(Engine::SQLite, Engine::Postgres),
                         [](const auto& param) {
                             return param.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

TEST_F(ExportTest, DefaultBaseNamesFilesInTheWorkingFolder) {
    UseFixture(Engine::SQLite);
    ASSERT_TRUE(ExportDays(Day(2026, 12, 2), Day(2026, 12, 2))) << lasterror;
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")),
              ReadFileBytes(kGolden + "20261202.csv"));
}

TEST_F(ExportTest, EmptyBaseNamesFilesFromTheDash) {
    UseFixture(Engine::SQLite);
    SetBase("");
    ASSERT_TRUE(ExportDays(Day(2026, 12, 3), Day(2026, 12, 3))) << lasterror;
    EXPECT_TRUE(fs::exists(dir_.path() / "-20261203.csv"));
}

TEST_F(ExportTest, LastBeforeFirstWritesNothingAndSucceeds) {
    UseFixture(Engine::SQLite);
    EXPECT_TRUE(ExportDays(Day(2026, 12, 3), Day(2026, 12, 2)));
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"Tivano.UDL", "punches.db"}));
}

// Failures end the export with the message in lasterror; days finished
// before keep their files, the failed day's earlier file stays as it was.
struct FailureCase {
    std::string name;
    std::string columns; // empty: the standard table
    std::string base;    // empty: the default
    std::string expected;
};

class ExportFailure : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExportFailure, ReportsTheMessageAndWritesNothing) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(UseDatabase(Engine::SQLite));
    db_->CreateTable(c.columns.empty() ? test::PunchDatabase::StandardColumns() : c.columns);
    if (!c.base.empty())
        SetBase(c.base);
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");

    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 2)));
    EXPECT_EQ(lasterror, c.expected);
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "MARCACOES-20261202.csv"));
    ExpectNoConnectionLeft();
    for (const auto& name : test::SortedNames(dir_.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailure,
    ::testing::Values(
        FailureCase{"MissingColumn",
                    "id integer, dataval datetime, datahora datetime, sentido integer, "
                    "empid integer, empname varchar(50), sentidochar varchar(10)",
                    "", "q_marcacoes: Field 'diasemana' not found"},
        FailureCase{"BigintColumn",
                    "id integer, dataval datetime, datahora datetime, sentido integer, "
                    "empid bigint, empname varchar(50), sentidochar varchar(10), "
                    "diasemana varchar(10)",
                    "",
                    "q_marcacoes: Type mismatch for field 'empid', expecting: Integer actual: "
                    "LargeInt"},
        FailureCase{"MissingFolder", "", ".\\nowhere\\MARCACOES", "Invalid filename"},
        FailureCase{"NameOf260Characters", "", std::string(247, 'a'),
                    "Day file name too long (260 characters, at most 259): " +
                        std::string(247, 'a') + "-20261201.csv"}),
    [](const auto& param) { return param.param.name; });

// A punch's time is taken only when the day file can show it: a text that
// is no date (SQLite keeps whatever text it is given), or a date whose year
// the file's short date format shows in two digits only outside the hundred
// years it reads back in, fails the day naming the column and the value;
// the day's earlier file stays. A NULL is written as it always was (day 0),
// and a date whose year the format shows whole is written.
struct TimestampCase {
    std::string name;
    std::string datahora; // SQL
    std::string dateFormat;
    std::string expected;  // lasterror; empty: the day is written
    std::string line = {}; // the punch's line, when the day is written
};

class PunchTime : public ExportTest, public ::testing::WithParamInterface<TimestampCase> {};

TEST_P(PunchTime, IsWrittenOnlyWhenTheFileShowsItAsItIs) {
    const TimestampCase& c = GetParam();
    FormatSettings formats = Regional();
    formats.shortDateFormat = c.dateFormat;
    ScopedRegional regional(formats);
    FixedClock clock(test::At(2026, 12, 16, 9, 0));
    ScopedClock scopedClock(clock);
    ASSERT_TRUE(UseDatabase(Engine::SQLite));
    db_->CreateTable();
    db_->Execute("INSERT INTO marcacoes (id, terminal, dataval, datahora, sentido, empid, empname, "
                 "sentidochar, diasemana) VALUES (1, 7, '2026-12-02 00:00:00.000', " +
                 c.datahora + ", 1, 101, 'Ana', 'Entrada', 'Quarta')");
    test::WriteFileBytes(dir_.file("MARCACOES-20261202.csv"), "earlier\r\n");

    const bool written = ExportDays(Day(2026, 12, 2), Day(2026, 12, 2));
    EXPECT_EQ(lasterror, c.expected);
    if (c.expected.empty()) {
        EXPECT_TRUE(written);
        EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")),
                  std::string(kDayFileHeader) + "\r\n" + c.line + "\r\n");
    } else {
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")), "earlier\r\n");
    }
    ExpectNoConnectionLeft();
    for (const auto& name : test::SortedNames(dir_.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PunchTime,
    ::testing::Values(
        TimestampCase{"Text", "'abc'", "dd/mm/yyyy", "q_marcacoes: datahora: 'abc' is not a date"},
        TimestampCase{"EmptyText", "''", "dd/mm/yyyy", "q_marcacoes: datahora: '' is not a date"},
        TimestampCase{"DayThatDoesNotExist", "'2026-02-30 08:00:00'", "dd/mm/yyyy",
                      "q_marcacoes: datahora: '2026-02-30 08:00:00' is not a date"},
        TimestampCase{"LongTextWithAControlCharacter",
                      "'not a date' || char(27) || ' but a text of many more words'", "dd/mm/yyyy",
                      "q_marcacoes: datahora: 'not a date? but a text of many ...' is not a date"},
        TimestampCase{"Year1InTwoDigits", "'0001-01-01 08:00:00'", "dd/mm/yy",
                      "datahora: '0001-01-01 08:00:00' cannot be written in the date format "
                      "dd/mm/yy without ambiguity: it shows the years 1976 to 2075 alone"},
        TimestampCase{"Year9999InTwoDigits", "'9999-12-31 23:59:59'", "m/d/yy",
                      "datahora: '9999-12-31 23:59:59' cannot be written in the date format "
                      "m/d/yy without ambiguity: it shows the years 1976 to 2075 alone"},
        TimestampCase{"LastYearOfTheHundredInTwoDigits", "'2075-12-31 08:00:00'", "dd/mm/yy", "",
                      "02/12/26;31/12/75 08:00:00;1;Entrada;101;Ana;Quarta"},
        TimestampCase{"Year1InFourDigits", "'0001-01-01 08:00:00'", "dd/mm/yyyy", "",
                      "02/12/2026;01/01/0001 08:00:00;1;Entrada;101;Ana;Quarta"},
        TimestampCase{"OtherFormTheDriverReads", "'2026-12-02T08:00:00'", "dd/mm/yyyy", "",
                      "02/12/2026;02/12/2026 08:00:00;1;Entrada;101;Ana;Quarta"},
        TimestampCase{"NullInTwoDigits", "NULL", "dd/mm/yy", "",
                      "02/12/26;30/12/99;1;Entrada;101;Ana;Quarta"}),
    [](const auto& param) { return param.param.name; });

TEST_F(ExportTest, NameOf259CharactersIsWritten) {
    UseFixture(Engine::SQLite);
    // A name component may not pass 255 bytes here: the length is in the
    // folder's name too.
    const std::string folder(100, 'f');
    fs::create_directory(dir_.path() / folder);
    const std::string base = folder + "/" + std::string(145, 'b');
    SetBase(base);
    ASSERT_TRUE(ExportDays(Day(2026, 12, 3), Day(2026, 12, 3))) << lasterror;
    EXPECT_TRUE(fs::exists(dir_.path() / (base + "-20261203.csv")));
    EXPECT_EQ(test::SortedNames(dir_.path() / folder).size(), 1u)
        << "no temporary file left behind";
}

// Line breaks inside a text would split a punch's line for the pickup
// system: each becomes a blank; ";" and characters outside Windows-1252
// ("?") are written as they come.
TEST_P(GoldenExport, LineBreaksInsideTextsBecomeBlanks) {
    if (!UseDatabase(GetParam()))
        GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
    db_->CreateTable();
    db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname, "
                 "sentidochar, diasemana) VALUES (1, '2026-12-02 00:00:00.000', "
                 "'2026-12-02 09:00:00.000', 1, 7, 'Ana\r\nSá;\nZoë 日本', 'Entr\nada', "
                 "'Quarta\n')");
    ASSERT_TRUE(ExportDays(Day(2026, 12, 2), Day(2026, 12, 2))) << lasterror;
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")),
              std::string(kDayFileHeader) + "\r\n" +
                  "02/12/2026;02/12/2026 09:00:00;1;Entr ada;7;Ana  S\xE1; Zo\xEB ??;Quarta \r\n");
}

// SQLite's and PostgreSQL's own text type holds a name as well as any
// varchar: the day is written as from varchar columns.
TEST_P(GoldenExport, TextColumnsAreReadAsTexts) {
    if (!UseDatabase(GetParam()))
        GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
    db_->CreateTable("id integer, terminal integer, dataval {TS}, datahora {TS}, obs text, "
                     "sentido smallint, empid integer, empname text, sentidochar text, "
                     "diasemana text");
    db_->InsertFixturePunches();
    ASSERT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 2))) << lasterror;
    const std::string first =
        GetParam() == Engine::SQLite ? "sqlite-20261201.csv" : "postgres-20261201.csv";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), ReadFileBytes(kGolden + first));
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")),
              ReadFileBytes(kGolden + "20261202.csv"));
}

TEST_F(ExportTest, MissingConnectionFileIsNamed) {
    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 1)));
    EXPECT_NE(lasterror.find("Tivano.UDL"), std::string::npos) << lasterror;
    EXPECT_FALSE(fs::exists(dir_.path() / "MARCACOES-20261201.csv"));
}

// A connection file that names a SQLite database that is not there: the
// run names the file, and no empty database is made in its place.
TEST_F(ExportTest, MissingSqliteDatabaseIsNamedAndNotMade) {
    const std::string missing = dir_.file("punches.db");
    test::WriteFileBytes(dir_.file("Tivano.UDL"), "Driver=SQLite3;Database=" + missing + "\r\n");
    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 1)));
    EXPECT_TRUE(lasterror.starts_with("Cannot connect to the database of ./Tivano.UDL (database " +
                                      missing + "): "))
        << lasterror;
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(ExportTest, DaysOutsideTheCountableRangeAreRefused) {
    UseFixture(Engine::SQLite);
    for (auto [first, last] : {std::pair{65535.0, 65536.0}, std::pair{-1.0, 0.0}}) {
        lasterror.clear();
        EXPECT_FALSE(ExportDays(first, last));
        EXPECT_EQ(lasterror,
                  "Date out of range: only the days from 30/12/1899 to 04/06/2079 can be exported");
    }
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"Tivano.UDL", "punches.db"}));
}

TEST_F(ExportTest, LastCountableDayIsExported) {
    UseFixture(Engine::SQLite);
    ASSERT_TRUE(ExportDays(65535, 65535)) << lasterror;
    EXPECT_TRUE(fs::exists(dir_.path() / "MARCACOES-20790604.csv"));
}

// A day whose file cannot be put in place is not counted as written.
TEST_F(ExportTest, ADayWhoseFileIsNotPutInPlaceIsNotCounted) {
    UseFixture(Engine::SQLite);
    class RefusingCommit final : public FileSink {
    public:
        void write(std::string_view) override {}
        void commit() override { throw EInOutError(5); }
    };
    int filesMade = 0;
    dm->createFile = [&](const std::string& path) -> std::unique_ptr<FileSink> {
        if (++filesMade == 2)
            return std::make_unique<RefusingCommit>();
        return CreateAtomicFile(path);
    };
    ExportCounts counts;
    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3), &counts));
    EXPECT_EQ(lasterror, "File access denied");
    EXPECT_EQ(counts.daysBegun, 2);
    EXPECT_EQ(counts.daysWritten, 1);
    EXPECT_EQ(counts.punches, 8);
}

// A sink that gives out after a number of writes, as a full disk does.
class FailingSink final : public FileSink {
public:
    FailingSink(std::unique_ptr<FileSink> inner, int writesLeft)
        : inner_(std::move(inner)), writesLeft_(writesLeft) {}
    void write(std::string_view bytes) override {
        if (writesLeft_-- <= 0)
            throw EInOutError(112);
        inner_->write(bytes);
    }
    void commit() override { inner_->commit(); }

private:
    std::unique_ptr<FileSink> inner_;
    int writesLeft_;
};

TEST_F(ExportTest, DiskFullKeepsEarlierDaysAndTheFailedDaysEarlierFile) {
    UseFixture(Engine::SQLite);
    test::WriteFileBytes(dir_.file("MARCACOES-20261202.csv"), "earlier\r\n");
    int filesMade = 0;
    dm->createFile = [&](const std::string& path) -> std::unique_ptr<FileSink> {
        auto sink = CreateAtomicFile(path);
        return ++filesMade == 2 ? std::make_unique<FailingSink>(std::move(sink), 1)
                                : std::move(sink);
    };
    ExportCounts counts;
    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3), &counts));
    EXPECT_EQ(lasterror, "I/O error 112");
    EXPECT_EQ(counts.daysBegun, 2);
    EXPECT_EQ(counts.daysWritten, 1);
    EXPECT_EQ(counts.punches, 8) << "the failed day's lines are not counted";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")),
              ReadFileBytes(kGolden + "sqlite-20261201.csv"));
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261202.csv")), "earlier\r\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "MARCACOES-20261203.csv"));
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{".TivanoMarcacoes.dias", "MARCACOES-20261201.csv",
                                        "MARCACOES-20261202.csv", "Tivano.UDL", "punches.db"}));
}

// A disk that does not answer the record's commit until the test lets it.
class HangingCommit final : public FileSink {
public:
    explicit HangingCommit(std::unique_ptr<FileSink> inner) : inner_(std::move(inner)) {}
    void write(std::string_view bytes) override { inner_->write(bytes); }
    void commit() override {
        {
            std::unique_lock lock(mutex_);
            hanging_ = true;
            released_.wait(lock, [this] { return release_; });
        }
        inner_->commit();
    }
    void abandon() noexcept override { inner_->abandon(); }

    bool Hanging() {
        const std::lock_guard lock(mutex_);
        return hanging_;
    }
    void Release() {
        {
            const std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

private:
    std::unique_ptr<FileSink> inner_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool hanging_ = false;
    bool release_ = false;
};

struct HungRecordCase {
    const char* name;
    bool stop; // asked for while the commit hangs
    std::string problem;
    std::chrono::milliseconds from, to; // how long the export takes
};

class HungRecordSave : public ExportTest, public ::testing::WithParamInterface<HungRecordCase> {};

// The record of the days written, saved on a disk that stops answering:
// the save is given up at the no-answer limit, or at a stop's grace, as a
// read is; the days are written all the same, the record's problem is
// told, and the save, when the disk answers at last, puts nothing in place.
TEST_P(HungRecordSave, IsGivenUpAndPutsNothingInPlaceLater) {
    using namespace std::chrono_literals;
    const HungRecordCase& c = GetParam();
    UseFixture(Engine::SQLite);
    BackgroundCalls calls;
    dm->backgroundCalls = &calls;
    dm->noAnswerLimit = 1s;
    // Every save hangs (a slow run may save more than once); each is held by
    // the save's call, alive until the test releases it.
    std::vector<HangingCommit*> hung;
    const auto hanging = [&] {
        return std::any_of(hung.begin(), hung.end(), [](HangingCommit* h) { return h->Hanging(); });
    };
    dm->createRecordFile = [&](const std::string& path) -> std::unique_ptr<FileSink> {
        auto sink = std::make_unique<HangingCommit>(CreateAtomicFile(path));
        hung.push_back(sink.get());
        return sink;
    };
    dm->processMessages = [&] {
        if (c.stop && hanging())
            stopped = true;
    };
    ExportCounts counts;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 1), &counts)) << lasterror;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.from);
    EXPECT_LT(took, c.to);
    ASSERT_TRUE(hanging());
    EXPECT_EQ(counts.daysWritten, 1);
    EXPECT_EQ(counts.recordProblem, c.problem);
    EXPECT_EQ(calls.GivenUpStillRunning().count, static_cast<int>(hung.size()));

    for (HangingCommit* h : hung)
        h->Release();
    for (int i = 0; i < 500 && !calls.WaitForNone(0ms); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(calls.WaitForNone(0ms)) << "the save never returned";
    EXPECT_EQ(calls.GivenUpStillRunning().count, 0);
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "Tivano.UDL", "punches.db"}))
        << "a record, or its temporary file, was put there late";
    dm->backgroundCalls = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HungRecordSave,
    ::testing::Values(HungRecordCase{"NoAnswer", false,
                                     "./.TivanoMarcacoes.dias: no answer from the disk for 1 s",
                                     std::chrono::seconds(1), std::chrono::seconds(6)},
                      HungRecordCase{"Stop", true,
                                     "Unable to write to ./.TivanoMarcacoes.dias (stopped before "
                                     "it was written)",
                                     // the grace is 2 s, and the limit no longer applies
                                     std::chrono::seconds(2), std::chrono::seconds(7)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ExportTest, InterruptionInTheMiddleOfADayKeepsThatDaysEarlierFile) {
    UseFixture(Engine::SQLite);
    // Five days whose second (1 December) has eight punches.
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");
    dm->pumpInterval = std::chrono::milliseconds(0);
    // "Interromper..." clicked while 1 December is written: its header and
    // three punches are in, and the fourth is asked for.
    std::mutex mutex;
    std::condition_variable pressed;
    bool atTheFourth = false;
    // The row goes on once the watch has passed the stop on to the reading,
    // which it does after the pump that saw the click: at the next pump.
    bool passedOn = false;
    int filesMade = 0;
    dm->createFile = [&](const std::string& path) {
        ++filesMade;
        return CreateAtomicFile(path);
    };
    dm->beforeRow = [&](std::int64_t row) {
        std::unique_lock lock(mutex);
        if (filesMade != 2 || row != 4)
            return;
        atTheFourth = true;
        pressed.wait(lock, [&] { return passedOn; });
    };
    dm->processMessages = [&] {
        const std::lock_guard lock(mutex);
        if (!atTheFourth)
            return;
        if (stopped) {
            passedOn = true;
            pressed.notify_all();
        }
        stopped = true;
    };
    ExportCounts counts;
    EXPECT_TRUE(ExportDays(Day(2026, 11, 30), Day(2026, 12, 4), &counts));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(counts.daysBegun, 2);
    EXPECT_EQ(counts.daysWritten, 1);
    EXPECT_EQ(counts.punches, 0) << "the interrupted day's lines are not counted";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261130.csv")),
              ReadFileBytes(kGolden + "20261203.csv"))
        << "a day without punches";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{".TivanoMarcacoes.dias", "MARCACOES-20261130.csv",
                                        "MARCACOES-20261201.csv", "Tivano.UDL", "punches.db"}));
}

// "Interromper..." pressed at each point that a day passes through, on
// each engine: as the day's query begins to connect, to run, to fetch its
// first row; while the first row's values are read (the first punch
// carries a 10 MB text, and the opening runs off the window's thread); and
// at a later row.
// The run ends as interrupted; the day keeps its earlier file, no temporary
// file stays, and no query or connection is left open.
enum class StopPoint { Connect, Execute, FetchFirstRow, ReadFirstRow, LaterRow };

struct StopCase {
    Engine engine;
    StopPoint point;
    std::string name;
};
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

// Presses stop from the message loop when the opening of 1 December has
// reached `point`. At the connect, the execute and the first row's fetch
// the opening waits until the stop was seen (the loop ran again); the read
// of the first row's values goes on, and stop is pressed while it lasts.
// Every step the opening began is noted.
class StopPresser {
public:
    StopPresser(StopPoint point, Tdm& hooks) : point_(point) {
        hooks.pumpInterval = std::chrono::milliseconds(0);
        hooks.beforeOpeningStep = [this](OpeningStep step) { Reached(step); };
        hooks.beforeRow = [this](std::int64_t row) { RowReached(row); };
        hooks.processMessages = [this] { Pump(); };
    }
    std::vector<OpeningStep> steps() {
        const std::lock_guard lock(mutex_);
        return steps_;
    }

private:
    bool Target(OpeningStep step) const {
        switch (point_) {
        case StopPoint::Connect:
            return step == OpeningStep::Connect;
        case StopPoint::Execute:
            return step == OpeningStep::Execute;
        case StopPoint::FetchFirstRow:
            return step == OpeningStep::FetchFirstRow;
        case StopPoint::ReadFirstRow:
            return step == OpeningStep::ReadFirstRow;
        case StopPoint::LaterRow:
            break;
        }
        return false;
    }
    void Reached(OpeningStep step) {
        std::unique_lock lock(mutex_);
        steps_.push_back(step);
        if (step == OpeningStep::Connect)
            ++dayOpenings_;
        // Only the day with punches: 30 November comes first.
        if (!Target(step) || dayOpenings_ != 2)
            return;
        reached_ = true;
        if (point_ != StopPoint::ReadFirstRow)
            seen_.wait(lock, [this] { return pumpsSincePress_ >= 1; });
    }
    // A later row: the header and two punches of 1 December written, the
    // third asked for.
    void RowReached(std::int64_t row) {
        std::unique_lock lock(mutex_);
        if (point_ != StopPoint::LaterRow || dayOpenings_ != 2 || row != 3)
            return;
        reached_ = true;
        seen_.wait(lock, [this] { return pumpsSincePress_ >= 1; });
    }
    void Pump() {
        const std::lock_guard lock(mutex_);
        if (pressed_) {
            ++pumpsSincePress_;
            seen_.notify_all();
            return;
        }
        if (reached_) {
            stopped = true;
            pressed_ = true;
        }
    }

    const StopPoint point_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<OpeningStep> steps_;
    int dayOpenings_ = 0;
    bool reached_ = false;
    bool pressed_ = false;
    int pumpsSincePress_ = 0;
};

class StopDuringADay : public ExportTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringADay, EndsAsInterruptedAndKeepsTheDaysEarlierFile) {
    const StopCase& c = GetParam();
    if (!UseDatabase(c.engine))
        GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
    // The name first, so that a row's read begins with it; an unbounded
    // varchar, since PostgreSQL's varchar(80) would not take 10 MB.
    std::string columns = test::PunchDatabase::StandardColumns();
    columns.erase(columns.find("empname varchar(80), "), 21);
    db_->CreateTable("empname varchar, " + columns);
    db_->InsertFixturePunches();
    const std::string longText =
        c.engine == Engine::SQLite ? "hex(zeroblob(5000000))" : "repeat('0', 10000000)";
    // The day's first punch, on either engine (SQLite sorts a NULL first).
    db_->Execute(
        "UPDATE marcacoes SET datahora = '2026-12-01 23:00:00.000' WHERE datahora IS NULL");
    db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname) VALUES "
                 "(0, '2026-12-01 00:00:00.000', '2026-12-01 00:00:00.000', 0, 100, " +
                 longText + ")");
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");
    StopPresser presser(c.point, *dm);

    EXPECT_TRUE(ExportDays(Day(2026, 11, 30), Day(2026, 12, 4))) << lasterror;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261130.csv")),
              ReadFileBytes(kGolden + "20261203.csv"))
        << "a day without punches";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
    std::vector<std::string> expected = {".TivanoMarcacoes.dias", "MARCACOES-20261130.csv",
                                         "MARCACOES-20261201.csv", "Tivano.UDL"};
    if (c.engine == Engine::SQLite)
        expected.push_back("punches.db");
    EXPECT_EQ(test::SortedNames(dir_.path()), expected) << "no temporary file left";
    ExpectNoConnectionLeft();

    // The opening went no further than the step at which stop was pressed.
    using S = OpeningStep;
    const std::vector<S> empty = {S::Connect, S::Execute, S::FetchFirstRow};
    const std::vector<S> full = {S::Connect, S::Execute, S::FetchFirstRow, S::ReadFirstRow};
    const auto upTo = [&](std::size_t count) {
        std::vector<S> steps = empty;
        steps.insert(steps.end(), full.begin(), full.begin() + static_cast<std::ptrdiff_t>(count));
        return steps;
    };
    const std::map<StopPoint, std::vector<S>> expectedSteps = {
        {StopPoint::Connect, upTo(1)},       {StopPoint::Execute, upTo(2)},
        {StopPoint::FetchFirstRow, upTo(3)}, {StopPoint::ReadFirstRow, upTo(4)},
        {StopPoint::LaterRow, upTo(4)},
    };
    EXPECT_EQ(presser.steps(), expectedSteps.at(c.point));
}

INSTANTIATE_TEST_SUITE_P(
    Points, StopDuringADay, ::testing::ValuesIn([] {
        std::vector<StopCase> cases;
        const std::pair<StopPoint, const char*> points[] = {
            {StopPoint::Connect, "Connect"},
            {StopPoint::Execute, "Execute"},
            {StopPoint::FetchFirstRow, "FetchFirstRow"},
            {StopPoint::ReadFirstRow, "ReadFirstRow"},
            {StopPoint::LaterRow, "LaterRow"}};
        for (auto [engine, name] :
             {std::pair{Engine::SQLite, "SQLite"}, std::pair{Engine::Postgres, "PostgreSQL"}})
            for (auto [point, pointName] : points)
                cases.push_back({engine, point, std::string(name) + pointName});
        return cases;
    }()),
    [](const auto& param) { return param.param.name; });

// PostgreSQL parses the day's query before it runs it, and the parse waits
// while another session holds the table (a migration, say): "Interromper..."
// then cancels it too, and the run ends at once as interrupted.
TEST_F(ExportTest, StopWhileTheServerWaitsToParseTheQueryCancelsIt) {
    if (!UseDatabase(Engine::Postgres))
        GTEST_SKIP() << "no PostgreSQL server (TIVANO_TEST_PG is not set)";
    db_->CreateTable();
    db_->InsertFixturePunches();
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");
    std::optional<odbc::Connection> holder = odbc::Connection::open(db_->ConnectionString());
    holder->prepare("BEGIN; LOCK TABLE marcacoes IN ACCESS EXCLUSIVE MODE").execute();
    auto watcher = odbc::Connection::open(*test::PostgresConnectionString());
    const auto waiting = [&watcher] {
        odbc::Statement count =
            watcher.prepare("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
        count.execute();
        return count.fetch() && count.getInteger(1).value_or(0) > 0;
    };
    NoteDescriptors();
    const auto start = std::chrono::steady_clock::now();
    dm->processMessages = [&] {
        if (!stopped && waiting())
            stopped = true;
        // Should the stop not reach the server, the lock goes after a while
        // and the test fails instead of waiting for ever.
        if (holder && std::chrono::steady_clock::now() - start > std::chrono::seconds(40))
            holder.reset();
    };
    EXPECT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 1))) << lasterror;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(holder.has_value()) << "the export waited for the lock";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "Tivano.UDL"}));
    ExpectNoConnectionLeft();
}

// FreeTDS waits for a day's first row inside the execute, where a cancel is
// safe: "Interromper..." while the columns have come and the first row has
// not ends the run at once (not after the 30 s query timeout), as
// interrupted.
TEST_F(ExportTest, StopWhileFreeTdsWaitsForTheFirstRowCancelsTheQuery) {
    test::FakeSqlServer server(test::TdsBehaviour::StallBeforeRows);
    test::WriteFileBytes(dir_.file("Tivano.UDL"), server.ConnectionString());
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");
    dm->pumpInterval = std::chrono::milliseconds(0);
    dm->processMessages = [&] {
        if (server.stalling())
            stopped = true;
    };
    NoteDescriptors();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 1))) << lasterror;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(server.cancelled()) << "the query was not cancelled";
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "Tivano.UDL"}));
    // FreeTDS now and then loses a cancel that another thread sends while
    // the reading thread is between two reads of the answer: the cancel
    // reaches the server, the reading thread never reads the server's
    // acknowledgement, and waits for its query timeout (30 s). The run has
    // ended all the same, the read given up after the stop's grace; the
    // connection is let go of when the driver returns.
    ExpectNoConnectionLeft(std::chrono::seconds(40));
}

TEST_F(ExportTest, InterruptionBetweenDaysBeginsNoFurtherDay) {
    UseFixture(Engine::SQLite);
    // Only the pump after the day: a slow machine (or a sanitizer build)
    // would otherwise pump inside the first day and stop it there.
    dm->pumpInterval = std::chrono::hours(1);
    dm->processMessages = [] { stopped = true; };
    EXPECT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3)));
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")),
              ReadFileBytes(kGolden + "sqlite-20261201.csv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "MARCACOES-20261202.csv"));
}

TEST_F(ExportTest, FicheiroIsReadAnewForEveryDay) {
    UseFixture(Engine::SQLite);
    dm->processMessages = [this] { SetBase("SECOND"); };
    ASSERT_TRUE(ExportDays(Day(2026, 12, 2), Day(2026, 12, 3))) << lasterror;
    EXPECT_TRUE(fs::exists(dir_.path() / "MARCACOES-20261202.csv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "SECOND-20261203.csv"));
}

TEST_F(ExportTest, EarliestDayQueryFindsTheFirstPunchDay) {
    for (Engine engine : {Engine::SQLite, Engine::Postgres}) {
        SCOPED_TRACE(engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
        if (!UseDatabase(engine))
            continue;
        db_->CreateTable();
        TADOQuery& q = dm->q_mindata;
        q.Open();
        EXPECT_FALSE(q.Eof());
        EXPECT_TRUE(dm->q_mindatadata.IsNull()) << "an empty table has no earliest day";
        q.Close();

        db_->InsertFixturePunches();
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(dm->q_mindatadata.AsDateTime(), Day(2026, 12, 1));
        q.Close();
        ExpectNoConnectionLeft();
    }
}

TEST_F(ExportTest, LastExportedDayIsDerivedFromTheEarliestPunch) {
    ASSERT_TRUE(UseDatabase(Engine::SQLite));
    db_->CreateTable();
    const TDateTime today = test::At(2026, 12, 15, 10, 0);

    EXPECT_EQ(DeriveLastExported(*dm, today), DayNumber(Day(2026, 12, 14)))
        << "no punch: yesterday";
    dm->EndOfRun();
    db_->InsertFixturePunches();
    EXPECT_EQ(DeriveLastExported(*dm, today), DayNumber(Day(2026, 11, 30)));
    // The run's export goes on with the look-up's connection; its end
    // closes it.
    EXPECT_GT(test::OpenFileDescriptors(), descriptors_) << "the look-up's connection is kept";
    dm->EndOfRun();
    ExpectNoConnectionLeft();

    fs::remove(dir_.file("Tivano.UDL"));
    EXPECT_THROW(DeriveLastExported(*dm, today), std::exception);
    ExpectNoConnectionLeft();
}

// A SQLite database that another program holds locked answers no read
// until the lock goes (the driver waits out its busy timeout of 100 s): the
// day's read and the earliest day's look-up give up at the query timeout,
// or as soon as a stop comes.
enum class LockedRead { Day, EarliestDay };
struct LockedCase {
    const char* name;
    LockedRead read;
    bool stop;
};
void PrintTo(const LockedCase& c, std::ostream* out) {
    *out << c.name;
}

class LockedDatabase : public ExportTest, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedDatabase, TheReadEndsInTime) {
    const LockedCase& c = GetParam();
    UseFixture(Engine::SQLite);
    test::WriteFileBytes(dir_.file("MARCACOES-20261201.csv"), "earlier\r\n");
    auto holder = odbc::Connection::open(db_->ConnectionString());
    holder.prepare("BEGIN EXCLUSIVE").execute();
    NoteDescriptors();
    dm->noAnswerLimit = std::chrono::seconds(2);
    const auto start = std::chrono::steady_clock::now();
    if (c.stop) {
        dm->processMessages = [&] {
            stopped = std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
        };
    }

    std::string error;
    if (c.read == LockedRead::Day) {
        const bool ok = ExportDays(Day(2026, 12, 1), Day(2026, 12, 1));
        EXPECT_EQ(ok, c.stop);
        error = ok ? "" : lasterror;
    } else {
        try {
            EXPECT_EQ(DeriveLastExported(*dm, Day(2026, 12, 15)), std::nullopt);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(c.stop ? 3 : 5));
    // SQLite's driver reads the database's schema as it connects.
    if (c.stop) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_TRUE(error.starts_with("Cannot connect to the database of ./Tivano.UDL (database "))
            << error;
        EXPECT_TRUE(error.ends_with("): no answer from the database for 2 s to the connect"))
            << error;
    }
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");

    // Once the lock goes the read left behind finishes, and puts nothing in
    // place.
    holder.prepare("ROLLBACK").execute();
    ExpectNoConnectionLeft();
    EXPECT_EQ(test::SortedNames(dir_.path()),
              (std::vector<std::string>{"MARCACOES-20261201.csv", "Tivano.UDL", "punches.db"}));
    EXPECT_EQ(ReadFileBytes(dir_.file("MARCACOES-20261201.csv")), "earlier\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reads, LockedDatabase,
    ::testing::Values(LockedCase{"DayNoAnswer", LockedRead::Day, false},
                      LockedCase{"DayStopped", LockedRead::Day, true},
                      LockedCase{"EarliestDayNoAnswer", LockedRead::EarliestDay, false},
                      LockedCase{"EarliestDayStopped", LockedRead::EarliestDay, true}),
    [](const auto& param) { return std::string(param.param.name); });
// --- Days read again (REVER) and the record of the days written ------------

// A file as a rename leaves it: a file put in place anew is another inode.
struct FileIdentity {
    ino_t inode;
    std::int64_t modified; // ns
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity IdentityOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// The fixture's days 1 to 3 December exported once, as a catch-up leaves
// them; today 15 December.
class ReviewTest : public ExportTest {
protected:
    void SetUp() override {
        ExportTest::SetUp();
        UseFixture(Engine::SQLite);
        ASSERT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3))) << lasterror;
    }
    std::string File(int day) const {
        return dir_.file("MARCACOES-202612" + std::string(day < 10 ? "0" : "") +
                         std::to_string(day) + ".csv");
    }
    // The day file as an export of the database now writes it.
    std::string Fresh(int day) {
        const test::TempDir elsewhere;
        const std::string saved = ReadSetting(*ini, kFicheiro);
        SetBase(elsewhere.file("M"));
        // The working folder's record is the review's, not this export's.
        const FileSinkFactory record = dm->createRecordFile;
        dm->createRecordFile = [&elsewhere](const std::string&) {
            return CreateAtomicFile(elsewhere.file("record"));
        };
        const bool ok = ExportDays(Day(2026, 12, day), Day(2026, 12, day));
        dm->createRecordFile = record;
        SetBase(saved);
        EXPECT_TRUE(ok) << lasterror;
        return ReadFileBytes(elsewhere.file("M-202612" + std::string(day < 10 ? "0" : "") +
                                            std::to_string(day) + ".csv"));
    }
    void AddPunch(int day, const std::string& time, int empid) {
        const std::string date =
            "2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname, "
                     "sentidochar, diasemana) VALUES (900, '" +
                     date + " 00:00:00.000', '" + date + " " + time + ".000', 1, " +
                     std::to_string(empid) + ", 'Tardia', 'Entrada', 'Dia')");
    }
    // The days 1 to 3 read again, none new.
    ExportCounts Review(int first = 1, int last = 3) {
        ExportCounts counts;
        EXPECT_TRUE(ExportDays(Day(2026, 12, first), Day(2026, 12, last), &counts,
                               DayNumber(Day(2026, 12, last))))
            << lasterror;
        return counts;
    }
    std::vector<std::string> WorkingFolder() const {
        std::vector<std::string> names = test::SortedNames(dir_.path());
        std::erase_if(names, [](const std::string& n) {
            return n.starts_with("MARCACOES") || n == "TivanoMarcacoes.ini";
        });
        return names;
    }

    FixedClock clock_{test::At(2026, 12, 15, 7, 30)};
    ScopedClock scopedClock_{clock_};
};

// Every day written is recorded, with or without REVER: its punches and
// the digest of its file's bytes.
TEST_F(ReviewTest, EveryDayWrittenIsRecorded) {
    const std::string record = ReadFileBytes(dir_.file(".TivanoMarcacoes.dias"));
    const DayRecords records(dir_.file(".TivanoMarcacoes.dias"));
    const int punches[] = {8, 1, 0};
    for (int day = 1; day <= 3; ++day) {
        SCOPED_TRACE(day);
        const std::string name = "./MARCACOES-2026120" + std::to_string(day) + ".csv";
        const DayFileRecord* kept = records.Find(DayNumber(Day(2026, 12, day)), name);
        ASSERT_NE(kept, nullptr) << record;
        EXPECT_EQ(kept->punches, punches[day - 1]);
        EXPECT_EQ(kept->digest, XxHash64Of(ReadFileBytes(File(day))));
    }
    EXPECT_EQ(WorkingFolder(),
              (std::vector<std::string>{".TivanoMarcacoes.dias", "Tivano.UDL", "punches.db"}));
}

TEST_F(ReviewTest, ALatePunchReachesItsDayAndUnchangedDaysAreLeftAlone) {
    const FileIdentity dec1 = IdentityOf(File(1)), dec2 = IdentityOf(File(2)),
                       dec3 = IdentityOf(File(3));
    AddPunch(2, "13:05:00", 42);
    const ExportCounts counts = Review();
    EXPECT_EQ(counts.daysBegun, 3);
    EXPECT_EQ(counts.daysWritten, 1);
    EXPECT_EQ(counts.punches, 2);
    EXPECT_EQ(counts.rewritten,
              (std::vector<RewrittenDay>{{DayNumber(Day(2026, 12, 2)), 2, LineChanges{1, 0}}}));
    EXPECT_EQ(ReadFileBytes(File(2)), Fresh(2));
    EXPECT_NE(ReadFileBytes(File(2)).find(";42;Tardia;"), std::string::npos);
    EXPECT_NE(IdentityOf(File(2)), dec2);
    EXPECT_EQ(IdentityOf(File(1)), dec1) << "unchanged: bytes and time untouched";
    EXPECT_EQ(IdentityOf(File(3)), dec3);
    EXPECT_EQ(ReadFileBytes(File(1)), ReadFileBytes(kGolden + "sqlite-20261201.csv"));

    // Read again once more: nothing changed since.
    const FileIdentity rewritten = IdentityOf(File(2));
    const ExportCounts again = Review();
    EXPECT_TRUE(again.rewritten.empty());
    EXPECT_EQ(again.daysWritten, 0);
    EXPECT_EQ(IdentityOf(File(2)), rewritten);
    EXPECT_EQ(WorkingFolder(),
              (std::vector<std::string>{".TivanoMarcacoes.dias", "Tivano.UDL", "punches.db"}))
        << "no temporary file left";
}

// The pickup took the files: a day whose punches did not change is not
// written again; one whose punches changed is, counted from the record.
TEST_F(ReviewTest, TakenFilesComeBackOnlyWhenTheirPunchesChanged) {
    fs::remove(File(1));
    fs::remove(File(2));
    fs::remove(File(3));
    AddPunch(3, "08:00:00", 42);
    AddPunch(3, "17:00:00", 42);
    db_->Execute("DELETE FROM marcacoes WHERE dataval = '2026-12-02 00:00:00.000'");
    const ExportCounts counts = Review();
    EXPECT_FALSE(fs::exists(File(1))) << "unchanged: stays taken";
    EXPECT_EQ(ReadFileBytes(File(2)), std::string(kDayFileHeader) + "\r\n");
    EXPECT_EQ(ReadFileBytes(File(3)), Fresh(3));
    EXPECT_EQ(counts.rewritten,
              (std::vector<RewrittenDay>{{DayNumber(Day(2026, 12, 2)), 0, LineChanges{0, 1}},
                                         {DayNumber(Day(2026, 12, 3)), 2, LineChanges{2, 0}}}));
    EXPECT_TRUE(Review().rewritten.empty()) << "recorded as written again";
}

// A day whose file is there is compared line by line: a corrected punch is
// one more and one less.
TEST_F(ReviewTest, ACorrectedPunchIsOneMoreAndOneLess) {
    db_->Execute("UPDATE marcacoes SET datahora = '2026-12-01 07:41:00.000' WHERE dataval = "
                 "'2026-12-01 00:00:00.000' AND datahora = (SELECT MIN(datahora) FROM marcacoes "
                 "WHERE dataval = '2026-12-01 00:00:00.000')");
    const ExportCounts counts = Review(1, 1);
    EXPECT_EQ(counts.rewritten,
              (std::vector<RewrittenDay>{{DayNumber(Day(2026, 12, 1)), 8, LineChanges{1, 1}}}));
    EXPECT_EQ(ReadFileBytes(File(1)), Fresh(1));
}

// Without its record a day is compared with its file: the same bytes are
// left alone (and recorded again), other bytes written again, and a day
// with neither is written.
TEST_F(ReviewTest, ALostOrDamagedRecordLosesNothing) {
    for (const std::string& record : {std::string(), std::string("garbage\n\x01;;;\n")}) {
        SCOPED_TRACE(record.empty() ? "lost" : "damaged");
        if (record.empty())
            fs::remove(dir_.file(".TivanoMarcacoes.dias"));
        else
            test::WriteFileBytes(dir_.file(".TivanoMarcacoes.dias"), record);
        const FileIdentity dec1 = IdentityOf(File(1));
        fs::remove(File(2));
        test::WriteFileBytes(File(3), std::string(kDayFileHeader) + "\r\nhand;edited\r\n");
        const ExportCounts counts = Review();
        EXPECT_EQ(IdentityOf(File(1)), dec1);
        EXPECT_EQ(ReadFileBytes(File(2)), Fresh(2));
        EXPECT_EQ(ReadFileBytes(File(3)), Fresh(3));
        EXPECT_EQ(counts.rewritten,
                  (std::vector<RewrittenDay>{{DayNumber(Day(2026, 12, 2)), 1, std::nullopt},
                                             {DayNumber(Day(2026, 12, 3)), 0, LineChanges{0, 1}}}));
        EXPECT_NE(DayRecords(dir_.file(".TivanoMarcacoes.dias"))
                      .Find(DayNumber(Day(2026, 12, 1)), "./MARCACOES-20261201.csv"),
                  nullptr)
            << "the day left alone is recorded again";
    }
}

// The days after the reviewed ones are new: written whatever their files
// hold, as every catch-up writes them.
TEST_F(ReviewTest, NewDaysAreWrittenAsAlways) {
    const FileIdentity dec1 = IdentityOf(File(1)), dec2 = IdentityOf(File(2));
    ExportCounts counts;
    ASSERT_TRUE(
        ExportDays(Day(2026, 12, 1), Day(2026, 12, 3), &counts, DayNumber(Day(2026, 12, 1))))
        << lasterror;
    EXPECT_EQ(IdentityOf(File(1)), dec1);
    EXPECT_NE(IdentityOf(File(2)), dec2);
    EXPECT_EQ(counts.daysWritten, 2);
    EXPECT_EQ(counts.punches, 1);
    EXPECT_TRUE(counts.rewritten.empty());
}

// A record that cannot be written does not stop the export: the day files
// are what matters. The first failure is kept for the run's outcome.
TEST_F(ReviewTest, ARecordThatCannotBeWrittenDoesNotStopTheExport) {
    int attempts = 0;
    dm->createRecordFile = [&attempts](const std::string&) -> std::unique_ptr<FileSink> {
        throw EInOutError(++attempts == 1 ? 112 : 5);
    };
    AddPunch(2, "13:05:00", 42);
    ExportCounts counts;
    EXPECT_TRUE(
        ExportDays(Day(2026, 12, 1), Day(2026, 12, 4), &counts, DayNumber(Day(2026, 12, 3))))
        << lasterror;
    EXPECT_EQ(counts.daysWritten, 2) << "2 December read again, 4 December new";
    EXPECT_EQ(ReadFileBytes(File(2)), Fresh(2));
    EXPECT_GE(attempts, 1);
    EXPECT_EQ(counts.recordProblem, "Unable to write to ./.TivanoMarcacoes.dias (I/O error 112)");
}

// What another user may put at a day file's name (a FIFO, a socket, a
// folder) fails the export with the file named, at once: no wait on a FIFO,
// no temporary file left.
TEST_F(ReviewTest, AnythingButARegularDayFileFailsTheExportWithoutAWait) {
    const std::string name = "./MARCACOES-20261202.csv";
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        SCOPED_TRACE(test::KindText(kind));
        const std::string path = dir_.file(name);
        fs::remove(path);
        test::MakeSpecialFile(path, kind);
        ExportCounts counts;
        {
            const test::FifoWatchdog watchdog(path);
            EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3), &counts,
                                    DayNumber(Day(2026, 12, 3))));
            EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        }
        EXPECT_EQ(lasterror, "File access denied");
        EXPECT_EQ(counts.failureDetail,
                  name + ": " + test::KindText(kind) + ", not a regular file");
        for (const std::string& left : test::SortedNames(dir_.path()))
            EXPECT_FALSE(left.ends_with(".tmp")) << left;
        fs::remove_all(path);
    }
}

// A record that cannot be read is no reason to stop the export, as one that
// cannot be written is not: the days are compared with their files, and
// the run's outcome names the file. A FIFO is not waited on, nor is a
// 200 MB file read.
TEST_F(ReviewTest, ARecordThatCannotBeReadIsWarnedOfWithoutAWait) {
    const std::string path = dir_.file(".TivanoMarcacoes.dias");
    struct Case {
        std::string what;
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {"a FIFO", [&] { test::MakeSpecialFile(path, test::SpecialFile::Fifo); },
         "a FIFO, not a regular file"},
        {"a socket", [&] { test::MakeSpecialFile(path, test::SpecialFile::Socket); },
         "a socket, not a regular file"},
        {"a folder", [&] { test::MakeSpecialFile(path, test::SpecialFile::Folder); },
         "a folder, not a regular file"},
        {"200 MB",
         [&] {
             test::WriteFileBytes(path, "# one line\n");
             fs::resize_file(path, 200 * 1024 * 1024);
         },
         "larger than " + std::to_string(DayRecords::kLargestFile) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.make();
        const FileIdentity dec2 = IdentityOf(File(2));
        AddPunch(1, "13:05:00", 42);
        ExportCounts counts;
        {
            const test::FifoWatchdog watchdog(path);
            EXPECT_TRUE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3), &counts,
                                   DayNumber(Day(2026, 12, 3))))
                << lasterror;
            EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        }
        EXPECT_EQ(counts.recordProblem, "Unable to read ./.TivanoMarcacoes.dias (" + c.why + ")");
        EXPECT_EQ(ReadFileBytes(File(1)), Fresh(1)) << "the late punch reached its day";
        db_->Execute("DELETE FROM marcacoes WHERE id = 900");
        EXPECT_EQ(IdentityOf(File(2)), dec2) << "an unchanged day is left alone";
        for (const std::string& left : test::SortedNames(dir_.path()))
            EXPECT_FALSE(left.ends_with(".tmp")) << left;
    }
    // The large file was a regular one: replaced by the record of now.
    EXPECT_LT(fs::file_size(path), 1024u);
    EXPECT_NE(DayRecords(path).Find(DayNumber(Day(2026, 12, 2)), "./MARCACOES-20261202.csv"),
              nullptr);
}

// The record is written at its export's end, however it ends, and during a
// long export now and then, not for every day: a catch-up over years of
// days without punches would wait for the disk twice a day.
TEST_F(ReviewTest, TheRecordIsWrittenAtTheEndNotForEveryDay) {
    int saves = 0;
    dm->createRecordFile = [&saves](const std::string& path) {
        ++saves;
        return CreateAtomicFile(path);
    };
    ASSERT_TRUE(ExportDays(Day(2026, 10, 1), Day(2026, 11, 29))) << lasterror;
    EXPECT_GE(saves, 1);
    EXPECT_LT(saves, 30) << "60 days";
    EXPECT_NE(DayRecords(dir_.file(".TivanoMarcacoes.dias"))
                  .Find(DayNumber(Day(2026, 11, 29)), "./MARCACOES-20261129.csv"),
              nullptr);

    // A failure on the third day: the two days before it are recorded.
    fs::remove(dir_.file(".TivanoMarcacoes.dias"));
    int filesMade = 0;
    dm->createFile = [&](const std::string& path) -> std::unique_ptr<FileSink> {
        if (++filesMade == 3)
            throw EInOutError(112);
        return CreateAtomicFile(path);
    };
    EXPECT_FALSE(ExportDays(Day(2026, 12, 1), Day(2026, 12, 3)));
    const DayRecords records(dir_.file(".TivanoMarcacoes.dias"));
    EXPECT_NE(records.Find(DayNumber(Day(2026, 12, 1)), "./MARCACOES-20261201.csv"), nullptr);
    EXPECT_NE(records.Find(DayNumber(Day(2026, 12, 2)), "./MARCACOES-20261202.csv"), nullptr);
    EXPECT_EQ(records.Find(DayNumber(Day(2026, 12, 3)), "./MARCACOES-20261203.csv"), nullptr);
}

} // namespace
} // namespace tivano
