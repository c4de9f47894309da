#pragma once
// The user's regional formats, read from the process's POSIX locale
// (LC_TIME for dates and times, LC_NUMERIC for the decimal point). Linux
// announces no change of settings, so they are read once at start-up.

#include <string>

namespace tivano {

// The regional formats; a default-made one holds the defaults, for when
// nothing can be read.
struct FormatSettings {
    // Day, month and year letters (d, dd, m, mm, yy, yyyy) with "/" standing
    // for the date separator, as in "dd/mm/yyyy".
    std::string shortDateFormat = "m/d/yy";
    char dateSeparator = '/';
    char timeSeparator = ':';
    char decimalSeparator = '.';
    std::string timeAMString = "AM";
    std::string timePMString = "PM";
    // The long time format: hour, separator, two-digit minutes, separator,
    // two-digit seconds; the hour padded when hourLeadingZero; an AM/PM
    // marker (and a blank) before or after the time on a 12-hour clock only.
    bool hourLeadingZero = true;
    bool twelveHour = false;
    bool ampmBeforeTime = false;

    // Why these formats are not the ones the environment asks for: the
    // locale it names for dates, times or numbers is not installed, and the
    // defaults stand in. Empty when they are.
    std::string unavailableLocale;

    // The formats of the named locale ("" for the one the environment
    // selects); the defaults when the locale does not exist.
    static FormatSettings FromLocale(const std::string& localeName);
    // The formats of the locale the environment names for LC_TIME and
    // LC_NUMERIC (LC_ALL, else the category's own variable, else LANG; none
    // of them means "C"), saying so in `unavailableLocale` when one of them
    // is not installed.
    static FormatSettings FromEnvironment();
};

// The formats of the running program.
const FormatSettings& Regional();
// Reads the formats of the environment's locale; called once at start-up.
void LoadRegionalFromEnvironment();

// The program's text is UTF-8, and the ODBC drivers convert text with the C
// library's character type: when the environment's is not UTF-8 (the "C"
// locale of a bare service, say), LC_CTYPE becomes C.UTF-8. Dates, times and
// numbers keep the environment's formats.
void UseUtf8CharacterType();

// Puts other formats in place for a scope's life (tests pin a locale).
class ScopedRegional {
public:
    explicit ScopedRegional(const FormatSettings& settings);
    ~ScopedRegional();
    ScopedRegional(const ScopedRegional&) = delete;
    ScopedRegional& operator=(const ScopedRegional&) = delete;

private:
    FormatSettings previous_;
};

} // namespace tivano
