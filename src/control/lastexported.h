#pragma once
// DATA, the last day exported in full, read as a day. It keeps its text in
// the regional short date format (the Windows program and the operator's
// hand edits stay valid), and the program records beside it, in
// DATAREGISTO, the day it meant and the format it wrote it with: after a
// change of locale "11/12/2026" is still the day the program wrote, not
// another one.

#include "platform/regional.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tivano {

// How the program wrote DATA.
struct DataRecord {
    int day;
    // The short date format and the date separator (the rest is the
    // current formats').
    FormatSettings format;
};

// The text of DATAREGISTO for `day` written in `fs`: the ISO day, the date
// separator and the short date pattern, blank-separated
// ("2026-12-14 / dd/mm/yyyy").
std::string DataRecordText(int day, const FormatSettings& fs = Regional());
// Nothing when `text` is not of that form.
std::optional<DataRecord> ParseDataRecord(std::string_view text,
                                          const FormatSettings& current = Regional());

// Why DATA gives no day: the message after "Erro: ".
struct LastExportedError {
    std::string message;
};
using LastExported = std::variant<int, LastExportedError>;

// DATA's day from its text and DATAREGISTO's (empty when absent, or for a
// DATA derived from the earliest punch). Without a usable record, or with
// one in a format that reads dates as the current one does, the text is
// read in the current format, as typed. Otherwise the program's own text
// (it reads as the recorded day in the recorded format) is that day; any
// other text is a hand edit, or the record is damaged: it is taken when
// only one of the two formats reads it, or both read the same day, and
// refused when they read different days or neither reads it.
LastExported ReadLastExported(const std::string& text, const std::string& record,
                              const FormatSettings& current = Regional());

// DATA read where the format of the program's runs is not known: without
// DATAREGISTO, and before any run has recorded its formats (a settings file
// brought from the Windows program, before its first run here). The day,
// when every order of day, month and year that reads the text (with the
// date separator it is written with) reads the same day; the readings
// ("2026-12-05 (dd/mm/yyyy)") when they differ; an error when none reads
// it. Whatever locale the reader has.
struct UnconfirmedLastExported {
    std::vector<std::string> readings;
};
using LastExportedInAnyFormat = std::variant<int, LastExportedError, UnconfirmedLastExported>;
LastExportedInAnyFormat ReadLastExportedInAnyFormat(const std::string& text,
                                                    const FormatSettings& base = Regional());

// DATA that is not a date in the current format.
std::string BadLastExportedMessage(const std::string& lastExported);

// The warning for a DATA later than yesterday (a clock that ran ahead, a
// typo): the days after yesterday up to DATA were exported before they were
// over, or not at all. Nothing when DATA is yesterday or earlier.
std::optional<std::string> LateLastExportedWarning(int lastExported, const std::string& text,
                                                   int yesterday);

} // namespace tivano
