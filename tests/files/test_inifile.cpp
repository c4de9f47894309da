#include "platform/inifile.h"

#include "platform/ioerror.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A settings file as Notepad on a Portuguese Windows saves it: Windows-1252,
// CRLF, comments, blank lines, names in any case, quotes, a repeated section.
const std::string kWindowsFile = "; Tivano Marca\xE7\xF5"
                                 "es\r\n"
                                 "[Geral]\r\n"
                                 "Nome = \"Jos\xE9 Concei\xE7\xE3o\" \r\n"
                                 "\r\n"
                                 "  [ opcoes ]\r\n"
                                 "  Pasta=\t C:\\Marca\xE7\xF5"
                                 "es\\  \r\n"
                                 ";DATA=01/01/2000\r\n"
                                 "data = 13/12/2026\r\n"
                                 "DATA=second\r\n"
                                 "Vazio=\r\n"
                                 "Aspas='x'\r\n"
                                 "Mistas=\"x'\r\n"
                                 "\r\n"
                                 "\r\n"
                                 "[Outra]\r\n"
                                 "Data=99\r\n"
                                 "[OPCOES]\r\n"
                                 "Extra=later\r\n";

// UTF-8 with a BOM, LF endings, no ending on the last line.
const std::string kUtf8File = "\xEF\xBB\xBF[Configura\u00E7\u00E3o]\n"
                              "Pasta=/srv/marca\u00E7\u00F5es\n"
                              "\n"
                              "[B]\n"
                              "x=y";

// The text as Notepad's "Unicode" (little endian) or "Unicode big endian".
std::string Utf16File(std::u16string_view text, bool bigEndian) {
    // The byte order mark goes first, FE FF or FF FE. Expected files are built here as well, so a
    // write that dropped or swapped the mark fails the comparison.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Shifting gives the same bytes on any host. The loop takes code units, not characters:
        // U+00E9 becomes E9 00 in little endian, a surrogate pair goes out as two units, and a
        // lone surrogate passes through unchanged, which the test of broken files needs.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Builds an expected file by changing the first occurrence of `from` only. If `from` is not there
// the test fails and the text comes back as it was.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // EXPECT_NE does not leave the function, and replace at npos would throw std::out_of_range, so
    // the position is tested again.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// One lookup. The file is held by pointer because many cases share one constant, which outlives
// the table. An expected "default" means that the key must not be found.
struct ReadCase {
    const std::string* file;
    std::string section;
    std::string key;
    std::string expected;
};

TEST(IniFileRead, FollowsTheProfileRules) {
    // The first case passes over the commented ;DATA line, matches "data = 13/12/2026" below the
    // header "  [ opcoes ]" in spite of case and blanks, and stops before DATA=second. Extra
    // stands only in the later [OPCOES], which is not searched, so it gives the default. Case is
    // ignored outside ASCII too, as the accented section name of the UTF-8 file shows.
    const std::vector<ReadCase> cases = {
        {&kWindowsFile, "OPCOES", "DATA", "13/12/2026"},                   // first key wins
        {&kWindowsFile, "geral", "NOME", "Jos\u00E9 Concei\u00E7\u00E3o"}, // quotes, cp1252
        {&kWindowsFile, "Opcoes", "pasta", "C:\\Marca\u00E7\u00F5es\\"},   // blanks and tab
        {&kWindowsFile, "opcoes", "Vazio", ""},                            // empty, not default
        {&kWindowsFile, "opcoes", "Aspas", "x"},
        {&kWindowsFile, "opcoes", "Mistas", "\"x'"},   // quotes must match
        {&kWindowsFile, "OPCOES", "Extra", "default"}, // first section wins
        {&kWindowsFile, "OPCOES", "Falta", "default"},
        {&kWindowsFile, "opcoes", ";DATA", "default"}, // a comment
        {&kWindowsFile, "Outra", "DATA", "99"},
        {&kWindowsFile, "Nada", "DATA", "default"},
        {&kUtf8File, "CONFIGURA\u00C7\u00C3O", "PASTA", "/srv/marca\u00E7\u00F5es"},
        {&kUtf8File, "b", "X", "y"},
    };
    TempDir dir;
    for (const auto& [file, section, key, expected] : cases) {
        SCOPED_TRACE(section + "/" + key);
        const std::string name = dir.file("settings.ini");
        WriteFileBytes(name, *file);
        // The default differs from the empty string so that an empty value, as for Vazio, can be
        // told from a missing key.
        EXPECT_EQ(IniFile(name).ReadString(section, key, "default"), expected);
    }
}

TEST(IniFileRead, AnyLineEnding) {
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        // Both sections hold the key k with different values, so an ending that is not recognised
        // shows: the lines would run together and B could not give 2.
        WriteFileBytes(name, "[A]" + eol + "k=1" + eol + "[B]" + eol + "k=2" + eol);
        EXPECT_EQ(IniFile(name).ReadString("A", "k", ""), "1");
        EXPECT_EQ(IniFile(name).ReadString("B", "k", ""), "2");
    }
}

