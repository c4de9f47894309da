/*
 * Checks how dates and times are read from text and written to it under several formats. Most
 * tests are tables: a helper (ReadDate, ExpectTimes, ExpectWritten) puts each row through the
 * function under test, with a trace that names the row in a failure. An expected value of nullopt
 * means that the text has to be refused. The tests that read local dates run on a fixed clock,
 * since a short or absent year is completed from the current one. Formats come from installed
 * locales or are built by hand, and some tests alter one field to show what depends on it.
 */
#include "platform/dateformat.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tivano {
namespace {

using test::FixedClock;

// A TDateTime counts days, so this is a millisecond as a fraction of a day. It lets a case add
// parts of a millisecond, such as 999.6 * kOneMs, which At() cannot express.
constexpr double kOneMs = 1.0 / kMSecsPerDay;

FormatSettings PtPT() {
    return test::LocaleFormats("pt_PT.UTF-8");
}
// Month first with a two-digit year, and a point before the milliseconds where pt_PT has a comma.
FormatSettings CUtf8() {
    return test::LocaleFormats("C.UTF-8");
}
FormatSettings EnUS() {
    return test::LocaleFormats("en_US.UTF-8");
}

// Built by hand: a dotted day-month-year date, and a year-first date with
// dashes, for locales that need not be installed.
FormatSettings GermanLike() {
    FormatSettings fs;
    // The slash in a format stands for dateSeparator, so this one writes 05.03.2026.
    fs.shortDateFormat = "dd/mm/yyyy";
    fs.dateSeparator = '.';
    fs.decimalSeparator = ',';
    return fs;
}

FormatSettings SwedishLike() {
    FormatSettings fs;
    fs.shortDateFormat = "yyyy/mm/dd";
    fs.dateSeparator = '-';
    return fs;
}

using test::At;

// Reads the text and splits the result into year, month and day, so that a failed comparison is
// about the calendar date and not a day count. Refused text gives nullopt.
std::optional<DateParts> ReadDate(std::string_view text, const FormatSettings& fs) {
    const std::optional<TDateTime> value = TryStrToDate(text, fs);
    if (!value)
        return std::nullopt;
    EXPECT_EQ(*value, static_cast<double>(DayNumber(*value))) << "a date has no time";
    return DecodeDate(*value);
}

// Reading dates with the current year pinned to 2026.
class StrToDateTest : public ::testing::Test {
protected:
    // Declared before pin_, which refers to it: members are destroyed in reverse, so the clock
    // outlives its pin. A test moves the current year with clock_.set().
    FixedClock clock_{At(2026, 6, 15, 10, 30)};
    ScopedClock pin_{clock_};
};

struct DateCase {
    const char* text;
    std::optional<DateParts> expected;
};

// With no year the current one is taken, one or two digits fall in a window around it, and three
// or four are the year as written. A single separator may follow the last number, and spaces may
// surround the numbers, but a tab, a sign or a second trailing separator is refused. "29/2" fails
// because the pinned 2026 is not a leap year, and 29/2/2100 because a century is one only when 400
// divides it.
TEST_F(StrToDateTest, DayMonthYearTexts) {
    const FormatSettings fs = PtPT();
    const DateCase cases[] = {
        {"05/03/2026", DateParts{2026, 3, 5}},
        {"5/3", DateParts{2026, 3, 5}},
        {"5/3/", DateParts{2026, 3, 5}},
        {"05/03/26", DateParts{2026, 3, 5}},
        {" 5 / 3 / 2026 ", DateParts{2026, 3, 5}},
        {"5/3/2026/", DateParts{2026, 3, 5}},
        {"5/3/2026 / ", DateParts{2026, 3, 5}},
        {"0005/3/2026", DateParts{2026, 3, 5}},
        // Three and four characters are a year as written, leading zeros
        // included; leading zeros do not count toward the four digits.
        {"5/3/026", DateParts{26, 3, 5}},
        {"5/3/0026", DateParts{26, 3, 5}},
        {"5/3/00026", DateParts{26, 3, 5}},
        {"29/2/2024", DateParts{2024, 2, 29}},
        {"1/1/0001", DateParts{1, 1, 1}},
        {"31/12/9999", DateParts{9999, 12, 31}},
        {"5/3/12345", std::nullopt},
        {"1/1/10000", std::nullopt},
        {"1/1/0000", std::nullopt},
        {"31/2/2026", std::nullopt},
        {"29/2/2100", std::nullopt},
        {"29/2", std::nullopt},
        {"5/13/2026", std::nullopt},
        {"0/3/2026", std::nullopt},
        {"5/3/2026 10:00", std::nullopt},
        {"5/3/2026//", std::nullopt},
        {"5/3/2026x", std::nullopt},
        {"5/3 2026", std::nullopt},
        {"5.3.2026", std::nullopt},
        {"\t5/3/2026", std::nullopt},
        {"+5/3/2026", std::nullopt},
        {"/3/2026", std::nullopt},
        {"5//2026", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(ReadDate(c.text, fs), c.expected);
    }
}

struct OrderCase {
    FormatSettings fs;
    const char* text;
    DateParts expected;
};

// The same digits read differently by format: "3/5/26" is 5 March where the month comes first, and
// "26-03-05" starts with the year where the year does. "0005" has four digits, so it is the year 5
// and not 2005.
TEST_F(StrToDateTest, TheShortDateFormatGivesTheOrderAndTheSeparator) {
    // The format's letters count in either case.
    FormatSettings upperCase = PtPT();
    upperCase.shortDateFormat = "DD/MM/YYYY";
    // With no letters to give an order, month, day and year is assumed: "3/5/2026" is 5 March.
    FormatSettings noLetters = PtPT();
    noLetters.shortDateFormat = "//";
    const OrderCase cases[] = {
        {CUtf8(), "3/5/26", {2026, 3, 5}},
        {CUtf8(), "3/5", {2026, 3, 5}},
        {EnUS(), "12/01/2026", {2026, 12, 1}},
        {GermanLike(), "5.3.2026", {2026, 3, 5}},
        {GermanLike(), "5.3.", {2026, 3, 5}},
        {SwedishLike(), "2026-3-5", {2026, 3, 5}},
        {SwedishLike(), "26-03-05", {2026, 3, 5}},
        {SwedishLike(), "0005-3-1", {5, 3, 1}},
        // Two numbers: month and day unless the day comes first.
        {SwedishLike(), "3-5", {2026, 3, 5}},
        {upperCase, "5/3/2026", {2026, 3, 5}},
        {noLetters, "3/5/2026", {2026, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fs.shortDateFormat + " '" + c.text + "'");
        EXPECT_EQ(ReadDate(c.text, c.fs), c.expected);
    }
}

struct WindowCase {
    int currentYear;
    const char* text;
    int expectedYear;
};

// The window runs from 50 years before the current year to 49 after it. In 2026 that is 1976 to
// 2075, so 76 gives 1976 and 75 gives 2075; in 2051 it is 2001 to 2100, so 0 gives 2100 and 01
// gives 2001. Three characters are outside the rule: "076" is the year 76.
TEST_F(StrToDateTest, ShortYearsFallInTheHundredYearsAroundTheCurrentYear) {
    const WindowCase cases[] = {
        {2026, "1/1/76", 1976}, {2026, "1/1/75", 2075}, {2026, "1/1/0", 2000},
        {2026, "1/1/5", 2005},  {2000, "1/1/50", 1950}, {2000, "1/1/49", 2049},
        {2051, "1/1/0", 2100},  {2051, "1/1/01", 2001}, {2051, "1/1/99", 2099},
        {2026, "1/1/076", 76},
    };
    const FormatSettings fs = PtPT();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.currentYear) + " '" + c.text + "'");
        // The last minute of the year still belongs to it: the window moves with the year number,
        // not with the nearest new year.
        clock_.set(At(c.currentYear, 12, 31, 23, 59));
        const auto date = ReadDate(c.text, fs);
        // ASSERT ends the test here, as the next line would read an empty optional.
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(date->year, c.expectedYear);
    }
}

