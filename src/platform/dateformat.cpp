/*
 * Turns date and time texts into TDateTime values and back, steered by a FormatSettings. Reading
 * goes through a Scanner, a cursor that only moves forward: the scan functions gather bare
 * numbers, then the TryStrTo functions decide which number is which, adjust short years and
 * 12-hour clocks, and leave the range check to TryEncodeDate and TryEncodeTime. The StrTo
 * functions turn an empty result into an EConvertError. Writing walks the short date format run by
 * run for dates and fills a small buffer for times. The ISO pair ignores the settings.
 */
#include "platform/dateformat.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace tivano {

namespace {

// Walks a date or time text: blanks (the space character only), numbers,
// separators and AM/PM markers.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    // The cast matters: isdigit is undefined for a negative char, which a byte above 0x7F may be.
    bool atDigit() const { return !atEnd() && std::isdigit(static_cast<unsigned char>(peek())); }

    void skipBlanks() {
        while (!atEnd() && peek() == ' ')
            ++pos_;
    }

    bool take(char c) {
        if (atEnd() || peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // Digits while the value stays below 1000: four significant digits at
    // most, any number of leading zeros. `chars` is how many were read.
    bool number(int& value, int& chars) {
        value = 0;
        chars = 0;
        // For 12345 this stops at 1234 and leaves the 5, which then fails the caller's test for a
        // separator or the end. The bound also keeps the int from overflowing.
        while (atDigit() && value < 1000) {
            value = value * 10 + (peek() - '0');
            ++chars;
            ++pos_;
        }
        return chars > 0;
    }

    bool number(int& value) {
        int chars = 0;
        return number(value, chars);
    }

    // The word, compared without regard to ASCII case; an empty word never
    // matches.
    bool takeWord(std::string_view word) {
        if (word.empty() || text_.size() - pos_ < word.size())
            return false;
        // A mismatch leaves the position alone, so the caller can try another word at the same
        // place.
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text_[pos_ + i])) !=
                std::tolower(static_cast<unsigned char>(word[i])))
                return false;
        pos_ += word.size();
        return true;
    }

private:
    // Reads without a check of its own, so callers test atEnd first.
    char peek() const { return text_[pos_]; }

    // A view only: the text must outlive the scanner.
    std::string_view text_;
    // Never passes the end of the text, so the subtraction in takeWord cannot wrap around.
    std::size_t pos_ = 0;
};

// These values index the rows of kPlaces in TryStrToDate; the two orders must change together.
enum class DateOrder { MDY, DMY, YMD };