TEST(IniFileRead, MissingFileGivesTheDefault) {
    TempDir dir;
    EXPECT_EQ(IniFile(dir.file("none.ini")).ReadString("OPCOES", "DATA", "d"), "d");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(dir.file("none.ini")));
}

// A settings file that is there and cannot be read is no file without keys:
// read as one, its DATA would send an export back to the earliest punch. It
// is named, never waited on, and never written over.
TEST(IniFileUnreadable, IsNamedAndNeitherReadNorWritten) {
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    // `make` puts the thing at the file's name and `reason` is the text expected after the path.
    // The oversized file is ten bytes over the limit: the ten bytes of the header line and its
    // CRLF, then kLargestFile semicolons.
    const struct Case {
        std::string what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a FIFO", [&] { test::MakeSpecialFile(name, test::SpecialFile::Fifo); },
         "a FIFO, not a regular file"},
        {"a socket", [&] { test::MakeSpecialFile(name, test::SpecialFile::Socket); },
         "a socket, not a regular file"},
        {"a folder", [&] { test::MakeSpecialFile(name, test::SpecialFile::Folder); },
         "a folder, not a regular file"},
        {"larger than any settings file",
         [&] { WriteFileBytes(name, "[OPCOES]\r\n" + std::string(IniFile::kLargestFile, ';')); },
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Opening a FIFO for reading normally blocks until a writer opens it, so the watchdog has
        // to stand before the first read. It covers the read and the write below.
        const test::FifoWatchdog watchdog(name);
        try {
            IniFile(name).ReadString("OPCOES", "DATA", "d");
            ADD_FAILURE() << "read";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Detail(), name + ": " + c.reason);
        }
        // The write reports the same cause as the read, but in reason(); its what() says only
        // which file could not be written.
        try {
            IniFile(name).WriteString("OPCOES", "DATA", "14/12/2026");
            ADD_FAILURE() << "written";
        } catch (const EUnableToWrite& e) {
            EXPECT_EQ(e.what(), "Unable to write to " + name);
            EXPECT_EQ(e.reason(), name + ": " + c.reason);
        }
        EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        // The refused write must not leave a second file, such as a half-made replacement, in the
        // folder.
        EXPECT_EQ(test::SortedNames(dir.path()), std::vector<std::string>{"settings.ini"});
        // remove_all also takes the folder case, and frees the name for the next `make`.
        fs::remove_all(name);
    }
}

