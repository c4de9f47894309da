/*
 * Checks that a four-part version string is shortened to its first two parts for the caption, and
 * that the program reports the version the build expects.
 */
#include "ui/version.h"

#include <gtest/gtest.h>

namespace tivano::ui {
namespace {

TEST(FileVersionCaption, ShowsMajorAndMinorOfAReadableVersion) {
    struct Case {
        const char* version;
        const char* caption;
    };
    // Each part has to fit in 16 bits, so 65535 is accepted while 65536 and 70000 make the whole
    // string unreadable. A real 65535.65535 gets the same caption as an unreadable version.
    const Case cases[] = {
        {"2.3.4.5", "Versão 2.3"},
        {"1.0.0.0", "Versão 1.0"},
        {"65535.65535.0.0", "Versão 65535.65535"},
        {"0.12.65535.7", "Versão 0.12"},
        // Unreadable versions read as all ones.
        {"", "Versão 65535.65535"},
        {"1.2.3", "Versão 65535.65535"},
        {"1.2.3.4.5", "Versão 65535.65535"},
        {"x.y.z.w", "Versão 65535.65535"},
        {"70000.0.0.0", "Versão 65535.65535"},
        {"1.65536.0.0", "Versão 65535.65535"},
        {"1..3.4", "Versão 65535.65535"},
        {"-1.2.3.4", "Versão 65535.65535"},
        {" 1.2.3.4", "Versão 65535.65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileVersionCaption(QString::fromUtf8(c.version)).toStdString(), c.caption)
            << "version \"" << c.version << "\"";
}

TEST(ProgramFileVersion, IsTheBuildsProjectVersion) {
    EXPECT_EQ(ProgramFileVersion().toStdString(), TIVANO_EXPECTED_FILE_VERSION);
}

} // namespace
} // namespace tivano::ui
