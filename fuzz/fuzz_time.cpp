// The time reader on arbitrary text, on a 24-hour clock without AM/PM words
// (as pt_PT has it) and on 12-hour clocks with the marker after or before.
// Whatever it accepts is a time of day that TimeToStr writes and the reader
// reads back to the same second.

#include "fuzzcheck.h"
#include "platform/dateformat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace tivano;

FormatSettings TwentyFourHours() {
    FormatSettings fs;
    fs.timeAMString.clear();
    fs.timePMString.clear();
    fs.decimalSeparator = ',';
    return fs;
}

FormatSettings TwelveHours(std::string am, std::string pm, bool before) {
    FormatSettings fs;
    fs.twelveHour = true;
    fs.hourLeadingZero = false;
    fs.timeAMString = std::move(am);
    fs.timePMString = std::move(pm);
    fs.ampmBeforeTime = before;
    return fs;
}

const FormatSettings kFormats[] = {
    TwentyFourHours(), TwelveHours("AM", "PM", false),                         // en_US
    TwelveHours("\xE4\xB8\x8A\xE5\x8D\x88", "\xE4\xB8\x8B\xE5\x8D\x88", true), // zh_TW
};

void Check(std::string_view text, const FormatSettings& fs) {
    const std::optional<TDateTime> value = TryStrToTime(text, fs);
    bool threw = false;
    try {
        fuzz::Require(StrToTime(text, fs) == value.value_or(-1),
                      "StrToTime gives what TryStrToTime gives", text);
    } catch (const EConvertError&) {
        threw = true;
    }
    fuzz::Require(threw == !value, "StrToTime throws exactly when TryStrToTime finds nothing",
                  text);
    if (!value)
        return;
    fuzz::Require(*value >= 0 && *value < 1, "a time is a fraction of one day", text);
    const std::string written = TimeToStr(*value, fs);
    const std::optional<TDateTime> again = TryStrToTime(written, fs);
    fuzz::Require(again.has_value(), "TimeToStr reads back", written);
    TimeParts expected = DecodeTime(*value);
    expected.msec = 0;
    fuzz::Require(DecodeTime(*again) == expected, "TimeToStr reads back to the same second",
                  written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const FormatSettings& fs : kFormats)
        Check(text, fs);
    return 0;
}
