#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tivano {
namespace {

struct Cp1252Char {
    char byte;
    const char* utf8;
};

// Every byte whose character differs from Latin-1, and a few that do not.
const std::vector<Cp1252Char> kCp1252Chars = {
    {'\x80', "€"}, {'\x82', "‚"}, {'\x83', "ƒ"}, {'\x84', "„"}, {'\x85', "…"},      {'\x86', "†"},
    {'\x87', "‡"}, {'\x88', "ˆ"}, {'\x89', "‰"}, {'\x8A', "Š"}, {'\x8B', "‹"},      {'\x8C', "Œ"},
    {'\x8E', "Ž"}, {'\x91', "‘"}, {'\x92', "’"}, {'\x93', "“"}, {'\x94', "”"},      {'\x95', "•"},
    {'\x96', "–"}, {'\x97', "—"}, {'\x98', "˜"}, {'\x99', "™"}, {'\x9A', "š"},      {'\x9B', "›"},
    {'\x9C', "œ"}, {'\x9E', "ž"}, {'\x9F', "Ÿ"}, {'A', "A"},    {'\xA0', "\u00A0"}, {'\xAA', "ª"},
    {'\xC7', "Ç"}, {'\xE3', "ã"}, {'\xE9', "é"}, {'\xFF', "ÿ"},
};

TEST(Cp1252, TranslatesEachCharacterBothWays) {
    for (const auto& [byte, utf8] : kCp1252Chars) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(Cp1252ToUtf8(std::string(1, byte)), utf8);
        EXPECT_EQ(Utf8ToCp1252(utf8), std::string(1, byte));
    }
}

TEST(Cp1252, UndefinedBytesAreTheC1ControlsOfTheSameNumber) {
    EXPECT_EQ(Cp1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    const std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252, WhatItCannotHoldBecomesOneQuestionMarkEach) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Jos\u00E9 \u65E5\u672C", "Jos\xE9 ??"}, // CJK, three bytes each
        {"a\U0001F600b", "a?b"},                  // outside the BMP
        {"\u0100\u20AD", "??"},                   // near Latin-1, near the euro
        {"\u0080", "?"},                          // the euro took its byte
        {"a\xFF"
         "b",
         "a?b"},                 // never valid in UTF-8
        {"a\xC3", "a?"},         // truncated sequence
        {"\xC0\xAF", "??"},      // overlong "/"
        {"\xED\xA0\x80", "???"}, // encoded surrogate
        {"\xE2\x82"
         "A",
         "??A"}, // truncated euro
    };
    for (const auto& [utf8, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(utf8));
        EXPECT_EQ(Utf8ToCp1252(utf8), expected);
    }
}

// The converter takes runs of ASCII eight bytes at a time: each character is
// put at every place within an eight-byte word, between runs of ASCII.
std::string AsciiBefore(std::size_t at) {
    return std::string(at % 9, 'a');
}

// Every code point, each as the Windows-1252 byte that reads back as it (the
// other direction, a byte at a time) or as "?", wherever it stands in a
// line. All of them in one text, as a day file goes through in blocks.
TEST(Cp1252, EveryCodePointWhereverItStands) {
    std::vector<char> byteOf(0x10000, '?'); // every byte reads back within U+FFFF
    for (int byte = 0; byte < 256; ++byte) {
        const std::u16string utf16 = Utf8ToUtf16(Cp1252ToUtf8(std::string(1, char(byte))));
        ASSERT_EQ(utf16.size(), 1u);
        byteOf[utf16[0]] = static_cast<char>(byte);
    }
    std::string utf8, expected;
    std::vector<char32_t> codePointAt; // of each byte of `expected`
    utf8.reserve(9 << 20);
    expected.reserve(6 << 20);
    codePointAt.reserve(6 << 20);
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::size_t ascii = c % 9;
        utf8.append(ascii, 'a');
        expected.append(ascii, 'a');
        codePointAt.insert(codePointAt.end(), ascii, U'a');
        const char16_t utf16[] = {c < 0x10000 ? char16_t(c)
                                              : char16_t(0xD800 + ((c - 0x10000) >> 10)),
                                  char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
        AppendUtf16AsUtf8(utf8, std::u16string_view(utf16, c < 0x10000 ? 1 : 2));
        expected += c < 0x10000 ? byteOf[c] : '?';
        codePointAt.push_back(c);
    }
    const std::string bytes = Utf8ToCp1252(utf8);
    ASSERT_EQ(bytes.size(), expected.size());
    const auto [got, want] = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
    if (got != bytes.end())
        ADD_FAILURE() << "U+" << std::hex << std::uppercase
                      << unsigned(codePointAt[static_cast<std::size_t>(got - bytes.begin())])
                      << " gave byte " << unsigned(static_cast<unsigned char>(*got))
                      << ", expected " << unsigned(static_cast<unsigned char>(*want));
}

