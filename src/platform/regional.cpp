#include "platform/regional.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace tivano {

namespace {

// Owns a locale object; the process's global locale is never touched.
class LocaleHandle final {
public:
    explicit LocaleHandle(const std::string& name)
        : locale_(newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, name.c_str(), locale_t{})) {}
    ~LocaleHandle() {
        if (locale_)
            freelocale(locale_);
    }
    LocaleHandle(const LocaleHandle&) = delete;
    LocaleHandle& operator=(const LocaleHandle&) = delete;

    explicit operator bool() const { return locale_ != locale_t{}; }
    std::string item(nl_item what) const {
        const char* text = nl_langinfo_l(what, locale_);
        return text ? text : "";
    }

private:
    locale_t locale_;
};

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Where a strftime conversion of the format starts, its letter, and where
// the text after it begins. Flags ("-", "_", "0", "^", "#") and the E/O
// modifiers are skipped; an unpadded flag is kept for days and months.
struct Conversion {
    char letter = 0;
    bool unpadded = false;
    std::size_t end = 0;
};

Conversion readConversion(std::string_view format, std::size_t percent) {
    constexpr std::string_view kFlags = "-_0^#";
    Conversion conv;
    std::size_t i = percent + 1;
    for (; i < format.size() && kFlags.find(format[i]) != std::string_view::npos; ++i)
        if (format[i] == '-' || format[i] == '_')
            conv.unpadded = true;
    if (i < format.size() && (format[i] == 'E' || format[i] == 'O'))
        ++i;
    if (i < format.size())
        conv.letter = format[i++];
    conv.end = i;
    return conv;
}

// Replaces the composite conversions by what they stand for. The locale's
// own items are looked up one level deep only, so a format that names
// itself falls back to the POSIX form.
std::string expand(std::string_view format, const LocaleHandle& locale, bool lookUp) {
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        const Conversion conv = readConversion(format, i);
        switch (conv.letter) {
        case 'D':
            out += "%m/%d/%y";
            break;
        case 'F':
            out += "%Y-%m-%d";
            break;
        case 'T':
            out += "%H:%M:%S";
            break;
        case 'R':
            out += "%H:%M";
            break;
        case 'x':
            out += lookUp ? expand(locale.item(D_FMT), locale, false) : "%m/%d/%y";
            break;
        case 'X':
            out += lookUp ? expand(locale.item(T_FMT), locale, false) : "%H:%M:%S";
            break;
        case 'r':
            out += lookUp ? expand(locale.item(T_FMT_AMPM), locale, false) : "%I:%M:%S %p";
            break;
        default:
            out.append(format.substr(i, conv.end - i));
            break;
        }
        i = conv.end;
    }
    return out;
}

// A piece of the date format: a field already in our letters, or literal
// text.
struct Piece {
    std::string text;
    bool field = false;
};

std::string dateField(const Conversion& conv) {
    switch (conv.letter) {
    case 'd':
        return conv.unpadded ? "d" : "dd";
    case 'e':
        return "d";
    case 'm':
        return conv.unpadded ? "m" : "mm";
    case 'y':
        return "yy";
    case 'Y':
        return "yyyy";
    case '%':
        return "%";
    default:
        return ""; // names of days and months cannot be read back as numbers
    }
}

std::vector<Piece> splitDateFormat(std::string_view format) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            pieces.push_back({std::string(1, format[i++]), false});
            continue;
        }
        const Conversion conv = readConversion(format, i);
        i = conv.end;
        std::string text = dateField(conv);
        const bool field = !text.empty() && text != "%";
        if (!text.empty())
            pieces.push_back({std::move(text), field});
    }
    return pieces;
}

// The first literal character with a field before and after it; none when
// that character takes more than one byte (the separator is a single char).
char dateSeparatorOf(const std::vector<Piece>& pieces) {
    const auto isField = [](const Piece& p) { return p.field; };
    const auto first = std::find_if(pieces.begin(), pieces.end(), isField);
    if (first == pieces.end())
        return 0;
    const auto last = std::find_if(pieces.rbegin(), pieces.rend(), isField).base();
    const auto literal = std::find_if(first, last, [](const Piece& p) { return !p.field; });
    if (literal == last || !isAscii(literal->text[0]))
        return 0;
    return literal->text[0];
}

// The date fields become d/dd, m/mm, yy/yyyy; literals stay, except for the
// date separator, written "/" wherever it occurs.
void readDateFormat(std::string_view format, FormatSettings& fs) {
    const std::vector<Piece> pieces = splitDateFormat(format);
    const bool anyField =
        std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.field; });
    if (!anyField)
        return;
    const char separator = dateSeparatorOf(pieces);
    std::string result;
    for (const Piece& piece : pieces)
        result += (!piece.field && separator && piece.text[0] == separator) ? "/" : piece.text;
    fs.shortDateFormat = result;
    if (separator)
        fs.dateSeparator = separator;
}

