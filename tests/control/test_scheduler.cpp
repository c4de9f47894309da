#include "control/scheduler.h"
#include "export/_dm.h"
#include "platform/dateformat.h"
#include "support/punchdb.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace tivano {
namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *TryEncodeDate(y, mo, d) + *TryEncodeTime(h, mi, s, 0);
}

class SchedulerTest : public ::testing::Test {
protected:
    ScopedRegional regional_{test::LocaleFormats("pt_PT.UTF-8")};
    FixedClock clock_{At(2026, 12, 15, 10, 0)};
    ScopedClock scopedClock_{clock_};
};

TEST_F(SchedulerTest, GoesOnOnlyInTheStartMinute) {
    struct Case {
        bool forced;
        std::string inicio;
        TDateTime now;
        StartDecision expected;
    } cases[] = {
        {false, "07:30", At(2026, 12, 15, 7, 29, 59), StartDecision::NotNow},
        {false, "07:30", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {false, "07:30", At(2026, 12, 15, 7, 30, 59), StartDecision::Go},
        {false, "07:30", At(2026, 12, 15, 7, 31, 0), StartDecision::NotNow},
        {false, "07:30", At(2026, 12, 15, 19, 30, 0), StartDecision::NotNow},
        {false, "07:30:45", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {false, " 7:30 ", At(2026, 12, 15, 7, 30, 10), StartDecision::Go},
        {false, "7:30 PM", At(2026, 12, 15, 19, 30, 10), StartDecision::Go},
        {false, "0:00", At(2026, 12, 16, 0, 0, 30), StartDecision::Go},
        {false, "", At(2026, 12, 15, 7, 30, 0), StartDecision::NoStartTime},
        {false, "7h30", At(2026, 12, 15, 7, 30, 0), StartDecision::BadStartTime},
        {false, "25:00", At(2026, 12, 15, 7, 30, 0), StartDecision::BadStartTime},
        {true, "", At(2026, 12, 15, 7, 30, 0), StartDecision::Go},
        {true, "garbage", At(2026, 12, 15, 3, 0, 0), StartDecision::Go},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideStart(c.forced, c.inicio, c.now), c.expected)
            << c.inicio << " at " << DateTimeToStr(c.now);
}

TEST_F(SchedulerTest, RangeRunsFromTheDayAfterTheLastExportedUpToYesterday) {
    const TDateTime today = At(2026, 12, 15, 10, 0);
    struct Case {
        std::string data;
        std::string manual;
        std::optional<std::pair<TDateTime, TDateTime>> expected;
    } cases[] = {
        {"13/12/2026", "", std::pair{At(2026, 12, 14), At(2026, 12, 14)}},
        {"30/11/2026", "", std::pair{At(2026, 12, 1), At(2026, 12, 14)}},
        // Yesterday exported already: a range that ends before it begins.
        {"14/12/2026", "", std::pair{At(2026, 12, 15), At(2026, 12, 14)}},
        {"14/12", "", std::pair{At(2026, 12, 15), At(2026, 12, 14)}},
        {"2026-12-14", "", std::nullopt},
        {"14/12/2026", "01/12/2026", std::pair{At(2026, 12, 1), At(2026, 12, 1)}},
        {"not a date", "3/12", std::pair{At(2026, 12, 3), At(2026, 12, 3)}},
        {"14/12/2026", "20/12/2026", std::pair{At(2026, 12, 20), At(2026, 12, 20)}},
        {"14/12/2026", "32/12/2026", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto range = WorkOutRange(c.data, c.manual, today);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.data << " / " << c.manual;
        if (range) {
            EXPECT_EQ(range->first, c.expected->first) << c.data << " / " << c.manual;
            EXPECT_EQ(range->last, c.expected->second) << c.data << " / " << c.manual;
        }
    }
}

TEST_F(SchedulerTest, AfterACompletedRunByTheKindDecidedAtItsStart) {
    const DayRange catchUp{At(2026, 12, 1), At(2026, 12, 14), ""};
    const DayRange manual{At(2026, 12, 2), At(2026, 12, 2), "02/12/2026"};
    struct Case {
        const DayRange& run;
        std::string fieldNow;
        bool writeData;
        bool clearDateField;
    } cases[] = {
        {catchUp, "", true, true},
        {catchUp, "05/12/2026", true, false}, // typed during the export: kept
        {catchUp, "garbage", true, false},
        {manual, "02/12/2026", false, true},
        {manual, "2/12", false, true}, // the same day, as the field rewrites it
        {manual, "", false, false},    // emptied during the export
        {manual, "05/12/2026", false, false},
        {manual, "garbage", false, false},
    };
    for (const Case& c : cases) {
        const AfterCompletion next = StepsAfterCompletedRun(c.run, c.fieldNow);
        EXPECT_EQ(next.writeData, c.writeData) << c.run.manualDay << " / " << c.fieldNow;
        EXPECT_EQ(next.clearDateField, c.clearDateField) << c.run.manualDay << " / " << c.fieldNow;
    }
}

TEST_F(SchedulerTest, OutcomeMessages) {
    EXPECT_EQ(OutcomeMessage(ExportOutcome::Failed, "Invalid filename"), "Erro: Invalid filename");
    EXPECT_EQ(OutcomeMessage(ExportOutcome::Interrupted, "x"), "Exportação interrompida!");
    EXPECT_EQ(OutcomeMessage(ExportOutcome::Completed, "x"), "Exportação concluida!");
}

TEST_F(SchedulerTest, LastExportedDayIsDerivedFromTheEarliestPunch) {
    test::TempDir dir;
    test::ScopedCurrentDir cwd(dir.path());
    auto db = test::CreateSqliteDatabase(dir.path().string());
    test::WriteFileBytes(dir.file("Tivano.UDL"), db->ConnectionString());
    db->CreateTable();
    Tdm module;
    const TDateTime today = At(2026, 12, 15, 10, 0);

    EXPECT_EQ(DeriveLastExported(module, today), "14/12/2026") << "no punch: yesterday";
    db->InsertFixturePunches();
    EXPECT_EQ(DeriveLastExported(module, today), "30/11/2026");
    EXPECT_FALSE(module.q_mindata.Active());
    EXPECT_FALSE(module.cn.Connected());

    std::filesystem::remove(dir.file("Tivano.UDL"));
    EXPECT_THROW(DeriveLastExported(module, today), std::exception);
    EXPECT_FALSE(module.q_mindata.Active());
}

} // namespace
} // namespace tivano