// The first d, m or y in the format settles the order alone, so yyyy-dd-mm counts as YMD. A format
// with none of them is taken as MDY.
DateOrder dateOrder(const std::string& shortDateFormat) {
    for (char c : shortDateFormat) {
        switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'd':
            return DateOrder::DMY;
        case 'y':
            return DateOrder::YMD;
        case 'm':
            return DateOrder::MDY;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

// A year of one or two characters lands in the hundred years from fifty
// before the current year to forty-nine after it.
int windowedYear(int year, int currentYear) {
    // In 2026 base is 1976 and the century added is 1900: 76 becomes 1976 and stays, while 75
    // becomes 1975, lies below base and moves on to 2075.
    const int base = currentYear - 50;
    year += base / 100 * 100;
    return year < base ? year + 100 : year;
}

struct DateNumbers {
    int values[3] = {0, 0, 0};
    // Digits as typed, leading zeros included, because 26 is a short year to be windowed and 0026
    // is not.
    int chars[3] = {0, 0, 0};
    int count = 0;
};

// Two or three numbers between date separators, an optional trailing
// separator, blanks; nothing else.
std::optional<DateNumbers> scanDate(std::string_view text, char separator) {
    Scanner in(text);
    DateNumbers n;
    in.skipBlanks();
    if (!in.number(n.values[0], n.chars[0]))
        return std::nullopt;
    in.skipBlanks();
    if (!in.take(separator))
        return std::nullopt;
    in.skipBlanks();
    if (!in.number(n.values[1], n.chars[1]))
        return std::nullopt;
    n.count = 2;
    in.skipBlanks();
    // A separator with no number behind it is the trailing one: 14/12/ keeps the count at 2, and
    // 14/12/2026/ is accepted with 3.
    if (in.take(separator)) {
        in.skipBlanks();
        if (in.number(n.values[2], n.chars[2])) {
            n.count = 3;
            in.skipBlanks();
            if (in.take(separator))
                in.skipBlanks();
        }
    }
    if (!in.atEnd())
        return std::nullopt;
    return n;
}

enum class Marker { None, AM, PM };

Marker takeMarker(Scanner& in, const FormatSettings& fs) {
    // A marker left empty in the settings matches nothing, and the English one is still tried.
    if (in.takeWord(fs.timeAMString) || in.takeWord("AM"))
        return Marker::AM;
    if (in.takeWord(fs.timePMString) || in.takeWord("PM"))
        return Marker::PM;
    return Marker::None;
}

// Hour, then optionally minutes, seconds and milliseconds, each after its
// separator.
bool scanClock(Scanner& in, const FormatSettings& fs, TimeParts& t) {
    in.skipBlanks();
    if (!in.number(t.hour))
        return false;
    const char separators[] = {fs.timeSeparator, fs.timeSeparator, fs.decimalSeparator};
    // The last field is a plain count of milliseconds, not a decimal fraction: 10:20:30.5 sets
    // msec to 5.
    int* const fields[] = {&t.minute, &t.second, &t.msec};
    for (int i = 0; i < 3; ++i) {
        in.skipBlanks();
        // A missing separator ends the clock without failing, and the caller judges what follows.
        // A separator with no number behind it does fail, so "12:" is not a time.
        if (!in.take(separators[i]))
            return true;
        in.skipBlanks();
        if (!in.number(*fields[i]))
            return false;
    }
    return true;
}

std::string padded(int value, std::size_t width) {
    std::string digits = std::to_string(value);
    // Widens but never cuts: a value with more digits than the width is kept whole.
    return digits.size() < width ? std::string(width - digits.size(), '0') + digits : digits;
}

// One run of a format letter: d, dd, m, mm, yy, yyyy.
std::string dateField(char letter, std::size_t run, const DateParts& date) {
    switch (letter) {
    case 'd':
        return run == 1 ? std::to_string(date.day) : padded(date.day, 2);
    case 'm':
        return run == 1 ? std::to_string(date.month) : padded(date.month, 2);
    default:
        // Serves the year: 2026 gives 26 for y and yy, and 2026 for three letters or more.
        return run <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
    }
}

} // namespace

std::optional<TDateTime> TryStrToDate(std::string_view text, const FormatSettings& fs) {
    const std::optional<DateNumbers> n = scanDate(text, fs.dateSeparator);
    if (!n)
        return std::nullopt;
    const int currentYear = DecodeDate(Date()).year;
    const DateOrder order = dateOrder(fs.shortDateFormat);
    // Four characters to start with, so that the current year filled in for a two-number date is
    // not windowed.
    int year = currentYear, month = 0, day = 0, yearChars = 4;
    if (n->count == 2) {
        // Only DMY puts the day first here; YMD without its year leaves month then day, the same
        // as MDY.
        const bool dayFirst = order == DateOrder::DMY;
        day = n->values[dayFirst ? 0 : 1];
        month = n->values[dayFirst ? 1 : 0];
    } else {
        // Index of the day, the month and the year in the text.
        static constexpr int kPlaces[3][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}};
        // Under MDY, 12/14/2026 takes the day from place 1, the month from place 0 and the year
        // from place 2.
        const int* places = kPlaces[static_cast<int>(order)];
        day = n->values[places[0]];
        month = n->values[places[1]];
        year = n->values[places[2]];
        yearChars = n->chars[places[2]];
    }
    if (yearChars <= 2)
        year = windowedYear(year, currentYear);
    return TryEncodeDate(year, month, day);
}

TDateTime StrToDate(std::string_view text, const FormatSettings& fs) {
    if (const auto value = TryStrToDate(text, fs))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
}

std::optional<TDateTime> TryStrToTime(std::string_view text, const FormatSettings& fs) {
    Scanner in(text);
    in.skipBlanks();
    Marker marker = takeMarker(in, fs);
    TimeParts t;
    if (!scanClock(in, fs, t))
        return std::nullopt;
    // A marker is looked for behind the clock only when none stood in front, so "AM 10:00 AM" has
    // text left over and is refused.
    if (marker == Marker::None) {
        in.skipBlanks();
        marker = takeMarker(in, fs);
    }
    in.skipBlanks();
    if (!in.atEnd())
        return std::nullopt;
    if (marker != Marker::None) {
        // With a marker the hour must be one a 12-hour clock shows: 0 AM and 13 PM are refused.
        if (t.hour < 1 || t.hour > 12)
            return std::nullopt;
        // The remainder handles the twelves: 12 AM becomes 0 and 12 PM stays 12, while 3 PM
        // becomes 15.
        t.hour = t.hour % 12 + (marker == Marker::PM ? 12 : 0);
    }
    return TryEncodeTime(t.hour, t.minute, t.second, t.msec);
}

TDateTime StrToTime(std::string_view text, const FormatSettings& fs) {
    if (const auto value = TryStrToTime(text, fs))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid time");
}

