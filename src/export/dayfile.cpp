#include "export/dayfile.h"

#include "export/dataset.h"
#include "platform/codepage.h"
#include "platform/dateformat.h"
#include "platform/lefttemporaries.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace tivano {

namespace {

std::size_t CountCharacters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Whether any of the eight bytes may be a CR or an LF: whether one is below
// 14 (CR is 13, LF 10), a single test that texts seldom pass (a tab does).
bool MayHoldLineBreakByte(std::uint64_t eight) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
    return ((eight - kOnes * 14) & ~eight & kHighBits) != 0;
}

// Whether the end of `line` from `from` may hold a CR or an LF, looked for
// eight bytes at a time: a punch has three texts, and they hardly ever hold
// one. The last part is looked at as the line's last eight bytes, some of
// them before `from`: a line break there is a false alarm, which costs only
// the exact look that follows. (CR and LF are the same bytes in UTF-8 and
// in Windows-1252, and no other character becomes either.)
bool MayHaveLineBreak(std::string_view line, std::size_t from) {
    std::size_t at = from;
    for (; line.size() - at >= 8; at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, line.data() + at, 8);
        if (MayHoldLineBreakByte(eight))
            return true;
    }
    if (at == line.size())
        return false;
    if (line.size() < 8)
        return line.find_first_of("\r\n", at) != std::string_view::npos;
    std::uint64_t last = 0;
    std::memcpy(&last, line.data() + line.size() - 8, 8);
    return MayHoldLineBreakByte(last);
}

// A line break inside a text would split the punch's line in two for the
// pickup system; it is written as a blank. (";" stays: the format has no
// quoting and the pickup system reads the fields as they come.) The text is
// `line` from `from` on.
void BlankLineBreaks(char* line, std::size_t from, std::size_t size) {
    if (!MayHaveLineBreak(std::string_view(line, size), from))
        return;
    std::replace_if(
        line + from, line + size, [](char c) { return c == '\r' || c == '\n'; }, ' ');
}

// The most bytes an integer's text takes: a sign and 19 digits.
constexpr std::size_t kMaxIntegerText = 20;

// A short text copied without a call: the date and the time are 8 to 16
// bytes in most formats.
char* Put(char* at, std::string_view text) {
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
        std::memcpy(at, text.data(), 8);
        std::memcpy(at + n - 8, text.data() + n - 8, 8);
    } else {
        std::memcpy(at, text.data(), n);
    }
    return at + n;
}

// "0001-01-01 08:00:00", whatever the regional formats.
std::string IsoDateTime(TDateTime value) {
    const DaysAndTime split = DecodeDaysAndTime(value);
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d", split.time.hour, split.time.minute,
                  split.time.second);
    return IsoDate(static_cast<int>(split.days)) + time;
}

// What `text` gives; a date it cannot write fails with the field's name
// in front: "datahora: '0001-01-01 08:00:00' cannot be written ...".
template <typename Text> auto NamingField(const TField& field, const Text& text) {
    try {
        return text();
    } catch (const EAmbiguousDate& e) {
        throw EAmbiguousDate(field.FieldName() + ": " + e.what());
    }
}

} // namespace

std::string DayFileName(const std::string& base, int dayNumber) {
    const DateParts date = DecodeDate(dayNumber);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%d%02d%02d.csv", date.year, date.month, date.day);

    std::string name = base;
    std::replace(name.begin(), name.end(), '\\', '/');
    name += suffix;
    const std::size_t length = CountCharacters(name);
    if (length > kMaxDayFileName)
        throw std::runtime_error("Day file name too long (" + std::to_string(length) +
                                 " characters, at most " + std::to_string(kMaxDayFileName) +
                                 "): " + name);
    return name;
}

