#pragma once
// Text encodings the program meets: UTF-8 inside, UTF-16 from ODBC and from
// Windows data link files, Windows-1252 in the day files and in settings
// files written on Windows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tivano {

bool IsValidUtf8(std::string_view text);

// A control character: C0 (U+0000 to U+001F), DEL (U+007F) or C1 (U+0080
// to U+009F). Where UTF-8 text holds its first one: the character's place,
// counted from 1, and its code; nothing when it holds none. A byte that is
// not UTF-8 counts as one character and is no control.
struct ControlCharacter {
    std::size_t place;
    char32_t code;
};
std::optional<ControlCharacter> FirstControlCharacter(std::string_view utf8);
// "U+0000".
std::string CodePointText(char32_t code);

// The text with each control character, and each byte that is not part of
// valid UTF-8, as `replacement`: text that a terminal or a monitor shows as
// it is.
std::string PrintableText(std::string_view text, char replacement = '?');

// UTF-16 code units (little-endian order already applied) to UTF-8; an
// unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same, added to the end of `out`.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);

// UTF-8 to UTF-16 code units; a byte that is not valid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-8 to Windows-1252; a character that Windows-1252 cannot hold, or a
// byte that is not valid UTF-8, becomes "?".
std::string Utf8ToCp1252(std::string_view text);
// The same, added to the end of `out`.
void AppendUtf8AsCp1252(std::string& out, std::string_view text);
// The same, written at `out`, which has room for text.size() bytes (each
// character gives one byte); the end of what it wrote.
char* WriteUtf8AsCp1252(std::string_view text, char* out);

// Windows-1252 to UTF-8; the five bytes that Windows-1252 leaves undefined
// map to the C1 control characters of the same number.
std::string Cp1252ToUtf8(std::string_view text);

} // namespace tivano
