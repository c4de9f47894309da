/*
 * Checks the conversions between day-number doubles and calendar parts, then the clock that
 * supplies the current time. The whole part of a value counts days from 1899-12-30 and the
 * fraction, read forward even below zero, is the time of day. Encoding answers parts out of range
 * with an empty optional; decoding rounds to the millisecond before it splits the value. The clock
 * tests pin a fixed clock for a scope, and Now, Date and Time read whichever clock is current.
 */
#include "platform/datetime.h"
#include "support/fixedclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tivano {
namespace {

using test::FixedClock;

constexpr double kOneMs = 1.0 / kMSecsPerDay;

struct CalendarCase {
    DateParts date;
    double value;
};

TEST(DateTimeTest, CalendarDatesMapToDayNumbersAndBack) {
    const CalendarCase cases[] = {
        {{1899, 12, 30}, 0},   {{1899, 12, 31}, 1},       {{1900, 3, 1}, 61},
        {{2000, 1, 1}, 36526}, {{2026, 12, 1}, 46357},    {{1600, 2, 29}, -109512},
        {{1, 1, 1}, -693593},  {{9999, 12, 31}, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // An empty optional never equals a number, so a date refused by mistake fails here without
        // being dereferenced. 1900-03-01 must give 61: 1900-01-01 is 2, and 31 + 28 days follow,
        // since 1900 has no 29 February.
        EXPECT_EQ(TryEncodeDate(c.date.year, c.date.month, c.date.day), c.value);
        EXPECT_EQ(DecodeDate(c.value), c.date);
    }
}

TEST(DateTimeTest, DatesThatDoNotExistAreRefused) {
    const DateParts cases[] = {{2026, 2, 29}, {1900, 2, 29}, {2026, 4, 31}, {2026, 1, 32},
                               {2026, 0, 1},  {2026, 13, 1}, {2026, 1, 0},  {0, 12, 31},
                               {10000, 1, 1}, {-1, 1, 1}};
    for (const auto& d : cases) {
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                     std::to_string(d.day));
        EXPECT_EQ(TryEncodeDate(d.year, d.month, d.day), std::nullopt);
    }
    // A century year is a leap year only when 400 divides it, so this date passes while 1900-02-29
    // above is refused.
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29).has_value());
}

TEST(DateTimeTest, TimesEncodeAsFractionsWithinLimits) {
    EXPECT_EQ(TryEncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(TryEncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(*TryEncodeTime(23, 59, 59, 999), (kMSecsPerDay - 1) * kOneMs);
    EXPECT_EQ(TryEncodeTime(0, 0, 0, 0), 0.0);
    // Each entry breaks one limit by one step. 24:00 is not taken as the next midnight, nor 60
    // seconds as a leap second.
    const TimeParts refused[] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                                 {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const auto& t : refused) {
        SCOPED_TRACE(std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                     std::to_string(t.second) + "." + std::to_string(t.msec));
        EXPECT_EQ(TryEncodeTime(t.hour, t.minute, t.second, t.msec), std::nullopt);
    }
}

struct DecodeCase {
    double value;
    DateParts date;
    TimeParts time;
    int dayNumber;
};

TEST(DateTimeTest, DecodingRoundsToTheMillisecondAndCountsNegativeTimesForward) {
    const DecodeCase cases[] = {
        {46357 + 8.0 / 24 + 5.0 / 1440 + 3.0 / 86400, {2026, 12, 1}, {8, 5, 3, 0}, 46357},
        // 1899-12-29 06:00: the fraction counts forward from midnight.
        {-1.25, {1899, 12, 29}, {6, 0, 0, 0}, -1},
        {-693593.5, {1, 1, 1}, {12, 0, 0, 0}, -693593},
        // The day number truncates toward zero.
        {-0.75, {1899, 12, 30}, {18, 0, 0, 0}, 0},
        {2.99, {1900, 1, 1}, {23, 45, 36, 0}, 2},
        // 0.4 ms rounds away; 0.6 ms rounds up; 23:59:59.9996 carries into the next day.
        {46357 + 0.4 * kOneMs, {2026, 12, 1}, {0, 0, 0, 0}, 46357},
        {46357 + 0.6 * kOneMs, {2026, 12, 1}, {0, 0, 0, 1}, 46357},
        {46358 - 0.4 * kOneMs, {2026, 12, 2}, {0, 0, 0, 0}, 46357},
        {46357 + 250 * kOneMs, {2026, 12, 1}, {0, 0, 0, 250}, 46357},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecodeDate(c.value), c.date);
        EXPECT_EQ(DecodeTime(c.value), c.time);
        // DayNumber cuts the fraction off without rounding first. 46358 less 0.4 ms is already 2
        // December for DecodeDate but still 46357 here.
        EXPECT_EQ(DayNumber(c.value), c.dayNumber);
    }
}

TEST(ClockTest, ScopedClocksNestAndGiveThePreviousClockBack) {
    const Clock* system = &currentClock();
    EXPECT_NE(dynamic_cast<const SystemClock*>(system), nullptr);
    FixedClock outer(46357.5);
    {
        ScopedClock pinOuter(outer);
        EXPECT_EQ(Now(), 46357.5);
        FixedClock inner(1000.25);
        {
            ScopedClock pinInner(inner);
            EXPECT_EQ(&currentClock(), &inner);
            EXPECT_EQ(Now(), 1000.25);
        }
        EXPECT_EQ(&currentClock(), &outer);
        // The pin refers to outer itself, not to a copy, so a change to outer shows through Now at
        // once.
        outer.advanceMinute();
        EXPECT_DOUBLE_EQ(Now(), 46357.5 + 1.0 / 1440);
    }
    EXPECT_EQ(&currentClock(), system);
}

TEST(ClockTest, DateAndTimeSplitTheCurrentClock) {
    FixedClock clock(46357 + 0.75);
    ScopedClock pin(clock);
    EXPECT_EQ(Date(), 46357.0);
    EXPECT_DOUBLE_EQ(Time(), 0.75);
    // Less than half a millisecond before midnight already counts as the next day.
    clock.set(46358 - 0.4 * kOneMs);
    // Date and Time must round alike: day 46357 paired with time 0 would lie a whole day too
    // early.
    EXPECT_EQ(Date(), 46358.0);
    EXPECT_EQ(Time(), 0.0);
}

// Sets the TZ variable for the scope's life.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The old value is copied because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        // An empty optional means TZ was not set at all, which differs from set but empty, so it
        // is removed again.
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(ClockTest, SystemClockGivesTheLocalTimeOfTheMachine) {
    constexpr double kUnixEpochDay = 25569; // 1970-01-01
    // UTC+05:45: a zone offset no mistake with whole hours can hide.
    ScopedTimeZone zone("TST-05:45");
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const double utc =
        kUnixEpochDay + std::chrono::duration<double, std::ratio<86400>>(since1970).count();
    const double local = SystemClock().now();
    // POSIX zone strings count west as positive, so "TST-05:45" lies 5.75 hours ahead of UTC. The
    // two seconds allow for the time between the two clock readings.
    EXPECT_NEAR(local, utc + 5.75 / 24, 2.0 / 86400);
}

} // namespace
} // namespace tivano
