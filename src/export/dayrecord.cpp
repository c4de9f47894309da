/*
 * Keeps a text file with one line for each day written: the day, its punch count, a digest and the
 * file's name. The constructor reads the lines into a map by day, Find() and Keep() work on that
 * map alone, and Save() writes it back whole. A line that does not parse is skipped on reading,
 * and so is gone after the next Save().
 */
#include "export/dayrecord.h"

#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/regularfile.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace tivano {

// Save() drops the days before today - kDaysKept, so a day kMaxRever days back is still on record.
static_assert(DayRecords::kDaysKept > kMaxRever);

namespace {

// What the file says of itself to whoever opens it.
constexpr std::string_view kHeading =
    "# TivanoMarcacoes: os dias escritos (dia;marcações;xxh64 do ficheiro;ficheiro)";

// Cuts the field off the front of `rest`. Without a semicolon it takes everything and leaves
// `rest` empty, so a missing field comes out empty and fails to parse.
std::string_view NextField(std::string_view& rest) {
    const auto semicolon = rest.find(';');
    const std::string_view field = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    return field;
}

// The whole text must be the number: "", "12x", "-5" and a value too large for the type all give
// nothing.
template <typename Number> std::optional<Number> WholeNumber(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return value;
}

} // namespace

std::string DayRecordLine(const DayFileRecord& record) {
    char digest[17];
    // Padded to 16 digits, the length ParseDayRecordLine() insists on: 255 gives
    // "00000000000000ff".
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(record.digest));
    return IsoDate(record.day) + ';' + std::to_string(record.punches) + ';' + digest + ';' +
           record.fileName;
}

std::optional<DayFileRecord> ParseDayRecordLine(std::string_view line) {
    std::string_view rest = line;
    // Each NextField() call moves `rest` on, so these statements must stay in the order of the
    // line's fields.
    const std::optional<int> day = TryIsoDate(NextField(rest));
    const std::optional<int> punches = WholeNumber<int>(NextField(rest), 10);
    const std::string_view digestText = NextField(rest);
    const std::optional<std::uint64_t> digest = WholeNumber<std::uint64_t>(digestText, 16);
    // The name is the rest: a name may hold ";".
    if (!day || !punches || !digest || digestText.size() != 16 || rest.empty())
        return std::nullopt;
    return DayFileRecord{*day, *punches, *digest, std::string(rest)};
}

DayRecords::DayRecords(std::string path) : path_(std::move(path)) {
    const std::optional<std::string> text = ReadRegularFile(path_, kLargestFile);
    std::string_view rest = text ? std::string_view(*text) : std::string_view();
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The heading fails here too, having no date in front. Of two lines for one day, the later
        // wins.
        if (const std::optional<DayFileRecord> record = ParseDayRecordLine(line))
            records_.insert_or_assign(record->day, *record);
    }
}

// Starts with no records, so Save() then writes only the days given to Keep().
DayRecords DayRecords::Unread(std::string path) {
    return DayRecords(std::move(path), NotRead{});
}

// The pointer is into the map: a Keep() for that day changes the record behind it, and Save() may
// erase it.
const DayFileRecord* DayRecords::Find(int day, const std::string& fileName) const {
    const auto found = records_.find(day);
    if (found == records_.end() || found->second.fileName != fileName)
        return nullptr;
    return &found->second;
}

void DayRecords::Keep(const DayFileRecord& record) {
    records_.insert_or_assign(record.day, record);
}

void DayRecords::Save(const FileSinkFactory& createFile, int today) {
    // With 10 days kept and today day 100, day 89 goes and day 90 stays.
    records_.erase(records_.begin(), records_.lower_bound(today - kDaysKept));
    std::string text = std::string(kHeading) + '\n';
    for (const auto& [day, kept] : records_)
        text += DayRecordLine(kept) + '\n';
    try {
        const std::unique_ptr<FileSink> file = createFile(path_);
        file->write(text);
        file->commit();
    } catch (const std::exception& e) {
        throw std::runtime_error("Unable to write to " + path_ + " (" + e.what() + ")");
    }
}

} // namespace tivano