// Hour style, 12-hour clock, marker position and the separator between the
// hour and the minutes.
void readTimeFormat(const std::string& format, FormatSettings& fs) {
    bool sawHour = false;
    bool sawMinutes = false;
    std::string betweenHourAndMinutes;
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != '%') {
            if (sawHour && !sawMinutes)
                betweenHourAndMinutes += format[i];
            ++i;
            continue;
        }
        const Conversion conv = readConversion(format, i);
        i = conv.end;
        const bool hour =
            conv.letter == 'H' || conv.letter == 'I' || conv.letter == 'k' || conv.letter == 'l';
        if (hour && !sawHour) {
            sawHour = true;
            fs.hourLeadingZero = conv.letter == 'H' || conv.letter == 'I';
            fs.twelveHour = fs.twelveHour || conv.letter == 'I' || conv.letter == 'l';
        } else if (conv.letter == 'p' || conv.letter == 'P') {
            fs.twelveHour = true;
            fs.ampmBeforeTime = fs.ampmBeforeTime || !sawHour;
        } else if (conv.letter == 'M' && sawHour) {
            sawMinutes = true;
        }
    }
    if (sawMinutes && !betweenHourAndMinutes.empty() && isAscii(betweenHourAndMinutes[0]))
        fs.timeSeparator = betweenHourAndMinutes[0];
}

FormatSettings& current() {
    static FormatSettings settings;
    return settings;
}

} // namespace

FormatSettings FormatSettings::FromLocale(const std::string& localeName) {
    FormatSettings fs;
    const LocaleHandle locale(localeName);
    if (!locale)
        return fs;
    readDateFormat(expand(locale.item(D_FMT), locale, true), fs);
    readTimeFormat(expand(locale.item(T_FMT), locale, true), fs);
    fs.timeAMString = locale.item(AM_STR);
    fs.timePMString = locale.item(PM_STR);
    const std::string radix = locale.item(RADIXCHAR);
    if (!radix.empty())
        fs.decimalSeparator = radix[0];
    return fs;
}

namespace {

// The locale the environment names for a category, as setlocale(cat, "")
// reads it, and the variable that names it.
struct NamedLocale {
    std::string variable;
    std::string name;
};

NamedLocale EnvironmentLocale(const char* categoryVariable) {
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return {variable, value};
    return {{}, "C"};
}

} // namespace

FormatSettings FormatSettings::FromEnvironment() {
    FormatSettings fs = FromLocale("");
    const std::pair<const char*, int> categories[] = {{"LC_TIME", LC_TIME_MASK},
                                                      {"LC_NUMERIC", LC_NUMERIC_MASK}};
    for (const auto& [variable, mask] : categories) {
        const NamedLocale named = EnvironmentLocale(variable);
        if (const locale_t probe = newlocale(mask, named.name.c_str(), locale_t{})) {
            freelocale(probe);
            continue;
        }
        fs.unavailableLocale = "The locale " + named.name + " (" + named.variable +
                               ") is not installed, and the day files would not be written in "
                               "its formats: install it with dpkg-reconfigure locales (or in "
                               "/etc/locale.gen, then locale-gen) and start the program again";
        break;
    }
    return fs;
}

const FormatSettings& Regional() {
    return current();
}

void LoadRegionalFromEnvironment() {
    current() = FormatSettings::FromEnvironment();
}

namespace {

bool EnvironmentCharacterTypeIsUtf8() {
    locale_t probe = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (!probe)
        return false;
    const bool utf8 = std::string_view(nl_langinfo_l(CODESET, probe)) == "UTF-8";
    freelocale(probe);
    return utf8;
}

} // namespace

void UseUtf8CharacterType() {
    // Some drivers take the character type from the environment themselves
    // (setlocale(LC_CTYPE, "")), so the environment is what must say UTF-8.
    if (!EnvironmentCharacterTypeIsUtf8()) {
        if (const char* all = std::getenv("LC_ALL"); all && *all) {
            // LC_ALL would override LC_CTYPE: hand its value to the other
            // categories instead.
            const std::string value = all;
            for (const char* category :
                 {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"})
                setenv(category, value.c_str(), 1);
            unsetenv("LC_ALL");
        }
        setenv("LC_CTYPE", "C.UTF-8", 1);
    }
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || std::string_view(codeset) != "UTF-8")
        setlocale(LC_CTYPE, "C.UTF-8");
}

ScopedRegional::ScopedRegional(const FormatSettings& settings) : previous_(current()) {
    current() = settings;
}

ScopedRegional::~ScopedRegional() {
    current() = previous_;
}

} // namespace tivano
