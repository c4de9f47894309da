#include "platform/inifile.h"

#include "platform/ioerror.h"

#include "platform/codepage.h"
#include "platform/regularfile.h"
#include "platform/text.h"

#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tivano {

namespace {

constexpr std::size_t kMaxValueLength = 2047;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// The whole file; nothing when there is none.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    return ReadRegularFile(path, IniFile::kLargestFile);
}

// Notepad's "Unicode" and "Unicode big endian": UTF-16 behind a byte order
// mark. Such a file is read as text and written back in its own form.
enum class FileForm { Bytes, Utf16Le, Utf16Be };

FileForm FormOf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE"))
        return FileForm::Utf16Le;
    if (bytes.starts_with("\xFE\xFF"))
        return FileForm::Utf16Be;
    return FileForm::Bytes;
}

// The text after the byte order mark, in UTF-8 (an odd last byte dropped).
std::string FromUtf16(std::string_view bytes, FileForm form) {
    const int high = form == FileForm::Utf16Be ? 0 : 1;
    std::u16string units;
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[at + high]) << 8 |
                                       static_cast<unsigned char>(bytes[at + 1 - high]));
    return Utf16ToUtf8(units);
}

// UTF-8 text as the file's bytes, byte order mark first.
std::string ToUtf16(std::string_view utf8, FileForm form) {
    const bool bigEndian = form == FileForm::Utf16Be;
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The file's text as the parser reads it.
std::string AsText(std::string bytes) {
    const FileForm form = FormOf(bytes);
    return form == FileForm::Bytes ? bytes : FromUtf16(bytes, form);
}

std::string_view TrimBlanks(std::string_view text) {
    return Trim(text, kBlanks);
}

// Folds ASCII letters and the Latin-1 capitals (UTF-8 C3 80..C3 9E but
// U+00D7, the multiplication sign) to lower case; `previous` is the byte
// before, which tells a Latin-1 continuation byte.
unsigned char FoldByte(unsigned char byte, unsigned char previous) {
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + 0x20);
    if (previous == 0xC3 && byte >= 0x80 && byte <= 0x9E && byte != 0x97)
        return static_cast<unsigned char>(byte + 0x20);
    return byte;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char previousA = 0;
    unsigned char previousB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto byteA = static_cast<unsigned char>(a[i]);
        const auto byteB = static_cast<unsigned char>(b[i]);
        if (FoldByte(byteA, previousA) != FoldByte(byteB, previousB))
            return false;
        previousA = byteA;
        previousB = byteB;
    }
    return true;
}

// What one line of the file says.
struct ParsedLine {
    enum Kind { Blank, Comment, Section, Key, Other } kind = Other;
    std::string_view name;  // the section or key name, trimmed
    std::string_view value; // the text after "=", trimmed
};

ParsedLine ParseLine(std::string_view text) {
    const std::string_view body = TrimBlanks(text);
    if (body.empty())
        return {ParsedLine::Blank, {}, {}};
    if (body.front() == ';')
        return {ParsedLine::Comment, {}, {}};
    if (body.front() == '[') {
        const auto close = body.find(']');
        if (close != std::string_view::npos)
            return {ParsedLine::Section, TrimBlanks(body.substr(1, close - 1)), {}};
    }
    const auto equals = body.find('=');
    if (equals == std::string_view::npos)
        return {};
    return {ParsedLine::Key, TrimBlanks(body.substr(0, equals)),
            TrimBlanks(body.substr(equals + 1))};
}

// A value as the reader gets it: one pair of matching quotes dropped, cut
// at kMaxValueLength characters.
std::string ValueOf(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(value[i]) & 0xC0) != 0x80;
        if (startsCharacter && ++characters > kMaxValueLength)
            return std::string(value.substr(0, i));
    }
    return std::string(value);
}

// The file's bytes split in lines, with what is needed to read them as text
// and to put new text in with the file's own encoding and line ending.
class IniDocument {
public:
    struct Line {
        std::size_t begin;
        std::size_t contentEnd; // where the line ending starts
        std::size_t end;        // after the line ending
    };

    explicit IniDocument(std::string bytes) : bytes_(std::move(bytes)) {
        utf8_ = IsValidUtf8(bytes_);
        const std::size_t start = utf8_ && bytes_.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
        splitLines(start);
    }

    const std::string& bytes() const { return bytes_; }
    const std::vector<Line>& lines() const { return lines_; }

    // The line's text in UTF-8, without its ending. Each line is read on
    // its own, so that a write which takes the file's only Windows-1252
    // bytes away does not change how the other lines read.
    std::string text(const Line& line) const {
        const std::string_view raw(bytes_.data() + line.begin, line.contentEnd - line.begin);
        return utf8_ || IsValidUtf8(raw) ? std::string(raw) : Cp1252ToUtf8(raw);
    }

    // New text in the file's encoding; in UTF-8 after all when its
    // Windows-1252 bytes would read as UTF-8 (and so as other letters).
    std::string encode(std::string_view utf8Text) const {
        if (utf8_)
            return std::string(utf8Text);
        std::string cp1252 = Utf8ToCp1252(utf8Text);
        return IsValidUtf8(cp1252) ? std::string(utf8Text) : cp1252;
    }

