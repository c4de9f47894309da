/*
 * Checks the building blocks of a day file without a database: its name, the clearing of temporary
 * files left behind, the markers put into a query's text, the match of column types with field
 * types, and the date and time texts. Most tests run a table of cases through one function and
 * name the failing case in the message. The clearing test works on real files, so it moves into a
 * temporary folder and needs the number of a process that has ended. The date test fixes the
 * clock, because the years that a format can show depend on the current year, and takes the
 * general formatters as its reference.
 */
#include "export/dataset.h"
#include "export/dayfile.h"
#include "platform/codepage.h"
#include "platform/dateformat.h"
#include "platform/odbc.h"

#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tivano {
namespace {

// Backslashes in the base become slashes while a drive letter stays, and an empty base leaves a
// name that begins with the dash. Day numbers count from 30 December 1899: day 0 gives 18991230,
// 46358 gives 20261202, and 65535, the largest 16-bit number, gives 20790604.
TEST(DayFileName, JoinsBaseDashDateAndExtension) {
    struct Case {
        std::string base;
        int day;
        std::string expected;
    } cases[] = {
        {".\\MARCACOES", 46358, "./MARCACOES-20261202.csv"},
        {"C:\\ponto\\saida\\MARC", 46358, "C:/ponto/saida/MARC-20261202.csv"},
        {"/srv/ponto/MARC", 46023, "/srv/ponto/MARC-20260101.csv"},
        {"", 46358, "-20261202.csv"},
        {"X", 0, "X-18991230.csv"},
        {"X", 65535, "X-20790604.csv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayFileName(c.base, c.day), c.expected) << c.base << " " << c.day;
}

// The limit is 259 characters of the whole name. The dash, eight digits and ".csv" add 13, so a
// base of 246 gives 259 and passes, while 247 gives 260 and throws. A count of bytes would refuse
// the first name already.
TEST(DayFileName, CountsCharactersNotBytes) {
    // 246 two-byte characters make a 259-character name of 505 bytes.
    std::string base;
    for (int i = 0; i < 246; ++i)
        base += "ç";
    EXPECT_NO_THROW(DayFileName(base, 46358));
    EXPECT_THROW(DayFileName(base + "ç", 46358), std::runtime_error);
}

// Only the temporary files of this FICHEIRO's day files, in its folder.
TEST(LeftTemporaryDayFiles, OnlyThoseOfTheDayFilesOfTheBase) {
    test::TempDir dir;
    // The bases below are relative, so they must resolve inside the temporary folder. Being
    // declared after dir, this object is destroyed before it.
    test::ScopedCurrentDir cwd(dir.path());
    std::filesystem::create_directory(dir.path() / "export");
    // A child that ends at once and is then waited for leaves a process number that no running
    // process holds, unless the system hands it out again. The file names below carry that number
    // as the mark of their writer.
    const pid_t gone = ::fork();
    // The child must go no further into the test. _exit ends it without running exit handlers or
    // flushing the output buffers it copied from the parent.
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string tail = "." + std::to_string(gone) + ".5f3a09c2.tmp";
    // What stands between the dash and ".csv" must read as a date without padding of the year:
    // 10101 splits into year 1, month 01, day 01, while 1010 leaves no digit for a year. The base
    // must match from its first character, so XMARCACOES is another base.
    struct Case {
        std::string path;
        bool removed;
    } cases[] = {
        {"export/.MARCACOES-20261201.csv" + tail, true},
        {"export/.MARCACOES-99991231.csv" + tail, true},
        {"export/.MARCACOES-10101.csv" + tail, true}, // 1 January of the year 1
        {"export/.MARCACOES-1010.csv" + tail, false},
        {"export/.MARCACOES-2026120x.csv" + tail, false},
        {"export/.MARCACOES-20261201.txt" + tail, false},
        {"export/.OTHER-20261201.csv" + tail, false},
        {"export/.XMARCACOES-20261201.csv" + tail, false},
        {".MARCACOES-20261201.csv" + tail, false}, // another folder
    };
    for (const Case& c : cases)
        test::WriteFileBytes(dir.file(c.path), "partial");

    // The base has backslashes as the setting may have them, yet the files in export are found.
    // Three go here; the one in the working folder stays until the call with the bare base below.
    const std::vector<std::string> removed = RemoveLeftTemporaryDayFiles(".\\export\\MARCACOES");
    EXPECT_EQ(removed.size(), 3u);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir.file(c.path)), !c.removed) << c.path;
    // Day files in the working folder itself, and a folder that is missing.
    EXPECT_EQ(RemoveLeftTemporaryDayFiles("MARCACOES").size(), 1u);
    // A missing folder means nothing to remove, not an error.
    EXPECT_TRUE(RemoveLeftTemporaryDayFiles("./missing/MARCACOES").empty());
}

// Each :name becomes one ? and its name joins the list in the order of appearance, which is the
// order in which values must be bound. A colon inside a quoted text and the double colon of a
// PostgreSQL cast stay as they are.
TEST(ParseParameters, TurnsNamedParametersIntoMarkers) {
    struct Case {
        std::string sql;
        std::string text;
        std::vector<std::string> parameters;
    } cases[] = {
        {"SELECT * FROM marcacoes WHERE dataval = :data ORDER BY datahora, sentido",
         "SELECT * FROM marcacoes WHERE dataval = ? ORDER BY datahora, sentido",
         {"data"}},
        {"SELECT MIN(dataval) AS data FROM marcacoes",
         "SELECT MIN(dataval) AS data FROM marcacoes",
         {}},
        {"SELECT ':x' FROM t WHERE a = :a AND b = :b2",
         "SELECT ':x' FROM t WHERE a = ? AND b = ?",
         {"a", "b2"}},
        {"SELECT a::date FROM t", "SELECT a::date FROM t", {}},
    };
    for (const Case& c : cases) {
        ParsedSql parsed = ParseParameters(c.sql);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.parameters, c.parameters);
    }
}