// The limit counts characters, not bytes: 2047 times U+00E9 is 4094 bytes in UTF-8 and must come
// back whole.
TEST(IniFileRead, ValuesAreCutAt2047Characters) {
    std::string e2047, e2048;
    for (int i = 0; i < 2047; ++i)
        e2047 += "\u00E9";
    e2048 = e2047 + "\u00E9";
    // The quotes come off before the cut. The quoted case has 2050 characters, 2048 without its
    // quotes, and 2047 after the cut; cutting first would lose the closing quote and leave the
    // opening one in the value. In the last case the euro sign is character 2048, so all three of
    // its bytes go.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {e2047, e2047},
        {e2048, e2047},
        {"\"" + e2048 + "\"", e2047},
        {std::string(3000, '\xE9'), e2047}, // Windows-1252: one byte each
        {std::string(2047, 'a') + "\u20AC", std::string(2047, 'a')},
    };
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    for (const auto& [value, expected] : cases) {
        WriteFileBytes(name, "[S]\r\nk=" + value + "\r\n");
        EXPECT_EQ(IniFile(name).ReadString("S", "k", ""), expected);
    }
}

TEST(IniFileRead, EveryReadSeesTheFileAsItIsNow) {
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    // The object is made before the file exists and is used for both reads, so neither the
    // constructor nor the first read may keep contents for later.
    const IniFile ini(name);
    WriteFileBytes(name, "[OPCOES]\r\nDATA=1\r\n");
    EXPECT_EQ(ini.ReadString("OPCOES", "DATA", ""), "1");
    WriteFileBytes(name, "[OPCOES]\r\nDATA=2\r\n");
    EXPECT_EQ(ini.ReadString("OPCOES", "DATA", ""), "2");
}

// One write. `expected` is the whole file afterwards, byte for byte, and `readBack` is what a read
// then returns, which differs from `value` when the file's encoding lacks a character.
struct WriteCase {
    const char* what;
    std::string original;
    std::string section, key, value;
    std::string expected;
    std::string readBack;
};

TEST(IniFileWrite, ChangesOnlyTheKeyLine) {
    // A replaced line is rebuilt as key=value in the caller's spelling, without the old blanks or
    // quotes: "data = 13/12/2026" becomes "DATA=14/12/2026". A last line without an ending gets
    // one before anything is added, so "x=y" is followed by "\n" and then "z=1\n". New lines take
    // the file's own ending, or CRLF where the file has none yet. In Windows-1252 the euro sign is
    // stored as 80, while U+65E5 has no byte there and becomes a question mark.
    const std::vector<WriteCase> cases = {
        {"replace the first key of the first section", kWindowsFile, "OPCOES", "DATA", "14/12/2026",
         Replaced(kWindowsFile, "data = 13/12/2026", "DATA=14/12/2026"), "14/12/2026"},
        {"insert before the blank lines ending the section", kWindowsFile, "OPCOES", "Novo",
         "S\u00E9", Replaced(kWindowsFile, "Mistas=\"x'\r\n", "Mistas=\"x'\r\nNovo=S\xE9\r\n"),
         "S\u00E9"},
        {"append a section in Windows-1252", kWindowsFile, "Relat\u00F3rio", "Moeda",
         "\u20AC \u65E5", kWindowsFile + "[Relat\xF3rio]\r\nMoeda=\x80 ?\r\n", "\u20AC ?"},
        {"replace in UTF-8, BOM kept", kUtf8File, "configura\u00C7\u00C3o", "Pasta", "\u20AC",
         Replaced(kUtf8File, "Pasta=/srv/marca\u00E7\u00F5es\n", "Pasta=\u20AC\n"), "\u20AC"},
        {"insert in UTF-8 before the blank line", kUtf8File, "Configura\u00E7\u00E3o", "Nova",
         "\u00E7", Replaced(kUtf8File, "es\n\n", "es\nNova=\u00E7\n\n"), "\u00E7"},
        {"insert after a last line without ending", kUtf8File, "B", "z", "1", kUtf8File + "\nz=1\n",
         "1"},
        {"append a section after a last line without ending", kUtf8File, "Novo", "k", "v",
         kUtf8File + "\n[Novo]\nk=v\n", "v"},
        {"lone CR endings", "[A]\rk=1\r", "a", "j", "2", "[A]\rk=1\rj=2\r", "2"},
        {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n", "v"},
        {"BOM only", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "v"},
        {"section header last, no ending", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n", "v"},
        {"quoted value replaced", "[S]\r\nk = 'old'\r\n", "S", "K", "new", "[S]\r\nK=new\r\n",
         "new"},
    };
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(name, c.original);
        IniFile ini(name);
        ini.WriteString(c.section, c.key, c.value);
        // The bytes are compared before the value is read back, since a read alone would not
        // notice damage to other lines.
        EXPECT_EQ(ReadFileBytes(name), c.expected);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "default"), c.readBack);
    }
    // All cases write in the same folder, so a temporary file left by one of them would be counted
    // here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// "Ã§" saved in Windows-1252 is C3 A7, which is also "ç" in UTF-8: that line
