/*
 * Builds the record of a run, turns it into key=value text and back, and saves and loads it.
 * MakeRunRecord fills a record from the run's report and NoteCallsLeft adds the calls still
 * running; SaveRunRecord then formats it, parses the result and compares the two before it writes.
 * Reading goes through SplitLines for the syntax and ReadValues for the meaning, and what is wrong
 * travels back as a text that ends up in DamagedRecord. A field added to RunRecord has to be
 * handled in both FormatRunRecord and ReadValues, or records that set it will be refused on
 * saving.
 */
#include "control/runrecord.h"

#include "platform/dateformat.h"
#include "platform/datetime.h"
#include "platform/ioerror.h"
#include "platform/regularfile.h"

#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <stdexcept>

namespace tivano {

namespace {

// The format this program writes; a record of another is not guessed at.
constexpr int kFormat = 1;
// A record is a few hundred bytes; more is not a record.
constexpr std::size_t kLargestRecord = 64 * 1024;

// Pairs the word written in the file with an enum value held as int, so that one pair of lookups
// serves both tables.
struct Name {
    const char* text;
    int value;
};

constexpr std::array kKinds = {
    Name{"scheduled", static_cast<int>(RunKind::Scheduled)},
    Name{"run-now", static_cast<int>(RunKind::RunNow)},
    Name{"day", static_cast<int>(RunKind::Day)},
};

// NotStarted has no entry: it would be written as an empty name, which ValueOf does not find, and
// SaveRunRecord would throw.
constexpr std::array kResults = {
    Name{"completed", static_cast<int>(RunResult::Completed)},
    Name{"interrupted", static_cast<int>(RunResult::Interrupted)},
    Name{"failed", static_cast<int>(RunResult::Failed)},
    Name{"nothing-to-export", static_cast<int>(RunResult::NothingToDo)},
    Name{"exception", static_cast<int>(RunResult::ExceptionReport)},
};

template <std::size_t N> const char* NameOf(const std::array<Name, N>& names, int value) {
    for (const Name& name : names)
        if (name.value == value)
            return name.text;
    // A value outside the table gives an empty name here rather than an error; the check in
    // SaveRunRecord is what stops it.
    return "";
}

template <std::size_t N>
std::optional<int> ValueOf(const std::array<Name, N>& names, std::string_view text) {
    for (const Name& name : names)
        if (text == name.text)
            return name.value;
    return std::nullopt;
}

// One line whatever the text holds: "\" "\n" "\r" written as two characters.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The backslash itself has to be doubled, or a text such as C:\new would come back with a
        // line break in place of its "\n".
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        // Any character but n and r stands for itself, which is also how a doubled backslash
        // becomes a single one.
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Accepts a text only when all of it is one number: "12x" parses as 12 but stops before the x and
// is refused, as are an empty text, a leading blank or plus sign, and a value that overflows 64
// bits.
std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string LocalIsoTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    return text.data();
}

// The lines of a record, last one of a key winning; warnings kept in order.
struct Lines {
    std::map<std::string, std::string, std::less<>> values;
    // Kept apart from the map because the key "warning" may occur many times, and there each would
    // overwrite the one before.
    std::vector<std::string> warnings;
};

// Sets `why` whenever it returns nothing; ParseRunRecord depends on that to notice the failure.
std::optional<Lines> SplitLines(std::string_view text, std::string& why) {
    Lines lines;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final line break `end` is npos, so the rest of the text is taken as the last
        // line and the loop ends.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the number in the message is the
        // line's place in the file.
        ++number;
        // Drops just the line ending of a file saved with CRLF: a carriage return that belongs to
        // a value was written as the two characters "\r".
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.starts_with('#'))
            continue;
        // The first '=' divides the line, so "text=a=b" has the key "text" and the value "a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            why = "line " + std::to_string(number) + " is not key=value";
            return std::nullopt;
        }
        const std::string key(line.substr(0, equals));
        std::string value = Unescaped(line.substr(equals + 1));
        if (key == "warning")
            lines.warnings.push_back(std::move(value));
        else
            lines.values[key] = std::move(value);
    }
    return lines;
}

// The calls given up, when the record has them; what is wrong otherwise.
std::string ReadCallsLeft(const std::string* count, const std::string* oldest, RunRecord& record) {
    if (!count)
        return {};
    const auto calls = Number(*count);
    // The upper bound keeps the later cast to int from changing the value.
    if (!calls || *calls < 0 || *calls > INT32_MAX)
        return "calls_left '" + *count + "' is not a count";
    const auto since = oldest ? Number(*oldest) : std::nullopt;
    if (*calls > 0 && !since)
        return "oldest_call_left '" + (oldest ? *oldest : std::string()) + "' is not a time";
    record.callsLeft = static_cast<int>(*calls);
    // Zero stands for no time, which is accepted just when the count is zero.
    record.oldestCallLeft = since.value_or(0);
    return {};
}

