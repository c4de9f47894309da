#include "platform/codepage.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tivano {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;
// The top bit of each of eight bytes: set in any byte of UTF-8 that is not ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined (they stand for the C1 control of the same number).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98..9F
};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the character at text[pos] and moves pos past it. A byte that does
// not start a well-formed sequence (overlong, surrogate, above U+10FFFF,
// truncated) gives kInvalid and pos moves by that one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Lead bytes C0, C1 and F5..FF only ever start overlong or too large
    // sequences; the remaining overlongs are caught by `minimum` below.
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        ++pos;
        return kInvalid;
    }
    if (text.size() - pos < length) {
        ++pos;
        return kInvalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(byte)) {
            ++pos;
            return kInvalid;
        }
        value = (value << 6) | (byte & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return kInvalid;
    }
    pos += length;
    return value;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool IsUndefinedCp1252(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F && kCp1252High[byte - 0x80] == 0;
}

// The Windows-1252 byte for a character, or '?' when it has none. The five
// undefined bytes stand for their C1 controls, so those round-trip.
char Cp1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    if (c <= 0x9F)
        return IsUndefinedCp1252(static_cast<unsigned char>(c)) ? static_cast<char>(c) : '?';
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

// Copies eight bytes of UTF-8 from `from` to `to`; the number of them, from
// the first, that are ASCII (8 when all are). The rest of what it copied is
// the caller's to overwrite.
std::size_t CopyAsciiOfEight(const char* from, char* to) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, from, 8);
    std::memcpy(to, &eight, 8);
    const std::uint64_t high = eight & kHighBits;
    if (high == 0)
        return 8;
    // The first byte in memory order with its top bit set.
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(high)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(high)) / 8;
}

} // namespace

namespace {

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::optional<ControlCharacter> FirstControlCharacter(std::string_view utf8) {
    std::size_t place = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t c = DecodeUtf8(utf8, pos);
        ++place;
        if (c != kInvalid && IsControl(c))
            return ControlCharacter{place, c};
    }
    return std::nullopt;
}

std::string CodePointText(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

std::string PrintableText(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = DecodeUtf8(text, pos);
        if (c == kInvalid || IsControl(c))
            out.push_back(replacement);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (DecodeUtf8(text, pos) == kInvalid)
            return false;
    }
    return true;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
    out.reserve(out.size() + text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            AppendUtf8(out, unit);
        } else if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                   text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, kReplacement);
        }
    }
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AppendUtf16AsUtf8(out, text);
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = DecodeUtf8(text, pos);
        if (c == kInvalid)
            c = kReplacement;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void AppendUtf8AsCp1252(std::string& out, std::string_view text) {
    // The text's length is room enough; the string is cut to what was
    // written at the end.
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* const end = WriteUtf8AsCp1252(text, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

char* WriteUtf8AsCp1252(std::string_view text, char* to) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* from = begin;
    // The character at `from`, which is not ASCII.
    const auto writeOther = [&] {
        const auto lead = static_cast<unsigned char>(*from);
        if (lead >= 0xC2 && lead <= 0xDF && end - from >= 2 &&
            IsContinuation(static_cast<unsigned char>(from[1]))) {
            // Two bytes: Latin-1 and its neighbours, every accented letter
            // of a Portuguese name.
            *to++ = Cp1252Byte(static_cast<char32_t>(
                (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(from[1]) & 0x3Fu)));
            from += 2;
            return;
        }
        std::size_t pos = static_cast<std::size_t>(from - begin);
        const char32_t c = DecodeUtf8(text, pos);
        *to++ = c == kInvalid ? '?' : Cp1252Byte(c);
        from = begin + pos;
    };
    // Runs of ASCII, most of a day file, go over eight bytes at a time.
    // Never more bytes out than in: the eight fit where they are put.
    while (end - from >= 8) {
        const std::size_t ascii = CopyAsciiOfEight(from, to);
        from += ascii;
        to += ascii;
        if (ascii < 8)
            writeOther();
    }
    // Fewer than eight left: when the text's last eight bytes are ASCII,
    // they are copied as they are, over the ASCII before them already
    // written as the same bytes.
    if (from != end && text.size() >= 8) {
        std::uint64_t last = 0;
        std::memcpy(&last, end - 8, 8);
        if ((last & kHighBits) == 0) {
            const auto left = static_cast<std::size_t>(end - from);
            std::memcpy(to - (8 - left), &last, 8);
            return to + left;
        }
    }
    while (from != end) {
        if (static_cast<unsigned char>(*from) < 0x80)
            *to++ = *from++;
        else
            writeOther();
    }
    return to;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    AppendUtf8AsCp1252(out, text);
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80 && byte <= 0x9F && !IsUndefinedCp1252(byte))
            AppendUtf8(out, kCp1252High[byte - 0x80]);
        else
            AppendUtf8(out, byte);
    }
    return out;
}

} // namespace tivano