// reads as UTF-8 whatever the rest of the file holds, so a write that takes
// the file's only other Windows-1252 bytes away leaves its value alone, and
// a value written into a Windows-1252 file reads back as written.
TEST(IniFileWrite, OtherLinesReadAlikeBeforeAndAfter) {
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    // 84 and E9 are not valid UTF-8 as they stand here, so those lines read as Windows-1252, where
    // 84 is U+201E.
    WriteFileBytes(name, "[OPCOES]\r\nINICIO=\xC3\xA7\r\nDATA=\x84\r\nFICHEIRO=\xE9\r\n");
    IniFile ini(name);
    EXPECT_EQ(ini.ReadString("OPCOES", "INICIO", ""), "\u00E7");
    EXPECT_EQ(ini.ReadString("OPCOES", "DATA", ""), "\u201E");
    // After these two writes no byte is left that needs Windows-1252. If the encoding were chosen
    // for the whole file, INICIO could change its meaning at this point.
    ini.WriteString("OPCOES", "FICHEIRO", "x");
    ini.WriteString("OPCOES", "DATA", "15/12/2026");
    EXPECT_EQ(ReadFileBytes(name),
              "[OPCOES]\r\nINICIO=\xC3\xA7\r\nDATA=15/12/2026\r\nFICHEIRO=x\r\n");
    EXPECT_EQ(ini.ReadString("OPCOES", "INICIO", ""), "\u00E7");

    WriteFileBytes(name, "[OPCOES]\r\nFICHEIRO=\xE9\r\n");
    // Stored as plain Windows-1252 this value would be C3 A7, which the reads above show comes
    // back as U+00E7. The write has to avoid that and still keep the E9 line readable.
    ini.WriteString("OPCOES", "DATA", "\u00C3\u00A7");
    EXPECT_EQ(ini.ReadString("OPCOES", "DATA", ""), "\u00C3\u00A7");
    EXPECT_EQ(ini.ReadString("OPCOES", "FICHEIRO", ""), "\u00E9");
}