std::string DayFilesFolder(std::string base) {
    std::replace(base.begin(), base.end(), '\\', '/');
    const auto slash = base.rfind('/');
    return slash == std::string::npos ? "." : base.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> RemoveLeftTemporaryDayFiles(const std::string& base) {
    // The folder and the start of the names, as DayFileName makes them.
    std::string path = base;
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    const std::string folder = DayFilesFolder(path);
    const std::string start = (slash == std::string::npos ? path : path.substr(slash + 1)) + "-";
    // "<start>YYYYMMDD.csv", the year unpadded.
    return RemoveLeftTemporaries(folder, [&start](std::string_view name) {
        if (name.size() < start.size() + 4 || !name.starts_with(start) || !name.ends_with(".csv"))
            return false;
        const std::string_view date = name.substr(start.size(), name.size() - start.size() - 4);
        return date.size() >= 5 && date.size() <= 8 &&
               std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
    });
}

DateTimeTexts::DateTimeTexts(const FormatSettings& fs)
    : fs_(fs), years_(YearsReadBack(fs, DecodeDate(tivano::Date()).year)),
      digitsAlone_(static_cast<unsigned char>(fs.timeSeparator) < 0x80 &&
                   (!fs.twelveHour || (fs.timeAMString.empty() && fs.timePMString.empty()))) {}

const std::string& DateTimeTexts::DateText(long long days, TDateTime value, bool check) {
    if (!haveDate_ || days != days_) {
        dateText_ = Utf8ToCp1252(DateToStr(value, fs_));
        const int year = DecodeDate(value).year;
        dateReadsBack_ = year >= years_.first && year <= years_.last;
        days_ = days;
        haveDate_ = true;
    }
    if (check && !dateReadsBack_)
        throw EAmbiguousDate("'" + IsoDateTime(value) + "' cannot be written in the date format " +
                             ShortDatePattern(fs_) + " without ambiguity: it shows the years " +
                             std::to_string(years_.first) + " to " + std::to_string(years_.last) +
                             " alone");
    return dateText_;
}

std::string_view DateTimeTexts::Date(TDateTime value) {
    // A day's punches all have the same date value: the same text, without
    // working the date out again.
    if (!haveValue_ || value != value_) {
        valueText_ = DateText(DecodeDaysAndTime(value).days, value, true);
        value_ = value;
        haveValue_ = true;
    }
    return valueText_;
}

DateTimeTexts::Parts DateTimeTexts::DateAndTime(TDateTime value) {
    return DateAndTime(value, true);
}

DateTimeTexts::Parts DateTimeTexts::NullDateAndTime() {
    return DateAndTime(0, false);
}

DateTimeTexts::Parts DateTimeTexts::DateAndTime(TDateTime value, bool check) {
    const DaysAndTime split = DecodeDaysAndTime(value);
    const std::string& date = DateText(split.days, value, check);
    if (IsMidnight(split.time))
        return {date, {}};
    if (digitsAlone_)
        return {date, {timeDigits_, WriteLongTimeDigits(timeDigits_, split.time, fs_)}};
    // An AM/PM marker, or a separator beyond ASCII.
    timeText_.clear();
    AppendLongTime(timeText_, split.time, fs_);
    timeBytes_.clear();
    AppendUtf8AsCp1252(timeBytes_, timeText_);
    return {date, timeBytes_};
}

void AppendPunchLine(const PunchFields& punch, DateTimeTexts& texts, std::string& out) {
    // Every text of the line first, then the line written at once into room
    // made for its longest form. Each text lies between two ASCII
    // separators, so that it converts as the whole line would.
    const std::string_view valueDate =
        punch.dataval.IsNull()
            ? std::string_view()
            : NamingField(punch.dataval, [&] { return texts.Date(punch.dataval.AsDateTime()); });
    // A missing punch time reads as day 0, as every null date-time does.
    const DateTimeTexts::Parts stamp =
        punch.datahora.IsNull() ? texts.NullDateAndTime() : NamingField(punch.datahora, [&] {
            return texts.DateAndTime(punch.datahora.AsDateTime());
        });
    const TField* const rest[] = {&punch.sentido, &punch.sentidochar, &punch.empid, &punch.empname,
                                  &punch.diasemana};
    std::size_t room = valueDate.size() + 1 + stamp.date.size() + 1 + stamp.time.size() +
                       std::size(rest) + kLineEnd.size();
    for (const TField* field : rest) {
        switch (field->DataType()) {
        case FieldType::Integer:
            room += kMaxIntegerText;
            break;
        case FieldType::String:
            room += field->Text().size(); // a character gives one byte at most
            break;
        case FieldType::DateTime: // not a punch's, but written as AsString()
            room += field->AsString().size();
            break;
        }
    }

    const std::size_t start = out.size();
    out.resize(start + room);
    char* const line = out.data();
    char* at = Put(line + start, valueDate);
    *at++ = ';';
    at = Put(at, stamp.date);
    if (!stamp.time.empty()) {
        *at++ = ' ';
        at = Put(at, stamp.time);
    }
    for (const TField* field : rest) {
        *at++ = ';';
        if (field->DataType() == FieldType::Integer) {
            if (const std::optional<std::int64_t> value = field->AsInteger())
                at = std::to_chars(at, at + kMaxIntegerText, *value).ptr;
            continue;
        }
        const auto from = static_cast<std::size_t>(at - line);
        at = WriteUtf8AsCp1252(
            field->DataType() == FieldType::String ? field->Text() : field->AsString(), at);
        BlankLineBreaks(line, from, static_cast<std::size_t>(at - line));
    }
    *at++ = kLineEnd[0];
    *at++ = kLineEnd[1];
    out.resize(static_cast<std::size_t>(at - line));
}

} // namespace tivano
