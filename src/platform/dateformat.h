#pragma once
// Reading and writing date and time texts with the regional formats.

#include "platform/datetime.h"
#include "platform/regional.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tivano {

// A text that is not a date or a time: "'%s' is not a valid date" and
// "'%s' is not a valid time".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Two or three numbers separated by the date separator, in the order the
// short date format gives; two numbers mean the current year (taken from the
// current clock); one- and two-digit years fall in the hundred years around
// it. Nothing when the text is not a date.
std::optional<TDateTime> TryStrToDate(std::string_view text, const FormatSettings& fs = Regional());
// As TryStrToDate; throws EConvertError.
TDateTime StrToDate(std::string_view text, const FormatSettings& fs = Regional());

// Hour[:minutes[:seconds[.milliseconds]]] with an optional AM/PM marker
// before or after. Nothing when the text is not a time.
std::optional<TDateTime> TryStrToTime(std::string_view text, const FormatSettings& fs = Regional());
// As TryStrToTime; throws EConvertError.
TDateTime StrToTime(std::string_view text, const FormatSettings& fs = Regional());

// The short date format as dates are written with it, the date separator
// in place: "dd/mm/yyyy", "dd.mm.yyyy".
std::string ShortDatePattern(const FormatSettings& fs = Regional());
// Whether every date text reads alike in both formats: the same date
// separator and the same order of day, month and year.
bool ReadsDatesAlike(const FormatSettings& a, const FormatSettings& b);

// A day as "2026-12-14", whatever the regional formats; and back, from
// exactly that form (nothing otherwise).
std::string IsoDate(int dayNumber);
std::optional<int> TryIsoDate(std::string_view text);

// The years whose dates the short date format writes so that TryStrToDate,
// in `currentYear`, reads them back as the same days. A format that writes
// the year in one or two digits ("m/d/yy") shows only the year's last two,
// and the reader puts those in the hundred years from fifty before the
// current year to forty-nine after: only those years read back as
// themselves (in 2026, 1976 to 2075), and a date outside them reads back a
// century or more away (year 1 and year 9999 as 2001 and 2099 under "yy";
// 1899-12-30 as 1999-12-30). A format that writes three or more digits
// shows every year from 1 to 9999 whole, and so does one that writes no
// year at all (it never says which year, and no check here changes that).
struct YearSpan {
    int first;
    int last;
};
YearSpan YearsReadBack(const FormatSettings& fs, int currentYear);

// The date alone, in the short date format.
std::string DateToStr(TDateTime value, const FormatSettings& fs = Regional());
// The time in the long time format: the hour (two digits when the settings
// ask for a leading zero), two-digit minutes and seconds, and on a 12-hour
// clock the AM/PM marker where the settings place it; added to `out`.
void AppendLongTime(std::string& out, const TimeParts& time, const FormatSettings& fs);
// Its hour, minutes and seconds alone, without a marker, written at `out`
// (room for kLongTimeDigits bytes); the end of what it wrote.
inline constexpr std::size_t kLongTimeDigits = 8;
char* WriteLongTimeDigits(char* out, const TimeParts& time, const FormatSettings& fs);
// The same as a text of its own.
std::string TimeToStr(TDateTime value, const FormatSettings& fs = Regional());
// The short date, then a blank and the long time unless hour, minute and
// second are all zero.
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs = Regional());
// Midnight as DateTimeToStr sees it: hour, minute and second zero, whatever
// the milliseconds; a date-time then is written without its time.
inline bool IsMidnight(const TimeParts& time) {
    return time.hour == 0 && time.minute == 0 && time.second == 0;
}

} // namespace tivano