// DATA and the record of how it was written change together: one
// replacement of the file, each key in place or added to its section, the
// file's own encoding and line endings kept.
TEST(IniFileWrite, SeveralKeysInOneReplacement) {
    struct Case {
        const char* what;
        std::string original;
        std::string expected;
    } cases[] = {
        {"one replaced, one added", "[OPCOES]\r\nDATA=13/12/2026\r\nFICHEIRO=\xE9\r\n\r\n[B]\r\n",
         "[OPCOES]\r\nDATA=14/12/2026\r\nFICHEIRO=\xE9\r\nDATAREGISTO=2026-12-14\r\n\r\n[B]\r\n"},
        {"both replaced", "[OPCOES]\nDATAREGISTO=x\nDATA=1\n",
         "[OPCOES]\nDATAREGISTO=2026-12-14\nDATA=14/12/2026\n"},
        {"no file", "", "[OPCOES]\r\nDATA=14/12/2026\r\nDATAREGISTO=2026-12-14\r\n"},
        {"UTF-16", Utf16File(u"[OPCOES]\r\nDATA=13/12/2026\r\n", false),
         Utf16File(u"[OPCOES]\r\nDATA=14/12/2026\r\nDATAREGISTO=2026-12-14\r\n", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.file("settings.ini");
        // An empty original stands for a file that does not exist, not for an empty one.
        if (!c.original.empty())
            WriteFileBytes(name, c.original);
        int replacements = 0;
        // The factory runs once for each replacement begun, so counting its calls shows whether
        // both keys went into the same one. The real sink is still returned, so the file does
        // change.
        IniFile ini(name, [&replacements](const std::string& path) {
            ++replacements;
            return CreateAtomicFile(path);
        });
        // Keys already there keep their place, even when the file has them in the other order. A
        // missing key goes to the end of its section, ahead of the blank line: in the first case
        // after FICHEIRO, whose E9 byte must stay as it is.
        ini.WriteStrings("OPCOES", {{"DATA", "14/12/2026"}, {"DATAREGISTO", "2026-12-14"}});
        EXPECT_EQ(replacements, 1);
        EXPECT_EQ(ReadFileBytes(name), c.expected);
    }
}

TEST(IniFileWrite, NewFileIsWrittenAsWindowsWouldWriteIt) {
    TempDir dir;
    const std::string name = dir.file("TivanoMarcacoes.ini");
    IniFile(name).WriteString("OPCOES", "DATA", "14/12/2026");
    EXPECT_EQ(ReadFileBytes(name), "[OPCOES]\r\nDATA=14/12/2026\r\n");
}

// A settings file saved as UTF-16 is read as text and written back as
// UTF-16, in its own byte order, every other line kept.
TEST(IniFileUtf16, ReadAndWrittenInItsOwnForm) {
    // U+1F552 lies beyond 16 bits and takes the surrogate pair D83D DD52, so the comment line
    // shows that pairs survive the way to text and back in both byte orders.
    const std::u16string text =
        u"; Marca\u00E7\u00F5es \U0001F552\r\n[opcoes]\r\nINICIO = 07:30\r\n"
        u"FICHEIRO=C:\\sa\u00EDda\\M\r\nDATA=13/12/2026\r\n[B]\r\nx=y\r\n";
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        TempDir dir;
        const std::string name = dir.file("settings.ini");
        WriteFileBytes(name, Utf16File(text, bigEndian));
        IniFile ini(name);
        EXPECT_EQ(ini.ReadString("OPCOES", "INICIO", ""), "07:30");
        EXPECT_EQ(ini.ReadString("OPCOES", "FICHEIRO", ""), "C:\\sa\u00EDda\\M");
        ini.WriteString("OPCOES", "DATA", "14/12/2026");
        ini.WriteString("B", "novo", "\u00E9");
        std::u16string expected = text;
        // Ten units is the length of 13/12/2026; the search string is only its beginning.
        expected.replace(expected.find(u"13/12"), 10, u"14/12/2026");
        expected += u"novo=\u00E9\r\n";
        EXPECT_EQ(ReadFileBytes(name), Utf16File(expected, bigEndian));
        EXPECT_EQ(ini.ReadString("OPCOES", "DATA", ""), "14/12/2026");
    }
}

// UTF-16 that does not read back as it was (an odd last byte, a lone
// surrogate) is read as far as it goes, but not rewritten: the write would
// lose what cannot be read.
TEST(IniFileUtf16, BrokenFileIsNotRewritten) {
    const std::string good = Utf16File(u"[OPCOES]\r\nINICIO=07:30\r\nDATA=13/12/2026\r\n", false);
    // The first file has an odd last byte. The second adds a high surrogate followed by a
    // semicolon instead of its low half; substr(2) drops the second byte order mark, which would
    // otherwise land in the middle of the file.
    const std::vector<std::string> broken = {
        good + "x",
        good + Utf16File(u"\xD800;\r\n", false).substr(2),
    };
    for (const std::string& bytes : broken) {
        TempDir dir;
        const std::string name = dir.file("settings.ini");
        WriteFileBytes(name, bytes);
        IniFile ini(name);
        EXPECT_EQ(ini.ReadString("OPCOES", "INICIO", ""), "07:30");
        EXPECT_THROW(ini.WriteString("OPCOES", "DATA", "14/12/2026"), std::runtime_error);
        EXPECT_EQ(ReadFileBytes(name), bytes);
    }
}

// Whatever the file holds, the lines that make sense are read and a write
// changes only the key's line: binary junk, a file cut short (in the middle
// of a line, of a character), a huge one.
TEST(IniFileDamaged, ReadsWhatMakesSenseAndKeepsTheRest) {
    std::string junk;
    // 7919 is odd, so every run of 256 steps yields each byte value once. The junk thus holds NUL,
    // CR, LF and brackets as well, sixteen times each.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    // The 1024 bytes held back leave room for the line ending and the 41 bytes of settings, so the
    // file stays within the limit and is not refused for its size.
    const std::string huge(IniFile::kLargestFile - 1024, 'x');
    struct Case {
        const char* what;
        std::string before; // ahead of the settings
        std::string after;  // behind them
        std::string inicio; // as read
    } cases[] = {
        {"binary junk and NUL bytes", junk + "\r\n", std::string("\0\0[x\0", 6), "07:30"},
        {"cut in the middle of a line", "", "FICHEIRO=C:\\sa", "07:30"},
        {"cut in the middle of a character", "", "FICHEIRO=sa\xC3", "07:30"},
        {"a huge line ahead", huge + "\r\n", "", "07:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.file("settings.ini");
        const std::string settings = "[OPCOES]\r\nINICIO=07:30\r\nDATA=13/12/2026\r\n";
        WriteFileBytes(name, c.before + settings + c.after);
        IniFile ini(name);
        EXPECT_EQ(ini.ReadString("OPCOES", "INICIO", "none"), c.inicio);
        ini.WriteString("OPCOES", "DATA", "14/12/2026");
        // `before` and `after` must come back exactly, even where `after` has no line ending or
        // stops inside a character.
        EXPECT_EQ(ReadFileBytes(name), c.before + Replaced(settings, "13/12", "14/12") + c.after);
    }
}

// Passes the bytes to the real file until told to fail.
class FailingSink final : public FileSink {
public:
    // Takes ownership of the real sink. `failAfter` is the number of bytes let through in total,
    // over all writes.
    FailingSink(std::unique_ptr<FileSink> real, std::size_t failAfter, bool failCommit)
        : real_(std::move(real)), remaining_(failAfter), failCommit_(failCommit) {}

    void write(std::string_view bytes) override {
        // The part that still fits is written before the throw, so the real sink holds a cut-off
        // file at the moment of failure, as on a full disk.
        if (bytes.size() > remaining_) {
            real_->write(bytes.substr(0, remaining_));
            throw EInOutError(112);
        }
        real_->write(bytes);
        remaining_ -= bytes.size();
    }
    void commit() override {
        // All bytes have reached the real sink by now, but its commit is not called.
        if (failCommit_)
            throw EInOutError(5);
        real_->commit();
    }

private:
    std::unique_ptr<FileSink> real_;
    std::size_t remaining_;
    bool failCommit_;
};

TEST(IniFileWrite, AnyFailureLeavesTheFileAsItWas) {
    const std::string original = "[OPCOES]\r\nDATA=13/12/2026\r\n";
    // The three cases fail at creation, in mid-write and at the commit. The new contents are 27
    // bytes, so a limit of 10 breaks off just after the header line, while SIZE_MAX is out of
    // reach and leaves only the commit to fail.
    const std::vector<std::pair<const char*, FileSinkFactory>> cases = {
        {"the folder refuses the file",
         [](const std::string&) -> std::unique_ptr<FileSink> { throw EInOutError(5); }},
        {"the disk fills up",
         [](const std::string& path) {
             return std::make_unique<FailingSink>(CreateAtomicFile(path), 10, false);
         }},
        {"the commit fails",
         [](const std::string& path) {
             return std::make_unique<FailingSink>(CreateAtomicFile(path), SIZE_MAX, true);
         }},
    };
    for (const auto& [what, factory] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string name = dir.file("settings.ini");
        WriteFileBytes(name, original);
        IniFile ini(name, factory);
        try {
            ini.WriteString("OPCOES", "DATA", "14/12/2026");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Whichever step failed, the caller gets the same message with the file's name instead
            // of the sink's own error.
            EXPECT_EQ(e.what(), "Unable to write to " + name);
        }
        EXPECT_EQ(ReadFileBytes(name), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(IniFileWrite, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    const std::string name = dir.file("settings.ini");
    const std::string original = "[OPCOES]\r\nDATA=13/12/2026\r\n";
    WriteFileBytes(name, original);
    // Renaming a new file over an old one needs write permission on the folder, not on the file,
    // so the read-only mode has to be respected by the write itself.
    fs::permissions(name, fs::perms(0444));
    try {
        IniFile(name).WriteString("OPCOES", "DATA", "14/12/2026");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + name);
    }
    EXPECT_EQ(ReadFileBytes(name), original);
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0444));
}

TEST(IniFileWrite, MissingFolderFails) {
    TempDir dir;
    const std::string name = dir.file("missing/settings.ini");
    try {
        IniFile(name).WriteString("OPCOES", "DATA", "14/12/2026");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "Unable to write to " + name);
    }
    // The write must not create the missing folder either.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

} // namespace
} // namespace tivano

