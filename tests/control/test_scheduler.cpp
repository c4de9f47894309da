/*
 * Checks, as tables of inputs and expected answers, the decisions around an export: whether it
 * starts in this minute, whether a missed start is made up, which days it covers or reads again,
 * and what follows its completion. A last exported day read from DATA goes into WorkOutRange, and
 * a DayRange such as it gives is what StepsAfterCompletedRun decides by. Settings that cannot be
 * used come back as values, an enumerator or a message, and not as exceptions. The tests share a
 * fixture that fixes the clock and the pt_PT formats, because the dates in the tables are texts
 * read by both.
 */
#include "control/scheduler.h"
#include "platform/dateformat.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace tivano {
namespace {

using test::FixedClock;

using test::At;

class SchedulerTest : public ::testing::Test {
protected:
    ScopedRegional regional_{test::LocaleFormats("pt_PT.UTF-8")};
    // The year of this clock completes a date typed without one, such as 14/12. It stands before
    // scopedClock_, which refers to it: members are made in this order and destroyed in reverse.
    FixedClock clock_{At(2026, 12, 15, 10, 0)};
    ScopedClock scopedClock_{clock_};
};

// Hour and minute are compared and seconds are dropped on both sides: 07:30 holds from 7:30:00 to
// 7:30:59, and 07:30:45 already goes at 7:30:00. An empty INICIO is told apart from one that is
// not a time. A forced start goes whatever INICIO holds, so it must be looked at first.
TEST_F(SchedulerTest, GoesOnOnlyInTheStartMinute) {
    struct Case {
        bool forced;
        std::string inicio;
        TDateTime now;
        StartDecision expected;
    } cases[] = {
        {false, "07:30", At(2026, 12, 15, 7, 29, 59), StartDecision::NotNow},
        {false, "07:30", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {false, "07:30", At(2026, 12, 15, 7, 30, 59), StartDecision::Go},
        {false, "07:30", At(2026, 12, 15, 7, 31, 0), StartDecision::NotNow},
        {false, "07:30", At(2026, 12, 15, 19, 30, 0), StartDecision::NotNow},
        {false, "07:30:45", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {false, " 7:30 ", At(2026, 12, 15, 7, 30, 10), StartDecision::Go},
        {false, "7:30 PM", At(2026, 12, 15, 19, 30, 10), StartDecision::Go},
        {false, "0:00", At(2026, 12, 16, 0, 0, 30), StartDecision::Go},
        {false, "", At(2026, 12, 15, 7, 30, 0), StartDecision::NoStartTime},
        {false, "7h30", At(2026, 12, 15, 7, 30, 0), StartDecision::BadStartTime},
        {false, "25:00", At(2026, 12, 15, 7, 30, 0), StartDecision::BadStartTime},
        {true, "", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {true, "garbage", At(2026, 12, 15, 3, 0, 0), StartDecision::Go},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideStart(c.forced, c.inicio, c.now), c.expected)
            << c.inicio << " at " << DateTimeToStr(c.now);
}

// The text must match exactly: even a blank after the 1 is refused, where INICIO allows blanks
// around it. Empty counts as off. The result is a bool when the setting was read and a message
// when it was not.
TEST_F(SchedulerTest, RecuperarIsOneOrZero) {
    const auto refused = [](const std::string& value) {
        return "RECUPERAR in ./TivanoMarcacoes.ini: '" + value + "' is not 1 (on) or 0 (off)";
    };
    struct Case {
        std::string recuperar;
        std::variant<bool, std::string> expected;
    } cases[] = {
        {"1", true},
        {"0", false},
        {"", false},
        {"01", refused("01")},
        {"2", refused("2")},
        {"sim", refused("sim")},
        {"true", refused("true")},
        {"1 ", refused("1 ")},
        {"-1", refused("-1")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadMakeUp(c.recuperar), c.expected) << "'" << c.recuperar << "'";
}

// Made up only after today's start minute, and only when no scheduled run
// went on today: one run a day, whatever its outcome.
TEST_F(SchedulerTest, AStartMinuteIsMissedOnlyAfterItWithoutARunThatDay) {
    const auto day = [](int d) { return DayNumber(At(2026, 12, d)); };
    struct Case {
        std::string inicio;
        TDateTime now;
        std::optional<int> lastScheduledDay;
        bool missed;
    } cases[] = {
        {"07:30", At(2026, 12, 15, 7, 31, 0), std::nullopt, true},
        {"07:30", At(2026, 12, 15, 23, 59, 59), std::nullopt, true},
        {"07:30", At(2026, 12, 15, 8, 0, 0), day(14), true}, // yesterday's run
        {"07:30", At(2026, 12, 15, 8, 0, 0), day(16), true}, // a clock set back
        {"07:30", At(2026, 12, 15, 7, 31, 0), day(15), false},
        {"07:30", At(2026, 12, 15, 7, 30, 59), std::nullopt, false}, // the start minute itself
        {"07:30", At(2026, 12, 15, 7, 29, 0), std::nullopt, false},
        {"07:30", At(2026, 12, 15, 0, 0, 0), day(14), false},
        {"07:30:45", At(2026, 12, 15, 7, 31, 0), std::nullopt, true}, // seconds not compared
        {"7:30 PM", At(2026, 12, 15, 12, 0, 0), std::nullopt, false},
        {"7:30 PM", At(2026, 12, 15, 19, 31, 0), std::nullopt, true},
        {"23:59", At(2026, 12, 16, 0, 5, 0), std::nullopt, false}, // yesterday's is not today's
        {"", At(2026, 12, 15, 10, 0, 0), std::nullopt, false},
        {"25:00", At(2026, 12, 15, 10, 0, 0), std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartMinuteMissed(c.inicio, c.now, c.lastScheduledDay), c.missed)
            << c.inicio << " at " << DateTimeToStr(c.now) << ", last run "
            << (c.lastScheduledDay ? IsoDate(*c.lastScheduledDay) : "none");
}

// Whole days are compared and the hour in today does not count. At any hour of the 15th the 13th
// is behind and the 14th is not; no day at all counts as behind.
TEST_F(SchedulerTest, DaysAreLeftBehindUntilDataIsYesterday) {
    const TDateTime today = At(2026, 12, 15, 10, 0);
    const auto day = [](int d) { return DayNumber(At(2026, 12, d)); };
    struct Case {
        std::optional<int> lastExported;
        bool behind;
    } cases[] = {
        {day(13), true},  {day(1), true},   {std::nullopt, true}, // empty, or not a date
        {day(14), false}, {day(15), false}, {day(20), false},     // yesterday, or later
    };
    for (const Case& c : cases)
        EXPECT_EQ(DaysLeftBehind(c.lastExported, today), c.behind)
            << (c.lastExported ? IsoDate(*c.lastExported) : "no day");
}

// Without a manual day the range goes from DATA + 1 to yesterday: 30/11 gives 1 to 14 December.
// With DATA at yesterday it gives 15 to 14, which is not a RangeProblem, so a caller has to allow
// for a first day after the last. A manual day is looked at before DATA: it works with a DATA that
// is no date, may lie in the future, and its own error is the one told when both are bad.
TEST_F(SchedulerTest, RangeRunsFromTheDayAfterTheLastExportedUpToYesterday) {
    const TDateTime today = At(2026, 12, 15, 10, 0);
    using Range = std::pair<TDateTime, TDateTime>;
    struct Case {
        std::string data;
        std::string manual;
        std::variant<Range, RangeProblem> expected;
    } cases[] = {
        {"13/12/2026", "", Range{At(2026, 12, 14), At(2026, 12, 14)}},
        {"30/11/2026", "", Range{At(2026, 12, 1), At(2026, 12, 14)}},
        // Yesterday exported already: a range that ends before it begins.
        {"14/12/2026", "", Range{At(2026, 12, 15), At(2026, 12, 14)}},
        {"14/12", "", Range{At(2026, 12, 15), At(2026, 12, 14)}},
        {"2026-12-14", "", RangeProblem::BadLastExported},
        {"", "", RangeProblem::BadLastExported},
        {"14/12/2026", "01/12/2026", Range{At(2026, 12, 1), At(2026, 12, 1)}},
        {"not a date", "3/12", Range{At(2026, 12, 3), At(2026, 12, 3)}},
        {"14/12/2026", "20/12/2026", Range{At(2026, 12, 20), At(2026, 12, 20)}},
        {"14/12/2026", "32/12/2026", RangeProblem::BadManualDay},
        {"not a date", "32/12/2026", RangeProblem::BadManualDay},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data + " / " + c.manual);
        const auto range = WorkOutRange(ReadLastExported(c.data, ""), c.manual, today);
        // The two variants hold different range types, but both list the range first and the
        // problem second, so their indexes can be compared.
        ASSERT_EQ(range.index(), c.expected.index());
        if (const auto* problem = std::get_if<RangeProblem>(&c.expected)) {
            EXPECT_EQ(std::get<RangeProblem>(range), *problem);
            continue;
        }
        const DayRange& run = std::get<DayRange>(range);
        EXPECT_EQ(run.first, std::get<Range>(c.expected).first);
        EXPECT_EQ(run.last, std::get<Range>(c.expected).second);
        // The manual day is kept as it was typed; a catch-up run has none.
        EXPECT_EQ(run.catchUp, c.manual.empty());
        EXPECT_EQ(run.manualDay, c.manual);
    }
}

// Digits alone are taken, so a sign is refused even in +3, while leading zeros pass and an empty
// value is 0. The message quotes the value as written, here put in place of the %.
TEST_F(SchedulerTest, ReverIsAWholeNumberOfDaysUpToAYearAndADay) {
    const std::string error = "REVER in ./TivanoMarcacoes.ini: '%' is not a number of days "
                              "from 0 to 366";
    struct Case {
        std::string rever;
        std::variant<int, std::string> expected;
    } cases[] = {
        {"0", 0},       {"", 0},          {"7", 7},     {"007", 7},   {"366", 366},
        {"367", "367"}, {"1000", "1000"}, {"-1", "-1"}, {"+3", "+3"}, {"3 dias", "3 dias"},
        {"3.5", "3.5"}, {"sete", "sete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rever);
        const auto days = ReadReviewDays(c.rever);
        if (const int* expected = std::get_if<int>(&c.expected)) {
            ASSERT_TRUE(std::holds_alternative<int>(days)) << std::get<std::string>(days);
            EXPECT_EQ(std::get<int>(days), *expected);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(days));
            std::string message = error;
            message.replace(message.find('%'), 1, std::get<std::string>(c.expected));
            EXPECT_EQ(std::get<std::string>(days), message);
        }
    }
}

// The days read again end at DATA, or at yesterday when DATA is later: a
// day not over is never read again.
TEST_F(SchedulerTest, ReviewedDaysEndAtDataAndNeverPassYesterday) {
    const TDateTime today = At(2026, 12, 15, 10, 0);
    const auto day = [](int d) { return DayNumber(At(2026, 12, d)); };
    struct Case {
        int lastExported;
        int reviewDays;
        std::optional<ReviewSpan> expected;
    } cases[] = {
        {day(14), 0, std::nullopt},
        {day(14), 1, ReviewSpan{day(14), day(14)}},
        {day(14), 7, ReviewSpan{day(8), day(14)}},
        {day(10), 3, ReviewSpan{day(8), day(10)}},
        {day(20), 7, ReviewSpan{day(14), day(14)}}, // DATA in the future
        {day(20), 6, std::nullopt},
        {day(15), 2, ReviewSpan{day(14), day(14)}},
        {2, 366, ReviewSpan{0, 2}}, // not before the first day an export counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReviewedDays(c.lastExported, c.reviewDays, today), c.expected)
            << IsoDate(c.lastExported) << ", " << c.reviewDays << " days";
}

// DATA moves on after a catch-up run and not after a day asked for. The date field is cleared when
// it still says what the run was started with: empty for a catch-up, the same day for a manual
// run, even written 2/12. A day requested apart from the field never clears it, not even when the
// field names that day.
TEST_F(SchedulerTest, AfterACompletedRunByTheKindDecidedAtItsStart) {
    const DayRange catchUp{At(2026, 12, 1), At(2026, 12, 14), true, ""};
    const DayRange manual{At(2026, 12, 2), At(2026, 12, 2), false, "02/12/2026"};
    // A day asked for apart from the date field (on the command line).
    const DayRange requested = ManualDayRange(At(2026, 12, 2, 13, 0));
    struct Case {
        // Refers to the ranges above, which outlive the table.
        const DayRange& run;
        std::string fieldNow;
        bool writeData;
        bool clearDateField;
    } cases[] = {
        {catchUp, "", true, true},
        {catchUp, "05/12/2026", true, false}, // typed during the export: kept
        {catchUp, "garbage", true, false},
        {manual, "02/12/2026", false, true},
        {manual, "2/12", false, true}, // the same day, as the field rewrites it
        {manual, "", false, false},    // emptied during the export
        {manual, "05/12/2026", false, false},
        {manual, "garbage", false, false},
        {requested, "", false, false},
        {requested, "02/12/2026", false, false},
    };
    for (const Case& c : cases) {
        const AfterCompletion next = StepsAfterCompletedRun(c.run, c.fieldNow);
        EXPECT_EQ(next.writeData, c.writeData) << c.run.manualDay << " / " << c.fieldNow;
        EXPECT_EQ(next.clearDateField, c.clearDateField) << c.run.manualDay << " / " << c.fieldNow;
    }
    // ManualDayRange drops the hour: 13:00 on the 2nd becomes the whole day, first and last alike.
    EXPECT_EQ(requested.first, At(2026, 12, 2));
    EXPECT_EQ(requested.last, At(2026, 12, 2));
}

} // namespace
} // namespace tivano
