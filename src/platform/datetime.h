#pragma once
// Date-time values as the program counts them: days since 1899-12-30 in the
// integer part, the time of day as the fraction. For values before that day
// the integer part is negative and the fraction still counts forward from
// midnight (-1.25 is 1899-12-29 06:00).

#include <cstdint>
#include <memory>
#include <optional>

namespace tivano {

using TDateTime = double;

struct DateParts {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const DateParts&, const DateParts&) = default;
};

struct TimeParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    friend bool operator==(const TimeParts&, const TimeParts&) = default;
};

constexpr int kMSecsPerDay = 24 * 60 * 60 * 1000;

// A calendar date of the proleptic Gregorian calendar, years 1 to 9999;
// nothing for a date that does not exist.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
// Hours below 24, minutes and seconds below 60, milliseconds below 1000.
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec);

// The day number: the integer part, truncated toward zero.
int DayNumber(TDateTime value);
// The value brought to the nearest millisecond, split into date and time;
// rounding may carry into the next day.
DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
// Both at once: the whole days of DecodeDate's date (days since 30 December
// 1899) and DecodeTime's time.
struct DaysAndTime {
    long long days = 0;
    TimeParts time;
};
DaysAndTime DecodeDaysAndTime(TDateTime value);

// Where "now" comes from. The program reads the system's local time; tests
// put a clock of their own (tests/support/fixedclock.h) in its place for the
// life of a ScopedClock.
class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time of day.
    virtual TDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    TDateTime now() const override;
};

const Clock& currentClock();

// Installs a clock for the scope's life, giving the previous one back after.
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

// Local date and time now, from the current clock.
TDateTime Now();
// Today's date at midnight.
TDateTime Date();
// The time of day now (the fraction only).
TDateTime Time();

} // namespace tivano