    // The first line ending in the file; CRLF, as Windows writes, when none.
    std::string_view lineEnding() const {
        for (const Line& line : lines_) {
            if (line.end != line.contentEnd)
                return std::string_view(bytes_).substr(line.contentEnd, line.end - line.contentEnd);
        }
        return "\r\n";
    }

    bool endsWithLineEnding() const {
        return lines_.empty() || lines_.back().end != lines_.back().contentEnd;
    }

private:
    void splitLines(std::size_t pos) {
        while (pos < bytes_.size()) {
            const auto stop = bytes_.find_first_of("\r\n", pos);
            if (stop == std::string::npos) {
                lines_.push_back({pos, bytes_.size(), bytes_.size()});
                return;
            }
            const bool crlf =
                bytes_[stop] == '\r' && stop + 1 < bytes_.size() && bytes_[stop + 1] == '\n';
            const std::size_t end = stop + (crlf ? 2 : 1);
            lines_.push_back({pos, stop, end});
            pos = end;
        }
    }

    std::string bytes_;
    bool utf8_ = true;
    std::vector<Line> lines_;
};

// Where a key is, or where it would go: line indexes into the document.
struct KeyLocation {
    std::optional<std::size_t> section; // the first matching section
    std::optional<std::size_t> key;     // the first matching key in it
    std::size_t lastNonBlank = 0;       // of that section, header included
    std::optional<std::string> value;   // the key's value as read
};

KeyLocation FindKey(const IniDocument& doc, std::string_view section, std::string_view key) {
    KeyLocation found;
    const auto& lines = doc.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string text = doc.text(lines[i]);
        const ParsedLine parsed = ParseLine(text);
        if (parsed.kind == ParsedLine::Section) {
            if (found.section)
                break;
            if (EqualsNoCase(parsed.name, section)) {
                found.section = i;
                found.lastNonBlank = i;
            }
            continue;
        }
        if (!found.section)
            continue;
        if (parsed.kind != ParsedLine::Blank)
            found.lastNonBlank = i;
        if (parsed.kind == ParsedLine::Key && EqualsNoCase(parsed.name, key)) {
            found.key = i;
            found.value = ValueOf(parsed.value);
            break;
        }
    }
    return found;
}

// The file's bytes with section/key set to value; every other byte kept.
std::string WithValue(const IniDocument& doc, const KeyLocation& at, const std::string& section,
                      const std::string& key, const std::string& value) {
    std::string result = doc.bytes();
    const std::string_view eol = doc.lineEnding();
    const std::string entry = doc.encode(key + "=" + value);
    if (at.key) {
        const auto& line = doc.lines()[*at.key];
        result.replace(line.begin, line.contentEnd - line.begin, entry);
    } else if (at.section) {
        const auto& line = doc.lines()[at.lastNonBlank];
        std::string insert = line.end == line.contentEnd ? std::string(eol) : std::string();
        insert.append(entry).append(eol);
        result.insert(line.end, insert);
    } else {
        if (!doc.endsWithLineEnding())
            result.append(eol);
        result.append(doc.encode("[" + section + "]")).append(eol).append(entry).append(eol);
    }
    return result;
}

bool IsReadOnly(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

} // namespace

IniFile::IniFile(std::string fileName, FileSinkFactory sinkFactory)
    : fileName_(std::move(fileName)), sinkFactory_(std::move(sinkFactory)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    auto bytes = ReadWholeFile(fileName_);
    if (!bytes)
        return defaultValue;
    const IniDocument doc(AsText(std::move(*bytes)));
    KeyLocation found = FindKey(doc, section, key);
    return found.value ? std::move(*found.value) : defaultValue;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteStrings(const std::string& section, const KeyValues& values) {
    const auto failure = [this](std::string reason) {
        return EUnableToWrite(fileName_, std::move(reason));
    };
    // Root may write anyway; the owner's write bit is the read-only attribute.
    if (IsReadOnly(fileName_))
        throw failure("the file is read-only");
    std::optional<std::string> bytes;
    try {
        bytes = ReadWholeFile(fileName_);
    } catch (const EInOutError& e) {
        throw failure(e.Detail());
    }
    const std::string original = bytes ? std::move(*bytes) : std::string();
    const FileForm form = FormOf(original);
    std::string content = AsText(original);
    // Only a file that reads back as it was is rewritten: broken UTF-16
    // would lose its broken parts.
    if (form != FileForm::Bytes && ToUtf16(content, form) != original)
        throw failure("its UTF-16 text is broken");
    for (const auto& [key, value] : values) {
        const IniDocument doc(std::move(content));
        content = WithValue(doc, FindKey(doc, section, key), section, key, value);
    }
    if (form != FileForm::Bytes)
        content = ToUtf16(content, form);
    try {
        // A settings file that is a link to another is replaced where it
        // lives, and the link stays, when this user or root made the link:
        // the day files' rule.
        const std::unique_ptr<FileSink> sink = sinkFactory_(FollowOwnLinks(fileName_));
        sink->write(content);
        sink->commit();
    } catch (const EInOutError& e) {
        throw failure(e.Detail().empty() ? e.what() : e.Detail());
    } catch (const std::exception& e) {
        throw failure(e.what());
    }
}

} // namespace tivano