TEST(ColumnTypes, DecideWhichColumnsFeedWhichFields) {
    namespace t = odbc::sqltype;
    // Capabilities come from the kind of driver alone, so no connection to any of the three
    // engines is needed.
    const odbc::Capabilities sqlServer = odbc::CapabilitiesOf(odbc::DriverKind::FreeTds);
    const odbc::Capabilities postgres = odbc::CapabilitiesOf(odbc::DriverKind::PostgreSQL);
    const odbc::Capabilities sqlite = odbc::CapabilitiesOf(odbc::DriverKind::SQLite);
    struct Case {
        FieldType field;
        int column;
        std::string columnName;
        // On SQL Server; on PostgreSQL, whose text is its ordinary text
        // type; on SQLite, which also has no date type.
        bool fitsSqlServer, fitsPostgres, fitsSqlite;
    } cases[] = {
        {FieldType::Integer, t::Integer, "Integer", true, true, true},
        {FieldType::Integer, t::SmallInt, "SmallInt", true, true, true},
        {FieldType::Integer, t::TinyInt, "Word", true, true, true},
        {FieldType::Integer, t::BigInt, "LargeInt", false, false, false},
        {FieldType::Integer, t::Varchar, "String", false, false, false},
        {FieldType::Integer, t::Decimal, "BCD", false, false, false},
        {FieldType::DateTime, t::TypeTimestamp, "DateTime", true, true, true},
        {FieldType::DateTime, t::TypeDate, "Date", true, true, true},
        {FieldType::DateTime, t::TypeTime, "Time", true, true, true},
        {FieldType::DateTime, t::Integer, "Integer", false, false, false},
        {FieldType::DateTime, t::Varchar, "String", false, false, true},
        {FieldType::DateTime, t::Char, "FixedChar", false, false, true},
        {FieldType::DateTime, t::WVarchar, "WideString", false, false, true},
        {FieldType::DateTime, t::LongVarchar, "Memo", false, false, true},
        {FieldType::String, t::Char, "FixedChar", true, true, true},
        {FieldType::String, t::Varchar, "String", true, true, true},
        {FieldType::String, t::WVarchar, "WideString", true, true, true},
        {FieldType::String, t::WChar, "FixedWideChar", false, false, false},
        {FieldType::String, t::LongVarchar, "Memo", false, true, true},
        {FieldType::String, t::WLongVarchar, "WideMemo", false, true, true},
        {FieldType::String, t::Integer, "Integer", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columnName);
        // Just the type code is filled in: the fit is decided from it together with the driver's
        // capabilities, and the type name from the column alone.
        odbc::ColumnInfo column;
        column.dataType = c.column;
        EXPECT_EQ(ColumnFits(c.field, column, sqlServer), c.fitsSqlServer);
        EXPECT_EQ(ColumnFits(c.field, column, postgres), c.fitsPostgres);
        EXPECT_EQ(ColumnFits(c.field, column, sqlite), c.fitsSqlite);
        EXPECT_EQ(ColumnTypeName(column), c.columnName);
    }
}

} // namespace
} // namespace tivano

