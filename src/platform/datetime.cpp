/*
 * Converts between calendar dates, times of day and a day-count double, and supplies the local
 * time through a replaceable clock. Decoding goes through SplitValue, so the date and time taken
 * from one value agree even when rounding carries past midnight. Now, Date and Time read whichever
 * clock the shared atomic pointer names.
 */
#include "platform/datetime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace tivano {

using namespace std::chrono;

namespace {

constexpr sys_days kEpoch = sys_days{year{1899} / December / 30};

// The value to the nearest millisecond: whole days (truncated toward zero)
// and the milliseconds of the day, always counted forward from midnight.
struct Split {
    long long days;
    long long msOfDay;
};

// Rounding comes before the split, so both parts see the same carry. For -1.25, ms is -108000000:
// the division gives day -1, and the remainder of the absolute value gives 21600000, which is
// 06:00.
Split SplitValue(TDateTime value) {
    const long long ms = std::llround(value * kMSecsPerDay);
    return {ms / kMSecsPerDay, std::llabs(ms) % kMSecsPerDay};
}

const SystemClock& systemClock() {
    static const SystemClock clock;
    return clock;
}

// Built on first use, so static initialisers elsewhere can already ask for the clock. The pointer
// owns nothing.
std::atomic<const Clock*>& installedClock() {
    static std::atomic<const Clock*> clock{&systemClock()};
    return clock;
}

} // namespace

std::optional<TDateTime> TryEncodeDate(int y, int m, int d) {
    // The ranges are checked before the casts to small unsigned types; ok() then rejects days such
    // as 30 February.
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)},
                             day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return std::nullopt;
    return static_cast<TDateTime>((sys_days{ymd} - kEpoch).count());
}

std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 ||
        msec < 0 || msec >= 1000)
        return std::nullopt;
    const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
    return static_cast<TDateTime>(ms) / kMSecsPerDay;
}

// Does not round, unlike DecodeDate: a positive value under half a millisecond before midnight
// still gives the earlier day.
int DayNumber(TDateTime value) {
    return static_cast<int>(std::trunc(value));
}

DateParts DecodeDate(TDateTime value) {
    const year_month_day ymd{kEpoch + days{SplitValue(value).days}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

namespace {

TimeParts TimeOfDay(long long msOfDay) {
    const auto ms = static_cast<int>(msOfDay);
    return {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
}

} // namespace

TimeParts DecodeTime(TDateTime value) {
    return TimeOfDay(SplitValue(value).msOfDay);
}

DaysAndTime DecodeDaysAndTime(TDateTime value) {
    const Split split = SplitValue(value);
    return {split.days, TimeOfDay(split.msOfDay)};
}

TDateTime SystemClock::now() const {
    // Seconds and milliseconds come from one reading, so they cannot straddle a change of second.
    const auto since1970 = system_clock::now().time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(since1970).count();
    const auto msec = static_cast<int>(duration_cast<milliseconds>(since1970).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const TDateTime date =
        TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).value_or(0);
    // A leap second (tm_sec 60) is held at the last second of the minute.
    const int second = local.tm_sec < 60 ? local.tm_sec : 59;
    return date + TryEncodeTime(local.tm_hour, local.tm_min, second, msec).value_or(0);
}

const Clock& currentClock() {
    return *installedClock().load();
}

// Scopes must end in reverse order of creation, since each puts back the pointer it found, and
// `clock` must outlive the scope.
ScopedClock::ScopedClock(const Clock& clock) : previous_(installedClock().exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    installedClock().store(previous_);
}

TDateTime Now() {
    return currentClock().now();
}

TDateTime Date() {
    return static_cast<TDateTime>(SplitValue(Now()).days);
}

TDateTime Time() {
    return static_cast<TDateTime>(SplitValue(Now()).msOfDay) / kMSecsPerDay;
}

} // namespace tivano