// Reads each key the record needs into `record`; what is wrong otherwise.
std::string ReadValues(const Lines& lines, RunRecord& record) {
    // Gives null for an absent key, otherwise a pointer into `lines`, valid as long as `lines` is.
    const auto value = [&](const char* key) -> const std::string* {
        const auto found = lines.values.find(key);
        return found == lines.values.end() ? nullptr : &found->second;
    };
    const std::string* format = value("format");
    if (!format)
        return "no format line";
    // A format that is not a number gives an empty optional, which also differs from kFormat and
    // is refused here.
    if (Number(*format) != kFormat)
        return "format " + *format + " is not known";
    // After this loop the five keys are known to exist, so the lookups below can be dereferenced
    // without a check.
    for (const char* key : {"epoch", "time", "kind", "result", "text"})
        if (!value(key))
            return std::string("no ") + key;
    const auto epoch = Number(*value("epoch"));
    const auto kind = ValueOf(kKinds, *value("kind"));
    const auto result = ValueOf(kResults, *value("result"));
    if (!epoch)
        return "epoch '" + *value("epoch") + "' is not a number";
    if (!kind)
        return "kind '" + *value("kind") + "' is not known";
    if (!result)
        return "result '" + *value("result") + "' is not known";
    record.epoch = *epoch;
    record.localTime = *value("time");
    record.kind = static_cast<RunKind>(*kind);
    record.result = static_cast<RunResult>(*result);
    record.text = *value("text");
    record.warnings = lines.warnings;
    // An absent day is allowed and leaves the field empty, but one that is present and unreadable
    // makes the whole record damaged.
    for (auto [key, day] :
         {std::pair{"first_day", &record.firstDay}, std::pair{"last_day", &record.lastDay}}) {
        if (!value(key))
            continue;
        *day = TryIsoDate(*value(key));
        if (!*day)
            return std::string(key) + " '" + *value(key) + "' is not a date";
    }
    if (const std::string* punches = value("punches")) {
        const auto count = Number(*punches);
        if (!count || *count < 0 || *count > INT32_MAX)
            return "punches '" + *punches + "' is not a count";
        record.punches = static_cast<int>(*count);
    }
    if (const std::string* dateFormat = value("date_format"))
        record.shortDateFormat = *dateFormat;
    if (std::string why = ReadCallsLeft(value("calls_left"), value("oldest_call_left"), record);
        !why.empty())
        return why;
    // A separator that is not exactly one character is passed over, and the field keeps its
    // default of '/' or ':'.
    for (auto [key, separator] : {std::pair{"date_separator", &record.dateSeparator},
                                  std::pair{"time_separator", &record.timeSeparator}})
        if (const std::string* text = value(key); text && text->size() == 1)
            *separator = text->front();
    return {};
}

// A day an ISO date can hold; nothing for one it cannot, which the record
// would not read back: the day after 9999-12-31, first of the run that a
// DATA of that day begins.
std::optional<int> Recordable(std::optional<int> day) {
    if (day && TryIsoDate(IsoDate(*day)) != day)
        return std::nullopt;
    return day;
}

} // namespace

RunRecord MakeRunRecord(const RunReport& report, RunKind kind, std::time_t when,
                        const FormatSettings& formats) {
    RunRecord record;
    record.epoch = when;
    record.localTime = LocalIsoTime(when);
    record.kind = kind;
    record.result = report.result;
    record.firstDay = Recordable(report.firstDay);
    record.lastDay = Recordable(report.lastDay);
    record.punches = report.punches;
    record.text = report.text;
    record.warnings = report.warnings;
    // A day written again reaches the pickup a second time: a monitor is
    // told of it as of a warning.
    for (const RewrittenDay& day : report.rewrittenDays)
        record.warnings.push_back(RewrittenDayText(day));
    record.shortDateFormat = formats.shortDateFormat;
    record.dateSeparator = formats.dateSeparator;
    record.timeSeparator = formats.timeSeparator;
    return record;
}