namespace tivano {
namespace {

// The day files' rule: a link made by this user or root is followed, to read
// and to write; another user's link is refused, and the file behind it kept.
TEST(IniFileLink, AnotherUsersLinkIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    test::TempDir dir, elsewhere;
    const std::string real = elsewhere.file("settings.ini");
    const std::string link = dir.file("settings.ini");
    const std::string original = "[OPCOES]\r\nDATA=13/12/2026\r\n";
    test::WriteFileBytes(real, original);
    fs::create_symlink(real, link);

    // lchown changes the owner of the link itself, where chown would follow it to the file.
    // Without the new owner the checks below would mean nothing, hence ASSERT.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const std::string refused = link + ": a symbolic link made by another user";
    try {
        IniFile(link).ReadString("OPCOES", "DATA", "");
        ADD_FAILURE() << "read through the link";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Detail(), refused);
    }
    try {
        IniFile(link).WriteString("OPCOES", "DATA", "14/12/2026");
        ADD_FAILURE() << "written through the link";
    } catch (const EUnableToWrite& e) {
        EXPECT_EQ(e.reason(), refused);
    }
    EXPECT_EQ(test::ReadFileBytes(real), original);

    // The link now belongs to root, who is also the user running the test, and the same calls must
    // succeed.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    EXPECT_EQ(IniFile(link).ReadString("OPCOES", "DATA", ""), "13/12/2026");
    IniFile(link).WriteString("OPCOES", "DATA", "14/12/2026");
    // A replacement put at the link's own path would turn it into a regular file and leave the
    // real one unchanged.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::ReadFileBytes(real), "[OPCOES]\r\nDATA=14/12/2026\r\n");
}

TEST(IniFileWrite, LinkedFileIsWrittenWhereItLivesAndTheLinkStays) {
    test::TempDir dir;
    // The real file lives in another folder than the link, so a replacement made beside the link
    // would be noticed.
    fs::create_directory(dir.path() / "etc");
    const std::string real = dir.file("etc/settings.ini");
    const std::string link = dir.file("settings.ini");
    test::WriteFileBytes(real, "[OPCOES]\r\nDATA=13/12/2026\r\n");
    fs::create_symlink(real, link);

    IniFile(link).WriteString("OPCOES", "DATA", "14/12/2026");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::ReadFileBytes(real), "[OPCOES]\r\nDATA=14/12/2026\r\n");
}

} // namespace
} // namespace tivano
