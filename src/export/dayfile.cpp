#include "export/dayfile.h"

#include "export/_dm.h"
#include "platform/dateformat.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tivano {

namespace {

std::size_t CountCharacters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A line break inside a text would split the punch's line in two for the
// pickup system; it is written as a blank. (";" stays: the format has no
// quoting and the pickup system reads the fields as they come.)
void AppendText(std::string& line, const std::string& text) {
    const std::size_t from = line.size();
    line += text;
    std::replace_if(line.begin() + static_cast<std::ptrdiff_t>(from), line.end(),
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

std::string PunchLine(const Tdm& m) {
    std::string line;
    line.reserve(128);
    if (!m.q_marcacoesdataval.IsNull())
        line += DateToStr(m.q_marcacoesdataval.AsDateTime());
    line += ';';
    // A missing punch time reads as day 0, as every null date-time does.
    line += DateTimeToStr(m.q_marcacoesdatahora.AsDateTime());
    for (const TField* field : {&m.q_marcacoessentido, &m.q_marcacoessentidochar,
                                &m.q_marcacoesempid, &m.q_marcacoesempname,
                                &m.q_marcacoesdiasemana}) {
        line += ';';
        AppendText(line, field->AsString());
    }
    return line;
}

} // namespace tivano