std::string ShortDatePattern(const FormatSettings& fs) {
    std::string pattern = fs.shortDateFormat;
    // DateToStr makes the same replacement as it writes; other separator characters in the format
    // stay as they are in both.
    std::replace(pattern.begin(), pattern.end(), '/', fs.dateSeparator);
    return pattern;
}

bool ReadsDatesAlike(const FormatSettings& a, const FormatSettings& b) {
    // These two are all that TryStrToDate takes from the settings; yy against yyyy makes no
    // difference to reading.
    return a.dateSeparator == b.dateSeparator &&
           dateOrder(a.shortDateFormat) == dateOrder(b.shortDateFormat);
}

std::string IsoDate(int dayNumber) {
    const DateParts date = DecodeDate(dayNumber);
    return padded(date.year, 4) + '-' + padded(date.month, 2) + '-' + padded(date.day, 2);
}

std::optional<int> TryIsoDate(std::string_view text) {
    // Indexes the text without a check, so the length test must come before the first call. A
    // field with a non-digit gives -1, which no run of digits can.
    const auto digits = [&text](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::optional<TDateTime> day = TryEncodeDate(digits(0, 4), digits(5, 2), digits(8, 2));
    if (!day)
        return std::nullopt;
    return DayNumber(*day);
}

YearSpan YearsReadBack(const FormatSettings& fs, int currentYear) {
    const std::string& format = fs.shortDateFormat;
    std::size_t widest = 0;
    for (std::size_t i = 0; i < format.size();) {
        std::size_t run = 0;
        while (i + run < format.size() &&
               std::tolower(static_cast<unsigned char>(format[i + run])) == 'y')
            ++run;
        // The widest run of y decides: yy alone gives the window, yyyy anywhere gives every year.
        widest = std::max(widest, run);
        // Stepping by one over other characters keeps the loop from standing still on an empty
        // run.
        i += run == 0 ? 1 : run;
    }
    if (widest == 0 || widest > 2)
        return {1, 9999};
    // windowedYear's hundred years.
    return {currentYear - 50, currentYear + 49};
}

std::string DateToStr(TDateTime value, const FormatSettings& fs) {
    const DateParts date = DecodeDate(value);
    const std::string& format = fs.shortDateFormat;
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
        if (letter != 'd' && letter != 'm' && letter != 'y') {
            out += format[i] == '/' ? fs.dateSeparator : format[i];
            ++i;
            continue;
        }
        std::size_t run = 1;
        // Runs are measured without regard to case, so "Dd" is one field of two letters.
        while (i + run < format.size() &&
               std::tolower(static_cast<unsigned char>(format[i + run])) == letter)
            ++run;
        out += dateField(letter, run, date);
        i += run;
    }
    return out;
}

char* WriteLongTimeDigits(char* out, const TimeParts& time, const FormatSettings& fs) {
    // Gives exactly two digits, so the value must lie between 0 and 99.
    const auto two = [&out](int value) {
        *out++ = static_cast<char>('0' + value / 10);
        *out++ = static_cast<char>('0' + value % 10);
    };
    int hour = time.hour;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    if (fs.twelveHour)
        hour = hour % 12 == 0 ? 12 : hour % 12;
    if (fs.hourLeadingZero || hour >= 10)
        two(hour);
    else
        *out++ = static_cast<char>('0' + hour);
    *out++ = fs.timeSeparator;
    two(time.minute);
    *out++ = fs.timeSeparator;
    two(time.second);
    return out;
}

void AppendLongTime(std::string& out, const TimeParts& time, const FormatSettings& fs) {
    // Chosen from the 24-hour value, since the digits written below no longer tell morning from
    // afternoon.
    const std::string& marker = time.hour < 12 ? fs.timeAMString : fs.timePMString;
    const bool withMarker = fs.twelveHour && !marker.empty();
    if (withMarker && fs.ampmBeforeTime)
        out.append(marker).append(1, ' ');
    // The digits and separators made in place and added at once.
    char digits[kLongTimeDigits];
    // A one-digit hour without a leading zero fills seven of the eight bytes, so the returned end
    // sets the length.
    out.append(digits, WriteLongTimeDigits(digits, time, fs));
    if (withMarker && !fs.ampmBeforeTime)
        out.append(1, ' ').append(marker);
}

std::string TimeToStr(TDateTime value, const FormatSettings& fs) {
    std::string out;
    AppendLongTime(out, DecodeTime(value), fs);
    return out;
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) {
    // TimeToStr by itself still writes midnight in full; only the combined text drops it.
    if (IsMidnight(DecodeTime(value)))
        return DateToStr(value, fs);
    return DateToStr(value, fs) + ' ' + TimeToStr(value, fs);
}

} // namespace tivano