// The years a short date format shows are exactly those whose dates read
// back as themselves: at either end of the span a date written and read
// again is the same day, and just past either end it is not.
TEST_F(StrToDateTest, TheYearsAFormatShowsAreThoseThatReadBack) {
    struct Case {
        const char* format;
        char separator;
        YearSpan expected;
    };
    const Case cases[] = {
        {"m/d/yy", '/', {1976, 2075}},   {"dd.mm.y", '.', {1976, 2075}},
        {"yy-mm-dd", '-', {1976, 2075}}, {"dd/mm/yyyy", '/', {1, 9999}},
        {"yyyy-mm-dd", '-', {1, 9999}},  {"d/m/yyy", '/', {1, 9999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        FormatSettings fs;
        fs.shortDateFormat = c.format;
        fs.dateSeparator = c.separator;
        // The span is worked out for the year passed in, while reading takes its year from the
        // clock. Both have to be 2026 for the checks below to agree.
        const YearSpan span = YearsReadBack(fs, 2026);
        EXPECT_EQ(span.first, c.expected.first);
        EXPECT_EQ(span.last, c.expected.last);
        // Writes the date and reads the text again. With a two-digit year, 31 December 1975 is
        // written with 75 and comes back as 2075, so the result is false. The date is dereferenced
        // unchecked: callers may pass only dates that exist.
        const auto readsBack = [&fs](int year, int month, int day) {
            const TDateTime date = *TryEncodeDate(year, month, day);
            return TryStrToDate(DateToStr(date, fs), fs) == std::optional(date);
        };
        EXPECT_TRUE(readsBack(span.first, 1, 1));
        EXPECT_TRUE(readsBack(span.last, 12, 31));
        // Years 1 and 9999 are the ends of the calendar, so a format with a full year has no
        // neighbour beyond them to try.
        if (span.first > 1) {
            EXPECT_FALSE(readsBack(span.first - 1, 12, 31));
        }
        if (span.last < 9999) {
            EXPECT_FALSE(readsBack(span.last + 1, 1, 1));
        }
    }
    FormatSettings noYear;
    noYear.shortDateFormat = "dd/mm";
    EXPECT_EQ(YearsReadBack(noYear, 2026).first, 1) << "no year shown: nothing to check";
}

TEST_F(StrToDateTest, TwoNumbersTakeTheYearFromTheClock) {
    const FormatSettings fs = PtPT();
    // 2028 is a leap year and 2027 is not, so the same text is a date under one clock and refused
    // under the other.
    clock_.set(At(2028, 1, 1));
    EXPECT_EQ(ReadDate("29/2", fs), (DateParts{2028, 2, 29}));
    clock_.set(At(2027, 1, 1));
    EXPECT_EQ(ReadDate("29/2", fs), std::nullopt);
}

TEST_F(StrToDateTest, StrToDateThrowsWithTheText) {
    EXPECT_EQ(StrToDate("01/12/2026", PtPT()), At(2026, 12, 1));
    try {
        // The result is dropped on purpose: the call has to throw, and FAIL reports it if it
        // returns.
        StrToDate("31/2/2026", PtPT());
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'31/2/2026' is not a valid date");
    }
}

TEST_F(StrToDateTest, TheProgramsFormatsAreTheDefault) {
    // Puts the dotted format in place as the program's own for this scope. The calls below pass no
    // format, so the refused slash shows that they use this one.
    ScopedRegional pin(GermanLike());
    EXPECT_EQ(StrToDate("5.3.2026"), At(2026, 3, 5));
    EXPECT_EQ(TryStrToDate("5/3/2026"), std::nullopt);
}

struct TimeCase {
    const char* text;
    std::optional<TimeParts> expected;
};

// Takes the ends of a table, so that tables of different lengths share one loop.
void ExpectTimes(const FormatSettings& fs, const TimeCase* begin, const TimeCase* end) {
    for (const TimeCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(std::string("'") + c->text + "'");
        const std::optional<TDateTime> value = TryStrToTime(c->text, fs);
        // When only one side has a value, this returns from the helper before either is
        // dereferenced; the table's later rows are then not tried, though the calling test goes
        // on.
        ASSERT_EQ(value.has_value(), c->expected.has_value());
        if (value) {
            // A time alone is a fraction below one, on day 0.
            EXPECT_EQ(DayNumber(*value), 0);
            EXPECT_EQ(DecodeTime(*value), *c->expected);
        }
    }
}

// An hour alone is enough, but a separator has to be followed by a number, and milliseconds need
// seconds before them ("7:30.5" is refused). The digits after the decimal separator are a count of
// milliseconds, not a fraction: "15 . 5" is 15 seconds and 5 milliseconds, and 1000 is out of
// range.
TEST(StrToTimeTest, HoursMinutesSecondsAndMilliseconds) {
    const TimeCase cases[] = {
        {"7:30", TimeParts{7, 30, 0, 0}},
        {"07:30:59", TimeParts{7, 30, 59, 0}},
        {"7", TimeParts{7, 0, 0, 0}},
        {"0:00", TimeParts{0, 0, 0, 0}},
        {"23:59:59.999", TimeParts{23, 59, 59, 999}},
        {"07:30:15.250", TimeParts{7, 30, 15, 250}},
        {" 7 : 30 : 15 . 5 ", TimeParts{7, 30, 15, 5}},
        {"0007:30", TimeParts{7, 30, 0, 0}},
        {"24:00", std::nullopt},
        {"7:60", std::nullopt},
        {"7:30:60", std::nullopt},
        {"7:30:15.1000", std::nullopt},
        {"7:30.5", std::nullopt},
        {"7:", std::nullopt},
        {"7:30:", std::nullopt},
        {"7h30", std::nullopt},
        {"7:30 x", std::nullopt},
        {"7:30:15,250", std::nullopt},
        {"10000", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
    };
    ExpectTimes(CUtf8(), std::begin(cases), std::end(cases));
}

// With a marker the hour has to be 1 to 12, so "13:00 PM" and "0:30 AM" are refused. Twelve AM is
// hour 0, twelve PM stays 12, and other PM hours gain 12: 1:00 PM is 13:00. One marker may stand
// on either side, in either case and with or without a space, but not on both sides.
TEST(StrToTimeTest, AmPmMarkersBeforeOrAfter) {
    const TimeCase cases[] = {
        {"12:15 AM", TimeParts{0, 15, 0, 0}},
        {"12:15 pm", TimeParts{12, 15, 0, 0}},
        {"1:00 PM", TimeParts{13, 0, 0, 0}},
        {"11:59:59 pm", TimeParts{23, 59, 59, 0}},
        {"7:30AM", TimeParts{7, 30, 0, 0}},
        {"PM 1:00", TimeParts{13, 0, 0, 0}},
        {" am  7:30 ", TimeParts{7, 30, 0, 0}},
        {"pm1", TimeParts{13, 0, 0, 0}},
        {"13:00 PM", std::nullopt},
        {"0:30 AM", std::nullopt},
        {"AM 7:30 PM", std::nullopt},
        {"7:30 A", std::nullopt},
        {"7:30 AMX", std::nullopt},
        {"PM", std::nullopt},
    };
    ExpectTimes(EnUS(), std::begin(cases), std::end(cases));
}

TEST(StrToTimeTest, TheLocalesSeparatorsAndMarkersAreUsed) {
    const TimeCase ptCases[] = {
        {"7:30:15,250", TimeParts{7, 30, 15, 250}},
        {"7:30:15.250", std::nullopt},
        // No AM/PM words in the locale: the letters still do.
        {"7:30 PM", TimeParts{19, 30, 0, 0}},
        {"7:30 ", TimeParts{7, 30, 0, 0}},
    };
    ExpectTimes(PtPT(), std::begin(ptCases), std::end(ptCases));

    // The points inside the markers are the same character as the time separator here, and "7.30
    // p.m." still has to read as 19:30. The plain letters go on working beside the locale's own
    // words.
    FormatSettings dotted = PtPT();
    dotted.timeSeparator = '.';
    dotted.timeAMString = "a.m.";
    dotted.timePMString = "p.m.";
    const TimeCase dottedCases[] = {
        {"7.30 p.m.", TimeParts{19, 30, 0, 0}},
        {"A.M. 12.05", TimeParts{0, 5, 0, 0}},
        {"7.30 pm", TimeParts{19, 30, 0, 0}},
        {"7:30", std::nullopt},
    };
    ExpectTimes(dotted, std::begin(dottedCases), std::end(dottedCases));
}

TEST(StrToTimeTest, StrToTimeThrowsWithTheText) {
    // 18 of 24 hours is 0.75, which a double holds exactly, so equality is a fair test.
    EXPECT_EQ(StrToTime("18:00", PtPT()), 0.75);
    try {
        StrToTime("7h30", PtPT());
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'7h30' is not a valid time");
    }
}

struct WriteCase {
    FormatSettings fs;
    TDateTime value;
    const char* expected;
};

// The writers under test share this signature, so one loop serves DateTimeToStr, DateToStr and
// TimeToStr.
void ExpectWritten(std::string (*write)(TDateTime, const FormatSettings&), const WriteCase* begin,
                   const WriteCase* end) {
    for (const WriteCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->expected);
        EXPECT_EQ(write(c->value, c->fs), c->expected);
    }
}

// The value is rounded to a whole millisecond and the milliseconds are then dropped. 23:59:59 plus
// 999.6 ms becomes 1000 ms and carries into midnight of the next day, so only "02/12/2026" is
// left; 400 ms past midnight shows as 00:00:00, which is left out as well. In a negative value the
// whole part counts days back and the fraction still counts forward from midnight: -1.25 is the
// day before 30/12/1899, at 06:00.
TEST(DateTimeToStrTest, DateThenTimeUnlessMidnight) {
    const WriteCase cases[] = {
        {PtPT(), At(2026, 12, 1, 8, 5, 3), "01/12/2026 08:05:03"},
        {PtPT(), At(2026, 12, 1), "01/12/2026"},
        {PtPT(), At(2026, 12, 1, 0, 0, 0, 400), "01/12/2026"},
        {PtPT(), At(2026, 12, 1, 0, 0, 1), "01/12/2026 00:00:01"},
        {PtPT(), At(2026, 12, 1, 7, 59, 59) + 999.6 * kOneMs, "01/12/2026 08:00:00"},
        {PtPT(), At(2026, 12, 1, 23, 59, 59) + 999.6 * kOneMs, "02/12/2026"},
        {PtPT(), 0, "30/12/1899"},
        {PtPT(), -1.25, "29/12/1899 06:00:00"},
        {CUtf8(), At(2026, 12, 1, 8, 5, 3), "12/01/26 08:05:03"},
        {EnUS(), At(2026, 12, 1, 8, 5, 3), "12/01/2026 08:05:03 AM"},
        {EnUS(), At(2026, 12, 1), "12/01/2026"},
    };
    ExpectWritten(DateTimeToStr, std::begin(cases), std::end(cases));
}

TEST(DateTimeToStrTest, ShortDateFields) {
    FormatSettings spaced = GermanLike();
    // Each slash becomes the separator, the last one included, and the spaces are copied as they
    // are: "2026. 03. 05.".
    spaced.shortDateFormat = "yyyy/ mm/ dd/";
    const WriteCase cases[] = {
        {FormatSettings{}, At(2026, 3, 5), "3/5/26"},
        {FormatSettings{}, At(2005, 11, 25), "11/25/05"},
        {CUtf8(), At(2000, 1, 9), "01/09/00"},
        {PtPT(), At(1, 1, 1), "01/01/0001"},
        {PtPT(), At(987, 6, 7), "07/06/0987"},
        {PtPT(), At(9999, 12, 31), "31/12/9999"},
        {GermanLike(), At(2026, 3, 5), "05.03.2026"},
        {SwedishLike(), At(2026, 3, 5), "2026-03-05"},
        {spaced, At(2026, 3, 5), "2026. 03. 05."},
    };
    ExpectWritten(DateToStr, std::begin(cases), std::end(cases));
}

// The pair at 07:59:59 shows where rounding stops: 999.6 ms becomes 1000 and carries to 08:00:00,
// while 999.4 becomes 999 and stays in its second. On the twelve-hour clock 00:30 is 12:30 AM and
// 13:00 is 01:00 PM.
TEST(DateTimeToStrTest, LongTimeOnBothClocks) {
    FormatSettings unpadded = PtPT();
    // Only the hour loses its zero; minutes and seconds keep two digits, as in "8:05:03".
    unpadded.hourLeadingZero = false;
    FormatSettings markerFirst = EnUS();
    markerFirst.ampmBeforeTime = true;
    markerFirst.timeSeparator = '.';
    const WriteCase cases[] = {
        {PtPT(), At(2026, 1, 1, 8, 5, 3), "08:05:03"},
        {PtPT(), At(2026, 1, 1, 23, 0, 0), "23:00:00"},
        {PtPT(), At(2026, 1, 1, 7, 59, 59) + 999.6 * kOneMs, "08:00:00"},
        {PtPT(), At(2026, 1, 1, 7, 59, 59) + 999.4 * kOneMs, "07:59:59"},
        {unpadded, At(2026, 1, 1, 8, 5, 3), "8:05:03"},
        {EnUS(), At(2026, 1, 1, 13, 0, 0), "01:00:00 PM"},
        {EnUS(), At(2026, 1, 1, 0, 30, 0), "12:30:00 AM"},
        {EnUS(), At(2026, 1, 1, 12, 0, 0), "12:00:00 PM"},
        {EnUS(), At(2026, 1, 1, 11, 59, 59), "11:59:59 AM"},
        {markerFirst, At(2026, 1, 1, 21, 5, 0), "PM 09.05.00"},
    };
    ExpectWritten(TimeToStr, std::begin(cases), std::end(cases));
}

// What DATA's record holds of a format: the pattern as dates are written
// with it, and whether two formats read every date alike.
TEST(DateFormatsTest, PatternsAndWhetherTwoFormatsReadAlike) {
    // The pattern shows the separator itself where the format has a slash: "dd/mm/yyyy" with a
    // point gives "dd.mm.yyyy".
    EXPECT_EQ(ShortDatePattern(PtPT()), "dd/mm/yyyy");
    EXPECT_EQ(ShortDatePattern(EnUS()), "mm/dd/yyyy");
    EXPECT_EQ(ShortDatePattern(CUtf8()), "mm/dd/yy");
    EXPECT_EQ(ShortDatePattern(GermanLike()), "dd.mm.yyyy");
    EXPECT_EQ(ShortDatePattern(SwedishLike()), "yyyy-mm-dd");

    // One-letter fields and a two-digit year change how a date is written, not how it is read, so
    // this format reads like the full one.
    FormatSettings ptShort = PtPT();
    ptShort.shortDateFormat = "d/m/yy";
    struct Case {
        FormatSettings a, b;
        bool alike;
    } cases[] = {
        {PtPT(), PtPT(), true},         {PtPT(), ptShort, true}, // the same order and separator
        {EnUS(), CUtf8(), true},        {PtPT(), EnUS(), false},
        {PtPT(), GermanLike(), false}, // the separator
        {EnUS(), SwedishLike(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadsDatesAlike(c.a, c.b), c.alike)
            << ShortDatePattern(c.a) << " / " << ShortDatePattern(c.b);
}

// These take and give whole day numbers, not a TDateTime, and use no locale. Day 0 is 1899-12-30,
// and the year is padded to four digits.
TEST(DateFormatsTest, IsoDatesBothWays) {
    EXPECT_EQ(IsoDate(DayNumber(At(2026, 12, 14))), "2026-12-14");
    EXPECT_EQ(IsoDate(0), "1899-12-30");
    EXPECT_EQ(IsoDate(DayNumber(At(1, 1, 1))), "0001-01-01");
    EXPECT_EQ(TryIsoDate("2026-12-14"), DayNumber(At(2026, 12, 14)));
    EXPECT_EQ(TryIsoDate("2024-02-29"), DayNumber(At(2024, 2, 29)));
    // Reading is strict, unlike that of local dates: two digits for month and day, dashes only, no
    // space after and no sign, even where "+026-12-14" has the right length. A well-formed text
    // still has to name a real day, which 2026-02-29 and the year 0 do not.
    for (const char* text : {"2026-02-29", "2026-12-1", "2026/12/14", "14-12-2026", "2026-12-14 ",
                             "+026-12-14", "", "0000-01-01"})
        EXPECT_EQ(TryIsoDate(text), std::nullopt) << text;
}

} // namespace
} // namespace tivano
