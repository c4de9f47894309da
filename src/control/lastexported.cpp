/*
 * Turns the text of DATA into a day number and words the messages for when it gives none or lies
 * too late. ReadLastExported sets the reading in the recorded format against the one in the
 * current format, so that the program's own text can be told from a hand edit.
 * ReadLastExportedInAnyFormat has no record to go by and tries three orders of day, month and year
 * instead. DataRecordText and ParseDataRecord are the two directions of the record and have to
 * change together. The functions keep no state between calls.
 */
#include "control/lastexported.h"

#include "export/settings.h"
#include "platform/dateformat.h"

#include <algorithm>
#include <cctype>

namespace tivano {

namespace {

std::optional<int> DayOf(const std::string& text, const FormatSettings& fs) {
    const std::optional<TDateTime> value = TryStrToDate(text, fs);
    if (!value)
        return std::nullopt;
    return DayNumber(*value);
}

std::string Where() {
    return std::string(kData.name) + " in " + kSettingsFileName;
}

std::string Fix(const FormatSettings& current) {
    return "write in " + std::string(kData.name) +
           " the last day exported in full, in the current format (" + ShortDatePattern(current) +
           "), and remove the line " + kDataRecord.name;
}

// The two readings of a text that is not the program's own.
std::string UnsettledMessage(const std::string& text, std::optional<int> asRecorded,
                             std::optional<int> asCurrent, const FormatSettings& recorded,
                             const FormatSettings& current) {
    const std::string formats = " in the format it was written with (" +
                                ShortDatePattern(recorded) + ", " + kDataRecord.name + ")";
    const std::string currentFormat = " the current one (" + ShortDatePattern(current) + ")";
    // The readings come both present or both empty: ReadLastExported has already returned when
    // just one exists. The last return relies on this, as it dereferences both.
    if (!asRecorded && !asCurrent)
        return Where() + ": '" + text + "' is not a valid date" + formats + " nor in" +
               currentFormat + ": " + Fix(current);
    return Where() + ": '" + text + "' reads as " + IsoDate(*asRecorded) + formats + " and as " +
           IsoDate(*asCurrent) + " in" + currentFormat + ": " + Fix(current);
}

} // namespace

// After the ten characters of the ISO day the separator falls at index 11 and the pattern at index
// 13, where ParseDataRecord picks them up.
std::string DataRecordText(int day, const FormatSettings& fs) {
    return IsoDate(day) + ' ' + fs.dateSeparator + ' ' + ShortDatePattern(fs);
}

std::optional<DataRecord> ParseDataRecord(std::string_view text, const FormatSettings& current) {
    // "YYYY-MM-DD S PATTERN": the separator may be any one character, a
    // blank included, so the parts are where they are, not between blanks.
    if (text.size() < 15 || text[10] != ' ' || text[12] != ' ')
        return std::nullopt;
    const std::optional<int> day = TryIsoDate(text.substr(0, 10));
    const char separator = text[11];
    std::string pattern(text.substr(13));
    const bool letters = std::any_of(pattern.begin(), pattern.end(), [](char c) {
        return c == 'd' || c == 'm' || c == 'y' || c == 'D' || c == 'M' || c == 'Y';
    });
    if (!day || !letters)
        return std::nullopt;
    // A format holds '/' as the place of the separator and the real character in dateSeparator, so
    // "2026-12-14 - dd-mm-yyyy" becomes the pattern dd/mm/yyyy with the separator '-'.
    std::replace(pattern.begin(), pattern.end(), separator, '/');
    DataRecord record{*day, current};
    record.format.shortDateFormat = pattern;
    record.format.dateSeparator = separator;
    return record;
}

LastExported ReadLastExported(const std::string& text, const std::string& record,
                              const FormatSettings& current) {
    // A record that does not parse counts as an absent one: both leave the text to the current
    // format.
    const std::optional<DataRecord> recorded =
        record.empty() ? std::nullopt : ParseDataRecord(record, current);
    const std::optional<int> asCurrent = DayOf(text, current);
    if (!recorded || ReadsDatesAlike(recorded->format, current)) {
        if (!asCurrent)
            return LastExportedError{BadLastExportedMessage(text)};
        return *asCurrent;
    }
    const std::optional<int> asRecorded = DayOf(text, recorded->format);
    // This goes first because the current format may read the same text as another day. With
    // 2026-12-11 recorded in dd/mm/yyyy and mm/dd/yyyy now current, "11/12/2026" is 11 December,
    // not 12 November. An empty reading equals no day and falls through.
    if (asRecorded == recorded->day)
        return recorded->day;
    if (asRecorded && (!asCurrent || asCurrent == asRecorded))
        return *asRecorded;
    if (asCurrent && !asRecorded)
        return *asCurrent;
    return LastExportedError{
        UnsettledMessage(text, asRecorded, asCurrent, recorded->format, current)};
}

LastExportedInAnyFormat ReadLastExportedInAnyFormat(const std::string& text,
                                                    const FormatSettings& base) {
    const auto separator = std::find_if(text.begin(), text.end(), [](char c) {
        return !std::isdigit(static_cast<unsigned char>(c)) && c != ' ';
    });
    std::vector<int> days;
    std::vector<std::string> readings;
    for (const char* order : {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd"}) {
        // A text of digits and blanks alone has no separator to try, so no day is found and the
        // error below is returned.
        if (separator == text.end())
            break;
        FormatSettings fs = base;
        fs.shortDateFormat = order;
        fs.dateSeparator = *separator;
        const std::optional<int> day = DayOf(text, fs);
        // Days are compared, not orders: "05/05/2026" is the same day in dd/mm and mm/dd, counts
        // once and needs no confirmation.
        if (!day || std::find(days.begin(), days.end(), *day) != days.end())
            continue;
        days.push_back(*day);
        readings.push_back(IsoDate(*day) + " (" + ShortDatePattern(fs) + ")");
    }
    if (days.empty())
        return LastExportedError{BadLastExportedMessage(text)};
    if (days.size() == 1)
        return days.front();
    return UnconfirmedLastExported{std::move(readings)};
}

std::string BadLastExportedMessage(const std::string& lastExported) {
    return Where() + ": '" + lastExported + "' is not a valid date";
}

std::optional<std::string> LateLastExportedWarning(int lastExported, const std::string& text,
                                                   int yesterday) {
    if (lastExported <= yesterday)
        return std::nullopt;
    // With yesterday at 2026-12-14, a DATA of 2026-12-15 names that one day, and a DATA of
    // 2026-12-17 names the days from 2026-12-15 to 2026-12-17.
    const std::string days =
        lastExported == yesterday + 1
            ? "o dia " + IsoDate(lastExported) + " pode estar incompleto ou por exportar"
            : "os dias " + IsoDate(yesterday + 1) + " a " + IsoDate(lastExported) +
                  " podem estar incompletos ou por exportar";
    return "Aviso: " + std::string(kData.name) + " em " + kSettingsFileName + " (" + text +
           ") é posterior a ontem (" + IsoDate(yesterday) + "): " + days +
           "; corrija-a para o último dia exportado por inteiro";
}

} // namespace tivano
