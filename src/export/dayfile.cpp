#include "export/dayfile.h"

#include "export/dataset.h"
#include "platform/dateformat.h"
#include "platform/lefttemporaries.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tivano {

namespace {

std::size_t CountCharacters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Whether any of the eight bytes is a CR or an LF: a byte equal to one of
// them is a zero byte after the exclusive or.
bool HasLineBreakByte(std::uint64_t eight) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHighBits) != 0; };
    return hasZeroByte(eight ^ (kOnes * '\r')) || hasZeroByte(eight ^ (kOnes * '\n'));
}

// Whether the end of `line` from `from` may hold a CR or an LF, looked for
// eight bytes at a time: a punch has three texts, and they hardly ever hold
// one. The last part is looked at as the line's last eight bytes, some of
// them before `from`: a line break there is a false alarm, which costs only
// the exact look that follows.
bool MayHaveLineBreak(std::string_view line, std::size_t from) {
    std::size_t at = from;
    for (; line.size() - at >= 8; at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, line.data() + at, 8);
        if (HasLineBreakByte(eight))
            return true;
    }
    if (at == line.size())
        return false;
    if (line.size() < 8)
        return line.find_first_of("\r\n", at) != std::string_view::npos;
    std::uint64_t last = 0;
    std::memcpy(&last, line.data() + line.size() - 8, 8);
    return HasLineBreakByte(last);
}

// A line break inside a text would split the punch's line in two for the
// pickup system; it is written as a blank. (";" stays: the format has no
// quoting and the pickup system reads the fields as they come.)
void BlankLineBreaks(std::string& line, std::size_t from) {
    if (!MayHaveLineBreak(line, from))
        return;
    std::replace_if(
        line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
        [](char c) { return c == '\r' || c == '\n'; }, ' ');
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

DateTimeTexts::DateTimeTexts(const FormatSettings& fs) : fs_(fs) {}

const std::string& DateTimeTexts::DateText(TDateTime value) {
    const DateParts date = DecodeDate(value);
    if (!haveDate_ || date != date_) {
        dateText_ = DateToStr(value, fs_);
        date_ = date;
        haveDate_ = true;
    }
    return dateText_;
}

void DateTimeTexts::AppendDate(std::string& out, TDateTime value) {
    // A day's punches all have the same date value: the same text, without
    // working the date out again.
    if (!haveValue_ || value != value_) {
        valueText_ = DateText(value);
        value_ = value;
        haveValue_ = true;
    }
    out += valueText_;
}

void DateTimeTexts::AppendDateTime(std::string& out, TDateTime value) {
    out += DateText(value);
    const TimeParts time = DecodeTime(value);
    if (IsMidnight(time))
        return;
    out += ' ';
    AppendLongTime(out, time, fs_);
}

void AppendPunchLine(const PunchFields& punch, DateTimeTexts& texts, std::string& line) {
    if (!punch.dataval.IsNull())
        texts.AppendDate(line, punch.dataval.AsDateTime());
    line += ';';
    // A missing punch time reads as day 0, as every null date-time does.
    texts.AppendDateTime(line, punch.datahora.AsDateTime());
    for (const TField* field :
         {&punch.sentido, &punch.sentidochar, &punch.empid, &punch.empname, &punch.diasemana}) {
        line += ';';
        const std::size_t from = line.size();
        field->AppendTo(line);
        if (field->DataType() != FieldType::Integer) // digits only
            BlankLineBreaks(line, from);
    }
}

} // namespace tivano