// The calls are timed on another clock than the record, so the age of the oldest is taken on that
// clock and subtracted from `now`: one begun 90 seconds ago with `now` at 1000000 gives 999910.
void NoteCallsLeft(RunRecord& record, const BackgroundCalls::Left& left, std::time_t now) {
    record.callsLeft = left.count;
    // Cleared first because FormatRunRecord leaves out both lines when the count is zero: a time
    // left over from before would not read back, and SaveRunRecord would refuse the record.
    record.oldestCallLeft = 0;
    if (left.oldestBegun)
        record.oldestCallLeft = now - std::chrono::duration_cast<std::chrono::seconds>(
                                          BackgroundCalls::Clock::now() - *left.oldestBegun)
                                          .count();
}

FormatSettings FormatsOfRun(const RunRecord& record, FormatSettings base) {
    // An empty date format means that the record held none. Its separators may then be mere
    // defaults, so `base` is returned untouched.
    if (record.shortDateFormat.empty())
        return base;
    base.shortDateFormat = record.shortDateFormat;
    base.dateSeparator = record.dateSeparator;
    base.timeSeparator = record.timeSeparator;
    return base;
}

std::string FormatRunRecord(const RunRecord& record) {
    // The '#' makes SplitLines skip this line.
    std::string text = "# The last run of TivanoMarcacoes in this folder, for --status.\n";
    const auto add = [&text](const char* key, const std::string& value) {
        text += key;
        text += '=';
        // Escaping each value here keeps a line break in a message from starting a line of its
        // own, which would read as another key or as damage.
        text += Escaped(value);
        text += '\n';
    };
    add("format", std::to_string(kFormat));
    add("time", record.localTime);
    add("epoch", std::to_string(record.epoch));
    add("kind", NameOf(kKinds, static_cast<int>(record.kind)));
    add("result", NameOf(kResults, static_cast<int>(record.result)));
    if (record.firstDay)
        add("first_day", IsoDate(*record.firstDay));
    if (record.lastDay)
        add("last_day", IsoDate(*record.lastDay));
    add("punches", std::to_string(record.punches));
    add("text", record.text);
    for (const std::string& warning : record.warnings)
        add("warning", warning);
    if (record.callsLeft > 0) {
        add("calls_left", std::to_string(record.callsLeft));
        add("oldest_call_left", std::to_string(record.oldestCallLeft));
    }
    add("date_format", record.shortDateFormat);
    add("date_separator", std::string(1, record.dateSeparator));
    add("time_separator", std::string(1, record.timeSeparator));
    return text;
}

std::variant<RunRecord, DamagedRecord> ParseRunRecord(std::string_view text) {
    std::string why;
    const std::optional<Lines> lines = SplitLines(text, why);
    RunRecord record;
    if (lines)
        why = ReadValues(*lines, record);
    // An empty `why` is the one sign of success, for the split and for the values alike.
    if (!why.empty())
        return DamagedRecord{why};
    return record;
}

void SaveRunRecord(const RunRecord& record, const FileSinkFactory& files, const std::string& path) {
    // Only a record that a monitor reads back as it was takes the place of
    // the last one.
    const std::string text = FormatRunRecord(record);
    // The same limit is given to the read in LoadRunRecord, so a larger record could be written
    // but not loaded again.
    if (text.size() > kLargestRecord)
        throw std::runtime_error("the record would be too large to be read back (" +
                                 std::to_string(text.size()) + " bytes)");
    auto back = ParseRunRecord(text);
    if (const auto* damaged = std::get_if<DamagedRecord>(&back))
        throw std::runtime_error("the record would not be read back: " + damaged->why);
    // Catches what parses without complaint but differs, such as a negative count of calls, which
    // is left out of the text and comes back as zero.
    if (std::get<RunRecord>(back) != record)
        throw std::runtime_error("the record would not be read back as it is");
    // The sink is asked for once the checks have passed, and commit comes last, so an exception
    // from the write skips it.
    const std::unique_ptr<FileSink> sink = files(path);
    sink->write(text);
    sink->commit();
}

RecordRead LoadRunRecord(const std::string& path) {
    std::optional<std::string> bytes;
    try {
        bytes = ReadRegularFile(path, kLargestRecord);
    } catch (const EInOutError& e) {
        return DamagedRecord{path + " cannot be read (" + e.reason() + ")"};
    }
    // No content without an exception means that no run is recorded yet, which callers can tell
    // from damage.
    if (!bytes)
        return NoRecord{};
    auto parsed = ParseRunRecord(*bytes);
    if (auto* damaged = std::get_if<DamagedRecord>(&parsed))
        return DamagedRecord{path + ": " + damaged->why};
    return std::get<RunRecord>(std::move(parsed));
}

} // namespace tivano
