// The date reader on arbitrary text, under three regional formats and a
// fixed "now". Whatever it accepts is a whole day that DateToStr writes and
// the reader reads back as the same day (when the format can hold the year).

#include "fuzzcheck.h"
#include "platform/dateformat.h"
// The clock the tests stand still with.
#include "../tests/support/fixedclock.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tivano;

FormatSettings Format(std::string shortDate, char separator) {
    FormatSettings fs;
    fs.shortDateFormat = std::move(shortDate);
    fs.dateSeparator = separator;
    return fs;
}

const FormatSettings kFormats[] = {
    Format("dd/mm/yyyy", '/'), // pt_PT
    Format("yyyy/mm/dd", '-'), // ISO, as sv_SE writes it
    Format("m/d/yy", '/'),     // en_US
};

// 2026-12-15 10:30: two-digit years land in 1976..2075.
const test::FixedClock kNow(*TryEncodeDate(2026, 12, 15) + 0.4375);
const ScopedClock kClock(kNow);

bool YearFitsFormat(int year, const FormatSettings& fs) {
    const bool fourDigits = fs.shortDateFormat.find("yyyy") != std::string::npos;
    return fourDigits || (year >= 1976 && year <= 2075);
}

void Check(std::string_view text, const FormatSettings& fs) {
    const std::optional<TDateTime> value = TryStrToDate(text, fs);
    bool threw = false;
    try {
        fuzz::Require(StrToDate(text, fs) == value.value_or(-1e9),
                      "StrToDate gives what TryStrToDate gives", text);
    } catch (const EConvertError&) {
        threw = true;
    }
    fuzz::Require(threw == !value, "StrToDate throws exactly when TryStrToDate finds nothing",
                  text);
    if (!value)
        return;
    fuzz::Require(*value == std::trunc(*value), "a date has no time of day", text);
    const DateParts date = DecodeDate(*value);
    fuzz::Require(date.year >= 1 && date.year <= 9999, "the year is 1..9999", text);
    if (!YearFitsFormat(date.year, fs))
        return;
    const std::string written = DateToStr(*value, fs);
    fuzz::Require(TryStrToDate(written, fs) == value, "DateToStr reads back as the same day",
                  written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const FormatSettings& fs : kFormats)
        Check(text, fs);
    return 0;
}