namespace tivano {
namespace {

// The day file's own date and time writer must say what DateToStr and
// DateTimeToStr say, as the day file's bytes, in every kind of regional
// format; one writer goes through all the values in turn, so its remembered
// date is put to the test.
TEST(DateTimeTexts, AgreeWithTheGeneralFormatters) {
    FormatSettings portuguese;
    portuguese.shortDateFormat = "dd/mm/yyyy";
    FormatSettings american; // 12-hour, marker after, hour unpadded
    american.shortDateFormat = "m/d/yyyy";
    american.hourLeadingZero = false;
    american.twelveHour = true;
    // Puts the marker before the time and uses designators that Windows-1252 cannot hold, so the
    // conversion to the file's bytes is tested together with the order of the parts.
    FormatSettings markerFirst;
    markerFirst.shortDateFormat = "yyyy-mm-dd";
    markerFirst.dateSeparator = '-';
    markerFirst.timeSeparator = '.';
    markerFirst.twelveHour = true;
    markerFirst.ampmBeforeTime = true;
    markerFirst.timeAMString = "上午";
    markerFirst.timePMString = "下午";
    FormatSettings noMarker; // a 12-hour clock without designators
    noMarker.twelveHour = true;
    noMarker.timeAMString = "";
    noMarker.timePMString = "";
    const FormatSettings formats[] = {FormatSettings{}, portuguese, american, markerFirst,
                                      noMarker};

    // A date and time is a day number plus the fraction of the day gone by: 12:00:00 is 43200 /
    // 86400 = 0.5. Seconds are a double so that values just short of the next second can be given.
    const auto at = [](int y, int m, int d, int h, int mi, double s) {
        return *TryEncodeDate(y, m, d) + (h * 3600 + mi * 60 + s) / 86400.0;
    };
    const TDateTime values[] = {
        at(2026, 12, 1, 0, 0, 0),
        at(2026, 12, 1, 0, 0, 0.4),
        at(2026, 12, 1, 0, 30, 5),
        at(2026, 12, 1, 9, 5, 7),
        at(2026, 12, 1, 12, 0, 0),
        at(2026, 12, 1, 12, 59, 59),
        at(2026, 12, 1, 13, 0, 1),
        at(2026, 12, 1, 23, 59, 59.9996), // rounds to the 2nd
        at(2026, 12, 2, 0, 0, 0),
        at(2024, 2, 29, 18, 45, 0), // leap day
        at(2000, 2, 29, 11, 59, 59.999),
        at(1900, 3, 1, 1, 2, 3),
        at(2079, 6, 6, 23, 0, 0),
        0.0,
        -1.25,
        at(999, 1, 2, 3, 4, 5),
    };
    // The years a two-digit year shows read back as themselves around 2026.
    test::FixedClock clock(test::At(2026, 12, 16, 9, 0));
    ScopedClock scopedClock(clock);
    for (const FormatSettings& fs : formats) {
        DateTimeTexts texts(fs);
        // The span depends on the format: a two-digit year read in 2026 covers 1976 to 2075.
        const YearSpan shown = YearsReadBack(fs, 2026);
        for (TDateTime value : values) {
            // A year outside the span must be refused by both calls, since its text would read
            // back as another year. There is then no text to compare, so the value is skipped.
            if (const int year = DecodeDate(value).year; year < shown.first || year > shown.last) {
                EXPECT_THROW(texts.Date(value), EAmbiguousDate) << fs.shortDateFormat << value;
                EXPECT_THROW(texts.DateAndTime(value), EAmbiguousDate) << fs.shortDateFormat;
                continue;
            }
            // The reference text is UTF-8 and the writer gives the day file's Windows-1252 bytes,
            // so the reference is converted before the comparison.
            const std::string dateText = Utf8ToCp1252(DateToStr(value, fs));
            EXPECT_EQ(texts.Date(value), dateText) << fs.shortDateFormat << " " << value;
            const DateTimeTexts::Parts parts = texts.DateAndTime(value);
            std::string dateTime(parts.date);
            // At midnight the general formatter gives the date alone, so an empty time must not
            // leave a trailing blank.
            if (!parts.time.empty())
                dateTime.append(" ").append(parts.time);
            EXPECT_EQ(dateTime, Utf8ToCp1252(DateTimeToStr(value, fs)))
                << fs.shortDateFormat << " " << value;
            // As a day's date field: the value again.
            EXPECT_EQ(texts.Date(value), dateText) << fs.shortDateFormat << " " << value;
        }
    }
}

} // namespace
} // namespace tivano