// Bytes that are no UTF-8 become one "?" each, wherever they stand.
TEST(Cp1252, BrokenSequencesWhereverTheyStand) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xFF", "?"},
        {"\xC3", "?"},
        {"\xC3(", "?("},
        {"\xC0\xAF", "??"},
        {"\xC1\xBF", "??"},
        {"\xED\xA0\x80", "???"},
        {"\xE2\x82", "??"},
        {"\x80\xBF", "??"},
        {"\xF4\x90\x80\x80", "????"},
        {"\xF0\x9F\x98", "???"},
        {"\xC3\xA7\xC3", "\xE7?"},
    };
    for (const auto& [broken, expected] : cases) {
        for (std::size_t at = 0; at < 9; ++at) {
            for (const std::string after : {"", "b", "bbbbbbbbb"}) {
                SCOPED_TRACE(testing::PrintToString(AsciiBefore(at) + broken + after));
                EXPECT_EQ(Utf8ToCp1252(AsciiBefore(at) + broken + after),
                          AsciiBefore(at) + expected + after);
            }
        }
    }
}

// Added to what is there, which stays as it is.
TEST(Cp1252, AppendsToTheEnd) {
    std::string out = "DATA;\xE7;";
    AppendUtf8AsCp1252(out, "Gon\u00E7alves \u20AC 12345678");
    EXPECT_EQ(out, "DATA;\xE7;Gon\xE7"
                   "alves \x80 12345678");
}

TEST(Utf8, ValidityIsStrict) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ASCII", true},
        {"Concei\u00E7\u00E3o \u20AC", true},
        {"\xEF\xBF\xBF", true},      // U+FFFF
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last
        {"\xF0\x90\x80\x80", true},  // U+10000, the first four-byte
        {"\xC0\x80", false},         // overlong NUL
        {"\xC1\xBF", false},         // overlong two-byte
        {"\xE0\x9F\xBF", false},     // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte
        {"\xED\xA0\x80", false},     // U+D800
        {"\xED\xBF\xBF", false},     // U+DFFF
        {"\xF4\x90\x80\x80", false}, // U+110000
        {"\xF5\x80\x80\x80", false}, // lead byte past the range
        {"\x80", false},             // lone continuation
        {"ab\xC3", false},           // truncated at the end
        {"\xE2\x82", false},         // truncated three-byte
        {"\xC3(", false},            // continuation missing
        {"\xFE\xFF", false},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(IsValidUtf8(text), valid);
    }
}

TEST(Utf16, ConvertsPairsAndReplacesLoneSurrogates) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"A\u00E7\u20AC", "A\u00E7\u20AC"},
        {{0xD83D, 0xDE00}, "\U0001F600"},
        {{0xDBFF, 0xDFFF}, "\U0010FFFF"},
        {{u'a', 0xD800}, "a\uFFFD"}, // high at the end
        {{0xD800, u'A'},
         "\uFFFD"
         "A"}, // high without its low
        {{0xDC00, u'A'},
         "\uFFFD"
         "A"},                              // low alone
        {{0xDE00, 0xD83D}, "\uFFFD\uFFFD"}, // pair in the wrong order
        {{0xD83D, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},
    };
    for (const auto& [utf16, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(expected));
        EXPECT_EQ(Utf16ToUtf8(utf16), expected);
    }
}

} // namespace
} // namespace tivano
