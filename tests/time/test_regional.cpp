/*
 * Checks how FormatSettings are derived from a locale's date, time and number formats, and how the
 * current settings returned by Regional are loaded, replaced and put back. FromLocale takes a
 * locale by name and gives the defaults when it is not there; FromEnvironment picks the locale
 * from the variables and reports one that is not installed. One test compiles its own locale to
 * reach formats the installed ones lack. Environment variables and the current settings are shared
 * by all tests, so each change is held by a scoped object that undoes it.
 */
#include "platform/regional.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tivano {
namespace {

// Compares field by field with EXPECT, so one run reports every field that differs. The
// unavailableLocale message is not compared.
void ExpectSameSettings(const FormatSettings& actual, const FormatSettings& expected) {
    EXPECT_EQ(actual.shortDateFormat, expected.shortDateFormat);
    EXPECT_EQ(actual.dateSeparator, expected.dateSeparator);
    EXPECT_EQ(actual.timeSeparator, expected.timeSeparator);
    EXPECT_EQ(actual.decimalSeparator, expected.decimalSeparator);
    EXPECT_EQ(actual.timeAMString, expected.timeAMString);
    EXPECT_EQ(actual.timePMString, expected.timePMString);
    EXPECT_EQ(actual.hourLeadingZero, expected.hourLeadingZero);
    EXPECT_EQ(actual.twelveHour, expected.twelveHour);
    EXPECT_EQ(actual.ampmBeforeTime, expected.ampmBeforeTime);
}

// Fills in what the three installed locales below have in common: slashes in the date, colons in
// the time, a padded hour and no marker before the time.
FormatSettings Settings(std::string shortDate, char decimal, std::string am, std::string pm,
                        bool twelveHour) {
    FormatSettings fs;
    fs.shortDateFormat = std::move(shortDate);
    fs.dateSeparator = '/';
    fs.timeSeparator = ':';
    fs.decimalSeparator = decimal;
    fs.timeAMString = std::move(am);
    fs.timePMString = std::move(pm);
    fs.hourLeadingZero = true;
    fs.twelveHour = twelveHour;
    fs.ampmBeforeTime = false;
    return fs;
}

struct LocaleCase {
    const char* name;
    FormatSettings expected;
};

// The 12-hour flag follows the time format, not the presence of AM and PM words: C.UTF-8 has both
// words but %H, so it stays at 24 hours.
TEST(RegionalTest, InstalledLocalesGiveTheirFormats) {
    const LocaleCase cases[] = {
        // %m/%d/%y and %H:%M:%S.
        {"C.UTF-8", Settings("mm/dd/yy", '.', "AM", "PM", false)},
        // %d/%m/%Y and %T, decimal comma, no AM/PM words.
        {"pt_PT.UTF-8", Settings("dd/mm/yyyy", ',', "", "", false)},
        // %m/%d/%Y and %r, which is %I:%M:%S %p.
        {"en_US.UTF-8", Settings("mm/dd/yyyy", '.', "AM", "PM", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameSettings(test::LocaleFormats(c.name), c.expected);
    }
}

TEST(RegionalTest, ALocaleThatDoesNotExistGivesTheDefaults) {
    const FormatSettings fs = FormatSettings::FromLocale("xx_NOWHERE.UTF-8");
    ExpectSameSettings(fs, FormatSettings{});
    // The comparison above only shows that the result equals a default-constructed object; these
    // lines pin the defaults themselves. "m/d/yy" also tells them from the C locale, which gives
    // "mm/dd/yy".
    EXPECT_EQ(fs.shortDateFormat, "m/d/yy");
    EXPECT_EQ(fs.dateSeparator, '/');
    EXPECT_EQ(fs.timeSeparator, ':');
    EXPECT_EQ(fs.decimalSeparator, '.');
    EXPECT_EQ(fs.timeAMString, "AM");
    EXPECT_EQ(fs.timePMString, "PM");
    EXPECT_TRUE(fs.hourLeadingZero);
    EXPECT_FALSE(fs.twelveHour);
}

using test::ScopedEnv;

// The locale the environment names for dates, times or numbers, found as
// setlocale finds it (LC_ALL, the category's own variable, LANG), must be
// installed; C, POSIX or no variable at all is the C locale, always there.
TEST(RegionalTest, ALocaleTheEnvironmentNamesButIsNotInstalledIsTold) {
    // A null pointer leaves the variable unset. In the fourth case LC_TIME names an installed
    // locale, but LC_NUMERIC is unset and falls through to LANG, so the numbers still lack their
    // locale and LANG is the variable reported.
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lcNumeric;
        const char* lang;
        std::string missing; // "<locale> (<variable>)", or nothing
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "C", ""},
        {"POSIX", nullptr, nullptr, nullptr, ""},
        {nullptr, "C.UTF-8", nullptr, "xx_YY.UTF-8", "xx_YY.UTF-8 (LANG)"},
        {nullptr, "pt_PT.UTF-8", "C", "en_US.UTF-8", ""},
        {nullptr, "xx_YY.UTF-8", nullptr, "pt_PT.UTF-8", "xx_YY.UTF-8 (LC_TIME)"},
        {nullptr, "pt_PT.UTF-8", "xx_YY.UTF-8", nullptr, "xx_YY.UTF-8 (LC_NUMERIC)"},
        {nullptr, nullptr, nullptr, "xx_YY.UTF-8", "xx_YY.UTF-8 (LANG)"},
        {"xx_YY.UTF-8", "pt_PT.UTF-8", "pt_PT.UTF-8", "pt_PT.UTF-8", "xx_YY.UTF-8 (LC_ALL)"},
        {"pt_PT.UTF-8", "xx_YY.UTF-8", "xx_YY.UTF-8", "xx_YY.UTF-8", ""},
        // An empty variable counts as unset.
        {"", "", "", "xx_YY.UTF-8", "xx_YY.UTF-8 (LANG)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // All four variables are set or cleared for each case, so nothing from the machine's own
        // environment leaks in. The objects end with the iteration, before the next case begins.
        ScopedEnv lcAll("LC_ALL", c.lcAll), lcTime("LC_TIME", c.lcTime),
            lcNumeric("LC_NUMERIC", c.lcNumeric), lang("LANG", c.lang),
            lcMessages("LC_MESSAGES", "xx_YY.UTF-8"); // not a category of the formats
        const FormatSettings fs = FormatSettings::FromEnvironment();
        if (c.missing.empty()) {
            EXPECT_EQ(fs.unavailableLocale, "");
            continue;
        }
        EXPECT_TRUE(
            fs.unavailableLocale.starts_with("The locale " + c.missing + " is not installed"))
            << fs.unavailableLocale;
        // The message must also name both commands that can install a locale.
        EXPECT_NE(fs.unavailableLocale.find("dpkg-reconfigure locales"), std::string::npos);
        EXPECT_NE(fs.unavailableLocale.find("locale-gen"), std::string::npos);
    }
}

TEST(RegionalTest, LoadingFromTheEnvironmentLeavesTheProcessLocaleAlone) {
    // Loading replaces the current settings, so this scope is what gives the other tests theirs
    // back.
    ScopedRegional keep(FormatSettings{});
    // A null locale only queries. The answer is copied into a string because later setlocale calls
    // may overwrite the storage it points to.
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);
    ScopedEnv lcAll("LC_ALL", "pt_PT.UTF-8");
    LoadRegionalFromEnvironment();
    EXPECT_EQ(Regional().shortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(Regional().decimalSeparator, ',');
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

// LC_NUMERIC and LC_TIME of a locale made for the test: a dotted date with
// an unpadded day, and a 12-hour time with the marker first and dots between
// an unpadded hour and the minutes.
constexpr const char* kDottedLocaleSource = R"(LC_NUMERIC
decimal_point ","
thousands_sep "."
grouping 3
END LC_NUMERIC
LC_TIME
abday "Sun";"Mon";"Tue";"Wed";"Thu";"Fri";"Sat"
day "Sunday";"Monday";"Tuesday";"Wednesday";"Thursday";"Friday";"Saturday"
abmon "Jan";"Feb";"Mar";"Apr";"May";"Jun";"Jul";"Aug";"Sep";"Oct";"Nov";"Dec"
mon "January";"February";"March";"April";"May";"June";"July";"August";"September";"October";"November";"December"
am_pm "a.m.";"p.m."
d_t_fmt "%a %d %b %Y %r"
d_fmt "%e.%m.%Y"
t_fmt "%r"
t_fmt_ampm "%p %l.%M.%S"
END LC_TIME
)";

// The source maps to the expected settings piece by piece: %e gives "d", %m "mm" and %Y "yyyy". %r
// leads to t_fmt_ampm, "%p %l.%M.%S", which yields the marker in front, the unpadded 12-hour clock
// and the dot as time separator.
TEST(RegionalTest, FormatsOfALocaleBuiltForTheTest) {
    // Declared before locpath, so the directory object outlives the variable that points into it.
    test::TempDir dir;
    test::WriteFileBytes(dir.file("dotted.src"), kDottedLocaleSource);
    const std::string command = "localedef -c -i '" + dir.file("dotted.src") + "' -f UTF-8 '" +
                                dir.file("xx_DOTTED.UTF-8") + "' >/dev/null 2>&1";
    // localedef warns about the categories left out; the locale is written all the same.
    (void)std::system(command.c_str());
    // The written file decides, not the exit status, since warnings alone can make localedef
    // report failure.
    if (!std::filesystem::exists(dir.file("xx_DOTTED.UTF-8/LC_TIME")))
        GTEST_SKIP() << "localedef cannot build a locale here";
    // glibc looks up locale names in the directory LOCPATH gives, which is how FromLocale finds
    // the one just built.
    ScopedEnv locpath("LOCPATH", dir.path().c_str());

    FormatSettings expected;
    expected.shortDateFormat = "d/mm/yyyy";
    expected.dateSeparator = '.';
    expected.timeSeparator = '.';
    expected.decimalSeparator = ',';
    expected.timeAMString = "a.m.";
    expected.timePMString = "p.m.";
    expected.hourLeadingZero = false;
    expected.twelveHour = true;
    expected.ampmBeforeTime = true;
    ExpectSameSettings(FormatSettings::FromLocale("xx_DOTTED.UTF-8"), expected);
}

TEST(RegionalTest, ScopedRegionalPutsTheOldSettingsBack) {
    // Kept as a copy, since Regional returns other values while the pin lasts.
    const FormatSettings before = Regional();
    FormatSettings pinned = before;
    pinned.shortDateFormat = "yyyy/mm/dd";
    // The separator differs on purpose from the slashes in the format: the two fields are kept as
    // given, and neither is adjusted to the other.
    pinned.dateSeparator = '-';
    {
        ScopedRegional pin(pinned);
        EXPECT_EQ(Regional().shortDateFormat, "yyyy/mm/dd");
        EXPECT_EQ(Regional().dateSeparator, '-');
    }
    ExpectSameSettings(Regional(), before);
}

} // namespace
} // namespace tivano
