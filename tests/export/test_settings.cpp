// The settings' values as the program takes them: a value with a control
// character is refused with its key named, however the file is encoded,
// and nothing cuts it at a NUL on the way.

#include "export/settings.h"
#include "platform/inifile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace tivano {
namespace {

// The settings file's text in each encoding the reader takes: UTF-8,
// Windows-1252 (the "é" as one byte) and UTF-16 little-endian with its
// byte order mark.
std::string Encoded(const std::string& utf8Text, const std::string& encoding) {
    if (encoding == "utf-8")
        return utf8Text;
    if (encoding == "windows-1252") {
        std::string bytes;
        for (std::size_t i = 0; i < utf8Text.size(); ++i) {
            if (utf8Text.compare(i, 2, "\xc3\xa9") == 0) {
                bytes += '\xe9';
                ++i;
            } else {
                bytes += utf8Text[i];
            }
        }
        return bytes;
    }
    std::string bytes = "\xff\xfe"; // ASCII and "é" alone
    for (std::size_t i = 0; i < utf8Text.size(); ++i) {
        char16_t unit = static_cast<unsigned char>(utf8Text[i]);
        if (utf8Text.compare(i, 2, "\xc3\xa9") == 0) {
            unit = 0xE9;
            ++i;
        }
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(Settings, AValueWithAControlCharacterIsNotTaken) {
    struct Case {
        const char* name;
        std::string value;   // FICHEIRO's, in UTF-8
        std::string problem; // empty: taken whole
    };
    const std::string nul(1, '\0');
    const std::string where = "FICHEIRO in ./TivanoMarcacoes.ini holds a control character (";
    const Case cases[] = {
        {"plain", "C:\\ponto\\MARCAÇÕES", ""},
        {"an accent", "export\\caf\xc3\xa9", ""},
        {"NUL", "export\\MAR" + nul + "COES",
         where + "U+0000) at character 11: the value is not used"},
        {"NUL at the end", "export\\MAR" + nul,
         where + "U+0000) at character 11: the value is not used"},
        {"ESC", "\x1b[2Jexport", where + "U+001B) at character 1: the value is not used"},
        {"tab inside", "export\\a\tb", where + "U+0009) at character 9: the value is not used"},
        {"DEL", "caf\xc3\xa9\x7f", where + "U+007F) at character 5: the value is not used"},
    };
    for (const char* encoding : {"utf-8", "windows-1252", "utf-16le"}) {
        for (const Case& c : cases) {
            const bool utf8Only = std::string(c.name) == "plain"; // "ÇÕ"
            if (utf8Only && std::string(encoding) != "utf-8")
                continue;
            SCOPED_TRACE(std::string(encoding) + ": " + c.name);
            test::TempDir dir;
            const std::string path = dir.file("TivanoMarcacoes.ini");
            test::WriteFileBytes(path, Encoded("[OPCOES]\r\nINICIO=07:30\r\nFICHEIRO=" + c.value +
                                                   "\r\nDATA=01/12/2026\r\n",
                                               encoding));
            const IniFile file(path);
            EXPECT_EQ(file.ReadString(kSettingsSection, "FICHEIRO", ""), c.value)
                << "the reader gives the value whole";
            EXPECT_EQ(UnusableSetting(file).value_or(""), c.problem);
            if (c.problem.empty()) {
                EXPECT_EQ(ReadSetting(file, kFicheiro), c.value);
                continue;
            }
            try {
                ReadSetting(file, kFicheiro);
                ADD_FAILURE() << "taken";
            } catch (const EUnusableSetting& e) {
                EXPECT_EQ(e.what(), c.problem);
            }
            EXPECT_EQ(ReadSetting(file, kInicio), "07:30") << "the other keys are still read";
        }
    }
}

// A C1 control reaches the value from Windows-1252's undefined bytes too.
TEST(Settings, AC1ControlIsNotTakenInEitherEncoding) {
    for (const std::string& bytes : {std::string("[OPCOES]\r\nREVER=1\xc2\x81\r\n"),
                                     std::string("[OPCOES]\r\nREVER=1\x81\xe9\r\n")}) {
        test::TempDir dir;
        const std::string path = dir.file("TivanoMarcacoes.ini");
        test::WriteFileBytes(path, bytes);
        EXPECT_EQ(UnusableSetting(IniFile(path)).value_or(""),
                  "REVER in ./TivanoMarcacoes.ini holds a control character (U+0081) at "
                  "character 2: the value is not used");
    }
}

} // namespace
} // namespace tivano
