// DATA read as the day the program meant, across a change of locale, and
// the warning of a DATA later than yesterday.

#include "control/lastexported.h"
#include "platform/dateformat.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace tivano {
namespace {

using test::FixedClock;

using test::At;

// ReadLastExported gives a day number, so the expected days are built in the same form.
int Day(int y, int m, int d) {
    return DayNumber(At(y, m, d));
}

// The three locales write 3 December 2026 in different ways: 03/12/2026 in pt_, 12/03/2026 in en_
// and 12/03/26 in c_. The first two can be taken for each other without any error, which is what
// these tests are about. The locales must be installed where the tests run.
class LastExportedTest : public ::testing::Test {
protected:
    const FormatSettings pt_ = test::LocaleFormats("pt_PT.UTF-8");
    const FormatSettings en_ = test::LocaleFormats("en_US.UTF-8");
    const FormatSettings c_ = test::LocaleFormats("C.UTF-8");
    FixedClock clock_{At(2026, 12, 15, 10, 0)};
    // Built from clock_, so it has to stay declared below it: members are made in the order of
    // declaration and destroyed in reverse.
    ScopedClock scopedClock_{clock_};
};

TEST_F(LastExportedTest, TheRecordReadsBackAsWritten) {
    FormatSettings dotted = pt_;
    dotted.dateSeparator = '.';
    FormatSettings dashed = pt_;
    dashed.shortDateFormat = "yyyy/mm/dd";
    dashed.dateSeparator = '-';
    FormatSettings blank = pt_;
    blank.dateSeparator = ' ';
    EXPECT_EQ(DataRecordText(Day(2026, 12, 3), pt_), "2026-12-03 / dd/mm/yyyy");
    // The slash in the format stands for the separator, so the recorded format shows the real one.
    // A record is the day in ISO form, the separator between two spaces, and the format.
    EXPECT_EQ(DataRecordText(Day(2026, 12, 3), dotted), "2026-12-03 . dd.mm.yyyy");
    for (const FormatSettings& fs : {pt_, en_, c_, dotted, dashed, blank}) {
        const std::string text = DataRecordText(Day(2026, 12, 3), fs);
        // Read under en_ whichever format wrote it: the record must bring its own format and not
        // lean on the current one.
        const std::optional<DataRecord> record = ParseDataRecord(text, en_);
        ASSERT_TRUE(record) << text;
        EXPECT_EQ(record->day, Day(2026, 12, 3)) << text;
        EXPECT_TRUE(ReadsDatesAlike(record->format, fs)) << text;
        // The same day must also print as the same text, since a DATA is later recognised by its
        // text.
        EXPECT_EQ(DateToStr(record->day, record->format), DateToStr(record->day, fs)) << text;
    }
    // Each is refused as a whole: parts missing, a day of one digit, month 13, no spaces around
    // the separator, a format that is none, the parts in reverse order.
    for (const char* damaged :
         {"", "2026-12-03", "2026-12-03 /", "2026-12-03 / ", "2026-12-3 / d/m/y",
          "2026-13-03 / dd/mm/yyyy", "2026-12-03/dd/mm/yyyy", "2026-12-03 / 12345",
          "dd/mm/yyyy 2026-12-03"})
        EXPECT_FALSE(ParseDataRecord(damaged, pt_)) << damaged;
}

// The soak's two faults: "03/12/2026" written under pt_PT read as 12 March
// under en_US, "11/12/2026" written under en_US read as 11 December under
// pt_PT.
TEST_F(LastExportedTest, DataIsReadAsTheDayItWasWrittenFor) {
    const std::string ptDec3 = DataRecordText(Day(2026, 12, 3), pt_);
    const std::string enNov12 = DataRecordText(Day(2026, 11, 12), en_);
    const std::string cDec3 = DataRecordText(Day(2026, 12, 3), c_);
    FormatSettings dotted = pt_;
    dotted.dateSeparator = '.';
    const std::string dottedDec3 = DataRecordText(Day(2026, 12, 3), dotted);
    // While DATA still reads as the recorded day in the recorded format, that day counts:
    // "03/12/2026" with ptDec3 is 3 December even under en_US. An edited text is tried in both
    // formats. "12/13/2026" has no month 13 in dd/mm, so only the current format reads it;
    // "13/12/2026" is the reverse; "12/12/2026" is the same day in both.
    struct Case {
        const char* what;
        std::string data;
        std::string record;
        const FormatSettings& current;
        int expected;
    } cases[] = {
        {"no record: the current format", "03/12/2026", "", en_, Day(2026, 3, 12)},
        {"written under pt_PT, read under en_US", "03/12/2026", ptDec3, en_, Day(2026, 12, 3)},
        {"written under en_US, read under pt_PT", "11/12/2026", enNov12, pt_, Day(2026, 11, 12)},
        {"two-digit year of C, read under pt_PT", "12/03/26", cDec3, pt_, Day(2026, 12, 3)},
        {"the same locale", "03/12/2026", ptDec3, pt_, Day(2026, 12, 3)},
        {"edited in the same locale: as typed", "05/12/2026", ptDec3, pt_, Day(2026, 12, 5)},
        {"edited, only the current format reads it", "12/13/2026", ptDec3, en_, Day(2026, 12, 13)},
        {"edited, only the recorded format reads it", "13/12/2026", ptDec3, en_, Day(2026, 12, 13)},
        {"edited, both read the same day", "12/12/2026", ptDec3, en_, Day(2026, 12, 12)},
        {"another separator recorded", "03/12/2026", dottedDec3, pt_, Day(2026, 12, 3)},
        {"a record that is not one: the current format", "03/12/2026", "03/12/2026", en_,
         Day(2026, 3, 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LastExported day = ReadLastExported(c.data, c.record, c.current);
        // The message is fetched only when the check fails, and then the variant does hold the
        // error.
        ASSERT_TRUE(std::holds_alternative<int>(day)) << std::get<LastExportedError>(day).message;
        // Compared as ISO dates so that a failure prints two dates instead of two day numbers.
        EXPECT_EQ(IsoDate(std::get<int>(day)), IsoDate(c.expected));
    }
}

TEST_F(LastExportedTest, TwoReadingsOrNoneStopTheRunNamingBoth) {
    const std::string ptDec3 = DataRecordText(Day(2026, 12, 3), pt_);
    // The advice ends only those messages where two formats were in play. With one format, because
    // there is no record or it names the current one, the message just says that the date is not
    // valid.
    const std::string fix = ": write in DATA the last day exported in full, in the current format "
                            "(mm/dd/yyyy), and remove the line DATAREGISTO";
    // "05/12/2026" is 5 December in dd/mm and 12 May in mm/dd, and ptDec3 backs neither, so no day
    // is chosen. The second case has the same doubt without an edit: the text says 3 December in
    // the recorded format, the record 4 December.
    struct Case {
        const char* what;
        std::string data;
        std::string record;
        const FormatSettings& current;
        std::string message;
    } cases[] = {
        {"edited after the change: two days", "05/12/2026", ptDec3, en_,
         "DATA in ./TivanoMarcacoes.ini: '05/12/2026' reads as 2026-12-05 in the format it was "
         "written with (dd/mm/yyyy, DATAREGISTO) and as 2026-05-12 in the current one "
         "(mm/dd/yyyy)" +
             fix},
        {"a record of another day", "03/12/2026", DataRecordText(Day(2026, 12, 4), pt_), en_,
         "DATA in ./TivanoMarcacoes.ini: '03/12/2026' reads as 2026-12-03 in the format it was "
         "written with (dd/mm/yyyy, DATAREGISTO) and as 2026-03-12 in the current one "
         "(mm/dd/yyyy)" +
             fix},
        {"neither reads it", "2026-12-05", ptDec3, en_,
         "DATA in ./TivanoMarcacoes.ini: '2026-12-05' is not a valid date in the format it was "
         "written with (dd/mm/yyyy, DATAREGISTO) nor in the current one (mm/dd/yyyy)" +
             fix},
        {"no record, not a date", "2026-12-05", "", pt_,
         "DATA in ./TivanoMarcacoes.ini: '2026-12-05' is not a valid date"},
        {"the same format recorded, not a date", "31/11/2026", ptDec3, pt_,
         "DATA in ./TivanoMarcacoes.ini: '31/11/2026' is not a valid date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LastExported day = ReadLastExported(c.data, c.record, c.current);
        ASSERT_TRUE(std::holds_alternative<LastExportedError>(day)) << std::get<int>(day);
        EXPECT_EQ(std::get<LastExportedError>(day).message, c.message);
    }
}

TEST_F(LastExportedTest, DataLaterThanYesterdayIsWarnedOf) {
    const int yesterday = Day(2026, 12, 14);
    // Yesterday itself is the normal value after a finished catch-up, so the warning starts only
    // one day later.
    EXPECT_EQ(LateLastExportedWarning(yesterday, "14/12/2026", yesterday), std::nullopt);
    EXPECT_EQ(LateLastExportedWarning(Day(2026, 11, 30), "30/11/2026", yesterday), std::nullopt);
    // The days in doubt run from the day after yesterday up to DATA, here 15 to 20 December.
    EXPECT_EQ(LateLastExportedWarning(Day(2026, 12, 20), "20/12/2026", yesterday),
              "Aviso: DATA em ./TivanoMarcacoes.ini (20/12/2026) é posterior a ontem "
              "(2026-12-14): os dias 2026-12-15 a 2026-12-20 podem estar incompletos ou por "
              "exportar; corrija-a para o último dia exportado por inteiro");
    // One day late, both ends of that range are 15 December, and the sentence turns to the
    // singular.
    EXPECT_EQ(LateLastExportedWarning(Day(2026, 12, 15), "15/12/2026", yesterday),
              "Aviso: DATA em ./TivanoMarcacoes.ini (15/12/2026) é posterior a ontem "
              "(2026-12-14): o dia 2026-12-15 pode estar incompleto ou por exportar; corrija-a "
              "para o último dia exportado por inteiro");
}

} // namespace
} // namespace tivano
