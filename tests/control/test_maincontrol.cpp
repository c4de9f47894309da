// The scheduler's and the date field's handlers, driven on the real window
// with a punch database, a settings file and the clock under the test's hand.

#include "control/controlfixture.h"
#include "control/runrecord.h"
#include "control/scheduler.h"
#include "desktop/dcMinTray.h"
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/inifile.h"
#include "support/punchdb.h"
#include "support/testsupport.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <unistd.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::AnswerNextBox;
using test::At;
using test::BoxSeen;
using test::ControlTest;
using test::JournalLines;
using test::StderrCapture;

// What a completed catch-up writes beside DATA under pt_PT.
const std::string kRecordDec14 = "DATAREGISTO=2026-12-14 / dd/mm/yyyy\r\n";

// Ticks that do not go on: what the outcome label shows, nothing exported.
TEST_F(ControlTest, TicksThatDoNotGoOn) {
    // The first three settings give no usable start time, and the label says why. The last two
    // have a valid one, but 07:29:59 and 07:31:00 lie just outside its minute, and there the label
    // is hidden.
    struct Case {
        std::string settings;
        TDateTime now;
        bool shown;
        QString text;
    } cases[] = {
        {"", At(2026, 12, 15, 7, 30, 10), true, "Não definiu hora de inicio!"},
        {"INICIO=\r\n", At(2026, 12, 15, 7, 30, 10), true, "Não definiu hora de inicio!"},
        {"INICIO=7h30\r\n", At(2026, 12, 15, 7, 30, 10), true, "Hora de inicio incorrecta!"},
        {"INICIO=07:30\r\n", At(2026, 12, 15, 7, 29, 59), false, ""},
        {"INICIO=07:30\r\n", At(2026, 12, 15, 7, 31, 0), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings + " at " + DateTimeToStr(c.now));
        Settings(c.settings);
        clock_.set(c.now);
        // An earlier outcome is put on show first, so that a tick which left the label alone would
        // fail each of the cases.
        w().tentativa->setText("Exportação concluida!");
        w().tentativa->show();
        w().ttTimer();
        // isHidden tells the label's own state; isVisible would also depend on whether the window
        // is shown.
        EXPECT_EQ(!w().tentativa->isHidden(), c.shown);
        if (c.shown) {
            EXPECT_EQ(Outcome(), c.text);
        }
        EXPECT_TRUE(DayFiles().empty());
        ExpectIdleAfterTick();
    }
}

TEST_F(ControlTest, StartMinuteCatchesUpToYesterdayAndRecordsIt) {
    Settings("INICIO=07:30\r\nDATA=30/11/2026\r\n");
    // The first and the last second of the start minute: the tick may fall anywhere within it.
    for (TDateTime now : {At(2026, 12, 15, 7, 30, 0), At(2026, 12, 15, 7, 30, 59)}) {
        // The file left by the first pass is taken away, so the list of files below proves that
        // the second pass exported again. In the first pass there is nothing to remove, which is
        // no error.
        fs::remove(dir_.file("MARCACOES-20261201.csv"));
        clock_.set(now);
        w().ttTimer();
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_FALSE(w().tentativa->isHidden());
        EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
        // DATA moves from 30 November to 14 December, the day before the clock's, and the record
        // of its format is added after it.
        EXPECT_EQ(SettingsBytes(),
                  "[OPCOES]\r\nINICIO=07:30\r\nDATA=14/12/2026\r\n" + kRecordDec14);
        ExpectIdleAfterTick();
        // DATA is set back; otherwise the second pass would find yesterday already done and export
        // nothing.
        Settings("INICIO=07:30\r\nDATA=30/11/2026\r\n");
    }
}

TEST_F(ControlTest, EmptyDataStartsFromTheEarliestPunch) {
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    // Without a DATA the earliest punch in the database sets the first day, here 1 December.
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14);
    ExpectIdleAfterTick();
}

TEST_F(ControlTest, NothingToExportWhenYesterdayIsDoneOrThereAreNoPunches) {
    Settings("DATA=14/12/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Ultima data maior que o dia de ontem!");
    EXPECT_FALSE(w().tentativa->isHidden());
    EXPECT_TRUE(DayFiles().empty());
    // The first day due would be 15 December, after yesterday. DATA is not rewritten, and no
    // DATAREGISTO is added to it either.
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=14/12/2026\r\n");
    ExpectIdleAfterTick();

    // With DATA empty and no punches there is no earliest day to begin from. The outcome is the
    // same, and no DATA line may appear.
    db_->Execute("DELETE FROM marcacoes");
    Settings("");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Ultima data maior que o dia de ontem!");
    EXPECT_TRUE(DayFiles().empty());
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\n");
}

TEST_F(ControlTest, ManualDayExportsThatDayAloneAndLeavesDataAlone) {
    Settings("DATA=30/11/2026\r\n");
    ManualDay("02/12/2026");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(2, 2));
    // The days after 30 November are still due, so a run of one day must not move DATA past them.
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\n");
    // Once the day is done the field is emptied and hidden, so that the next run is a catch-up
    // again.
    EXPECT_TRUE(w().dataforce->text().isEmpty());
    EXPECT_TRUE(w().dataforce->isHidden());
    EXPECT_TRUE(w().lbdataforce->isHidden());
    ExpectIdleAfterTick();
}

TEST_F(ControlTest, HiddenManualDayIsStillUsedByTheScheduledRun) {
    Settings("INICIO=07:30\r\nDATA=30/11/2026\r\n");
    // Only the text is set and the field is never shown: the text decides the kind of run, not
    // whether the field can be seen.
    w().dataforce->setText("20/12/2026"); // a future day is allowed
    w().ttTimer();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(20, 20));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\n");
}

TEST_F(ControlTest, FailedExportShowsTheErrorAndKeepsDataAndTheDateField) {
    // The folder in FICHEIRO does not exist, so making the day's file fails.
    Settings("DATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n");
    ManualDay("02/12/2026");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Erro: Invalid filename");
    EXPECT_FALSE(w().tentativa->isHidden());
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n");
    // The day stays in the field, so the next run takes the same day once more.
    EXPECT_EQ(w().dataforce->text(), "02/12/2026");
    EXPECT_FALSE(w().dataforce->isHidden());
    ExpectIdleAfterTick();
}

TEST_F(ControlTest, InterruptedExportKeepsData) {
    Settings("DATA=30/11/2026\r\n");
    // "Interromper..." is shown and clicked once the export has begun.
    QTimer::singleShot(0, w().btstop, [this] {
        // A timer of zero fires the first time events are handled, which here happens within
        // processarClick, while the export is under way.
        EXPECT_FALSE(w().btstop->isHidden());
        EXPECT_FALSE(w().lbcurrentmode->isHidden());
        w().btstop->click();
    });
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação interrompida!");
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\n");
    // How many days are done before the stop takes hold is left open; it must only be fewer than
    // the full 14.
    EXPECT_LT(DayFiles().size(), 14u);
    ExpectIdleAfterTick();
}

// The kind of run is decided when it begins. The window answers the
// operator all through the export, so the date field may be emptied or
// filled meanwhile: DATA still follows what was exported, and a day typed
// during the export stays for the next run.
TEST_F(ControlTest, DateFieldChangedDuringTheExportDoesNotChangeTheRun) {
    // The files and DATA follow the field as it was at the start: "02/12/2026" exports that day
    // alone even if "05/12/2026" is typed meanwhile. Afterwards the field is hidden only where its
    // text is still what the run began with; in the other cases it stays on show, even when it was
    // emptied.
    struct Case {
        const char* name;
        QString fieldAtStart;
        QString typedDuringExport;
        std::vector<std::string> files;
        std::string settingsAfter;
        bool fieldShownAfter;
    } cases[] = {
        {"manual day, field emptied", "02/12/2026", "", DecemberFiles(2, 2),
         "[OPCOES]\r\nDATA=30/11/2026\r\n", true},
        {"manual day, another day typed", "02/12/2026", "05/12/2026", DecemberFiles(2, 2),
         "[OPCOES]\r\nDATA=30/11/2026\r\n", true},
        {"catch-up, field left empty", "", "", DecemberFiles(1, 14),
         "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14, false},
        {"catch-up, a day typed", "", "05/12/2026", DecemberFiles(1, 14),
         "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files of the case before would be counted as made by this one.
        for (const std::string& name : DayFiles())
            fs::remove(dir_.file(name));
        Settings("DATA=30/11/2026\r\n");
        ManualDay(c.fieldAtStart);
        // The first day file is made inside the export, after the run began.
        bool typed = false;
        // The export makes its files through this hook, so the change falls inside the run without
        // any timing. A catch-up comes here 14 times, hence the flag: the text is set at the first
        // file only.
        dm->createFile = [&](const std::string& path) {
            if (!typed) {
                EXPECT_TRUE(w().Exporting());
                w().dataforce->setText(c.typedDuringExport);
                typed = true;
            }
            // The real file is still made, as the list of files is checked below.
            return CreateAtomicFile(path);
        };
        w().processarClick();
        // Had the hook never been called, the field would not have changed during the run and the
        // case would prove nothing.
        EXPECT_TRUE(typed);
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_EQ(DayFiles(), c.files);
        EXPECT_EQ(SettingsBytes(), c.settingsAfter);
        EXPECT_EQ(w().dataforce->text(), c.typedDuringExport);
        EXPECT_EQ(!w().dataforce->isHidden(), c.fieldShownAfter);
        EXPECT_EQ(!w().lbdataforce->isHidden(), c.fieldShownAfter);
        ExpectIdleAfterTick();
    }
}

// The date field warns of its own text; a run with a text that is not a
// date there stops without a word.
TEST_F(ControlTest, ManualTextThatIsNotADateStopsTheRunSilently) {
    Settings("DATA=30/11/2026\r\n");
    // Well formed, but February has no day 31.
    w().dataforce->setText("31/02/2026");
    // An earlier outcome is put on show to tell a label left alone from one that was cleared or
    // hidden.
    w().tentativa->setText("Exportação concluida!");
    w().tentativa->show();
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!") << "the outcome label is left alone";
    EXPECT_FALSE(w().tentativa->isHidden());
    EXPECT_TRUE(DayFiles().empty());
    ExpectIdleAfterTick();
}

// A DATA that is not a date would stop every run without a word: the
// operator is told, and nothing is exported or written.
TEST_F(ControlTest, DataThatIsNotADateIsReported) {
    // In turn: another order of the parts, a day that does not exist, a time after the date, a
    // word, a year of five digits and a control character. The escape \x01 ends at the slash,
    // which is not a hexadecimal digit.
    for (const std::string& data :
         std::vector<std::string>{"2026-11-30", "31/02/2026", "30/11/2026 07:00", "ontem",
                                  "30/11/20266", "30/11\x01/2026"}) {
        SCOPED_TRACE(data);
        Settings("INICIO=07:30\r\nDATA=" + data + "\r\n");
        // Taken after Settings, so the comparison below shows that the failed run wrote neither a
        // DATA nor a record of its format.
        const std::string before = SettingsBytes();
        w().ttTimer();
        // A control character is not taken at all.
        EXPECT_EQ(Outcome().toStdString(),
                  data.find('\x01') != std::string::npos
                      ? "Erro: DATA in ./TivanoMarcacoes.ini holds a control character (U+0001) "
                        "at character 6: the value is not used"
                      : "Erro: DATA in ./TivanoMarcacoes.ini: '" + data + "' is not a valid date");
        EXPECT_FALSE(w().tentativa->isHidden());
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_EQ(SettingsBytes(), before);
        ExpectIdleAfterTick();
    }
}

// A locale named for the dates but not installed would change the day
// files without a word: no run exports, and the operator reads why. The C
// locale, named or by default, is always there.
TEST_F(ControlTest, ALocaleThatIsNotInstalledStopsEveryRun) {
    // LC_ALL goes before LC_TIME, and LC_TIME before LANG. A missing locale in LC_TIME therefore
    // stops the run though LANG names an installed one, and LC_ALL=C lets it go on though the one
    // in LANG is missing. Under C the dates are written mm/dd/yy, so DATA and its record take that
    // form.
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        std::string data;
        std::string outcome;
        std::string dataAfter;
    } cases[] = {
        {nullptr, "xx_YY.UTF-8", "pt_PT.UTF-8", "30/11/2026",
         "Erro: The locale xx_YY.UTF-8 (LC_TIME) is not installed", "30/11/2026\r\n"},
        {nullptr, nullptr, "xx_YY.UTF-8", "30/11/2026",
         "Erro: The locale xx_YY.UTF-8 (LANG) is not installed", "30/11/2026\r\n"},
        {"C", nullptr, "xx_YY.UTF-8", "11/30/26", "Exportação concluida!",
         "12/14/26\r\nDATAREGISTO=2026-12-14 / mm/dd/yy\r\n"},
        {nullptr, nullptr, nullptr, "11/30/26", "Exportação concluida!",
         "12/14/26\r\nDATAREGISTO=2026-12-14 / mm/dd/yy\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        for (const std::string& name : DayFiles())
            fs::remove(dir_.file(name));
        // The environment has to be in place before FromEnvironment reads it on the next lines.
        // These objects live for one pass of the loop, so a case does not inherit the variables of
        // the one before.
        const test::ScopedEnv lcAll("LC_ALL", c.lcAll), lcTime("LC_TIME", c.lcTime),
            lcNumeric("LC_NUMERIC", nullptr), lang("LANG", c.lang);
        const ScopedRegional formats(FormatSettings::FromEnvironment());
        Settings("INICIO=07:30\r\nDATA=" + c.data + "\r\n");
        w().ttTimer(); // the start minute
        // Only the beginning is compared, as the message may say more after it.
        EXPECT_TRUE(Outcome().toStdString().starts_with(c.outcome)) << Outcome().toStdString();
        EXPECT_FALSE(w().tentativa->isHidden());
        EXPECT_EQ(DayFiles().empty(), c.outcome.starts_with("Erro"));
        // dataAfter carries its own line end, since the cases that export have a second line, the
        // record, after it.
        EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=" + c.dataAfter);
        ExpectIdleAfterTick();
    }
}

TEST_F(ControlTest, AFailureOutsideTheExportLeavesTheScheduleRunning) {
    // With DATA empty the run has to ask the database for the earliest day, so the failure comes
    // before any export has begun.
    fs::remove(dir_.file("Tivano.UDL")); // the earliest-day query cannot open
    Settings("");
    // There is no INICIO in the settings; the flag makes the tick run all the same.
    forced = true;
    EXPECT_THROW(w().ttTimer(), std::exception);
    // The exception leaves the handler, yet the state must be cleared as after any tick, or later
    // ticks would not run.
    ExpectIdleAfterTick();

    // DATA cannot be written: the export is done, the failure reported.
    test::WriteFileBytes(dir_.file("Tivano.UDL"), db_->ConnectionString());
    Settings("DATA=13/12/2026\r\n");
    // The file can still be read, so the run finds its DATA, but 14 December cannot be stored in
    // it.
    fs::permissions(dir_.file("TivanoMarcacoes.ini"),
                    fs::perms::owner_read | fs::perms::group_read);
    forced = true;
    // A try block instead of EXPECT_THROW, because the text of the exception is checked too.
    try {
        w().ttTimer();
        ADD_FAILURE() << "the failed write of DATA must be reported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unable to write to ./TivanoMarcacoes.ini");
    }
    // The label tells how the export went, and that was complete: the file of 14 December, the one
    // day after DATA, is there.
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(14, 14));
    ExpectIdleAfterTick();
}

TEST_F(ControlTest, NoSecondTickWhileAnExportRuns) {
    Settings("DATA=30/11/2026\r\n");
    // The checks within the timer count only if it fired during the export; the counter proves
    // that it did, and just once.
    int ticksSeen = 0;
    QTimer::singleShot(0, w().btstop, [&] {
        ASSERT_TRUE(w().Exporting());
        // Cleared first, so that a click which set it in spite of the running export would be
        // noticed below.
        forced = false;
        w().processarClick(); // does nothing
        w().ttTimer();        // does nothing
        EXPECT_FALSE(forced);
        EXPECT_FALSE(stopped);
        ++ticksSeen;
    });
    w().processarClick();
    EXPECT_EQ(ticksSeen, 1);
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
}

TEST_F(ControlTest, ClosingDuringAnExportStopsItAndClosesAfterwards) {
    Settings("DATA=30/11/2026\r\n");
    w().show();
    QTimer::singleShot(0, w().btstop, [this] {
        // close() gives false when the window refuses to close. The request is not lost: it sets
        // the stop flag, and the window goes once the export has ended.
        EXPECT_FALSE(w().close()) << "not under a running export";
        EXPECT_TRUE(stopped);
        // The export still reads its settings at this point, so they must outlive the refused
        // close.
        EXPECT_NE(ini, nullptr);
    });
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação interrompida!");
    // processarClick has returned but the window is still there: the closing waits for the event
    // loop, which the next line runs for up to two seconds.
    EXPECT_TRUE(w().isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w().isVisible(), 2000);
    EXPECT_EQ(ini, nullptr) << "the settings are freed once the export has returned";
}

// --- The manual date field --------------------------------------------------

class DateFieldTest : public ControlTest {
protected:
    // Focus is given only in a window that is shown and active, and these tests check where it
    // goes. ControlTest::SetUp comes first, as the window is used right after it.
    void SetUp() override {
        ControlTest::SetUp();
        w().show();
        QApplication::setActiveWindow(&w());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    void CtrlClickIcon() { w().Image1MouseDown(Qt::LeftButton, Qt::ControlModifier, 5, 5); }
};

TEST_F(DateFieldTest, CtrlClickOnTheIconTogglesTheField) {
    w().Image1MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
    EXPECT_TRUE(w().dataforce->isHidden()) << "a plain click does nothing";

    CtrlClickIcon();
    EXPECT_FALSE(w().lbdataforce->isHidden());
    EXPECT_FALSE(w().dataforce->isHidden());
    EXPECT_TRUE(w().dataforce->hasFocus());

    w().dataforce->setText("02/12/2026");
    // Another button, Shift held as well and another spot on the icon: of all these only Ctrl
    // matters.
    w().Image1MouseDown(Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier, 30, 1);
    EXPECT_TRUE(w().lbdataforce->isHidden());
    EXPECT_TRUE(w().dataforce->isHidden());
    // Hiding the field must also empty it, because a text left in a hidden field would still be
    // used by the next run.
    EXPECT_TRUE(w().dataforce->text().isEmpty()) << "the next run goes back to the catch-up";
}

TEST_F(DateFieldTest, EnterShowsTheDateInFullAndASecondEnterRunsIt) {
    Settings("DATA=30/11/2026\r\n");
    CtrlClickIcon();
    // No year is typed; the date is completed with 2026, the year of the test's clock.
    QTest::keyClicks(w().dataforce, "2/12");
    QTest::keyClick(w().dataforce, Qt::Key_Return);
    EXPECT_EQ(w().dataforce->text(), "02/12/2026");
    // The focus moves on to the button, which is why a second Enter starts the run.
    EXPECT_TRUE(w().processar->hasFocus());

    QTest::keyClick(w().processar, Qt::Key_Return);
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(2, 2));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\n");
}

TEST_F(DateFieldTest, EnterOnAWrongOrEmptyDateWarnsAndKeepsTheText) {
    // Enter on an empty field warns just as on a wrong date, unlike leaving the field empty, which
    // says nothing.
    for (const char* typed : {"31/02", ""}) {
        SCOPED_TRACE(typed);
        CtrlClickIcon();
        QTest::keyClicks(w().dataforce, typed);
        BoxSeen box;
        // Set up before the key press, since the box comes up in answer to it.
        AnswerNextBox(box);
        QTest::keyClick(w().dataforce, Qt::Key_Return);
        test::AwaitAnswer(box);
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.title, "Aviso");
        EXPECT_EQ(box.text, "Data incorrecta!");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(w().dataforce->text(), typed);
        EXPECT_EQ(w().focusWidget(), w().dataforce) << "the focus goes back to the field";
        // The click is a toggle: without this one the next pass would hide the field instead of
        // showing it. It also empties the text.
        CtrlClickIcon(); // hide again for the next case
    }
}

TEST_F(DateFieldTest, LeavingTheFieldRewritesOrWarns) {
    CtrlClickIcon();
    w().processar->setFocus(); // leaving the empty field says nothing
    EXPECT_TRUE(w().processar->hasFocus());

    w().dataforce->setFocus();
    // A year of two digits is written out in full: "5/1/27" becomes 05/01/2027.
    QTest::keyClicks(w().dataforce, "5/1/27");
    w().processar->setFocus();
    EXPECT_EQ(w().dataforce->text(), "05/01/2027");

    w().dataforce->setFocus();
    // Day first, the 13 is the month, so this is no date. The text must stay as typed for the
    // operator to correct.
    w().dataforce->setText("5/13/27");
    BoxSeen box;
    AnswerNextBox(box);
    w().processar->setFocus();
    test::AwaitAnswer(box);
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, "Data incorrecta!");
    EXPECT_EQ(w().dataforce->text(), "5/13/27");
    EXPECT_EQ(w().focusWidget(), w().dataforce) << "the focus goes back to the field";
}

// Each outcome in the journal with its days; a failure turns the icon's
// failed state on until a run completes; the notice of a missing start time
// is written once, not every minute.
TEST_F(ControlTest, OutcomesGoToTheJournalAndAFailureLastsUntilARunCompletes) {
    // Has to be in place before the first run, as the journal's lines are read from what goes to
    // stderr.
    StderrCapture captured;
    Settings("DATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n");
    w().processarClick();
    EXPECT_TRUE(w().dc->NeedsAttention());

    // Without a start time neither tick runs, so neither may clear the failed state that the run
    // before has set.
    Settings("");
    w().ttTimer();
    w().ttTimer();
    EXPECT_TRUE(w().dc->NeedsAttention()) << "a tick that does not run changes nothing";

    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_FALSE(w().dc->NeedsAttention());

    const std::vector<std::string> lines = JournalLines(captured.Text());
    // Two runs and two ticks make three lines, as the second notice of the missing start time is
    // held back.
    ASSERT_EQ(lines.size(), 3u) << captured.Text();
    EXPECT_EQ(lines[0], "Erro: Invalid filename (dias 2026-12-01 a 2026-12-14; 0 marcações "
                        "escritas; falhou no dia 2026-12-01: ./nowhere/MARCACOES-20261201.csv: "
                        "No such file or directory)");
    EXPECT_EQ(lines[1], "Não definiu hora de inicio!");
    // The number of punches is left open but may not be 0. The brackets are escaped because the
    // line holds real ones.
    EXPECT_TRUE(std::regex_match(
        lines[2],
        std::regex(
            R"(Exportação concluida! \(dias 2026-12-01 a 2026-12-14; [1-9]\d* marcações escritas\))")))
        << lines[2];
}

// --- The record of each run, and runs asked for from outside the window -----

RunRecord LastRecord() {
    // The file may hold a record, be damaged or not exist. The last two fail the test and give an
    // empty record, so the caller's own checks still run and report.
    const RecordRead read = LoadRunRecord();
    if (const auto* damaged = std::get_if<DamagedRecord>(&read))
        ADD_FAILURE() << damaged->why;
    if (const auto* record = std::get_if<RunRecord>(&read))
        return *record;
    ADD_FAILURE() << "no record";
    return {};
}

int Day(int month, int day) {
    return DayNumber(At(2026, month, day));
}

TEST_F(ControlTest, EachRunIsRecordedAndATickThatDoesNotRunIsNot) {
    // The days are recorded as the run worked them out: with nothing to export the first, 15
    // December, lies after the last, 14 December, and a DATA that cannot be read leaves both
    // empty. A completed day may have no punches, as 14 December has none.
    struct Case {
        const char* name;
        std::string settings;
        std::function<void()> run;
        RunKind kind;
        RunResult result;
        std::optional<int> first;
        std::optional<int> last;
        std::string text; // how the label's text begins
        int punches;
    };
    const Case cases[] = {
        {"the start minute", "INICIO=07:30\r\nDATA=13/12/2026\r\n", [this] { w().ttTimer(); },
         RunKind::Scheduled, RunResult::Completed, Day(12, 14), Day(12, 14),
         "Exportação concluida!", 0},
        {"Processar já", "DATA=30/11/2026\r\n", [this] { w().processarClick(); }, RunKind::RunNow,
         RunResult::Completed, Day(12, 1), Day(12, 14), "Exportação concluida!", 9},
        {"one day asked for", "DATA=30/11/2026\r\n",
         [this] { w().Controller().RunDay(At(2026, 12, 2)); }, RunKind::Day, RunResult::Completed,
         Day(12, 2), Day(12, 2), "Exportação concluida!", 1},
        {"nothing to export", "DATA=14/12/2026\r\n", [this] { w().processarClick(); },
         RunKind::RunNow, RunResult::NothingToDo, Day(12, 15), Day(12, 14), "Ultima data", 0},
        {"failed", "DATA=30/11/2026\r\nFICHEIRO=.\\nowhere\\MARCACOES\r\n",
         [this] { w().processarClick(); }, RunKind::RunNow, RunResult::Failed, Day(12, 1),
         Day(12, 14), "Erro: Invalid filename", 0},
        {"DATA not a date", "INICIO=07:30\r\nDATA=31/02/2026\r\n", [this] { w().ttTimer(); },
         RunKind::Scheduled, RunResult::Failed, std::nullopt, std::nullopt, "Erro: DATA in", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.settings);
        // The record's time is the real one in whole seconds, not the test clock's, so it is held
        // between a reading before the run and one after it.
        const std::time_t before = std::time(nullptr);
        c.run();
        const RunRecord record = LastRecord();
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_EQ(record.result, c.result);
        EXPECT_EQ(record.firstDay, c.first);
        EXPECT_EQ(record.lastDay, c.last);
        EXPECT_TRUE(record.text.starts_with(c.text)) << record.text;
        // The table gives only the beginning of the text; the record must match the label to the
        // last character.
        EXPECT_EQ(record.text, Outcome().toStdString());
        EXPECT_EQ(record.punches, c.punches);
        EXPECT_GE(record.epoch, before);
        EXPECT_LE(record.epoch, std::time(nullptr));
        EXPECT_EQ(record.shortDateFormat, "dd/mm/yyyy");
    }

    // Another minute, no start time, a start time that is not one: no run.
    const std::string recorded = test::ReadFileBytes(kRunRecordFileName);
    // The clock stands at 07:30, so 08:00 is another minute; the other two give no start time at
    // all. The record keeps its bytes, so the last real run is still the one on file.
    for (const char* inicio : {"INICIO=08:00\r\n", "", "INICIO=7h30\r\n"}) {
        Settings(std::string(inicio) + "DATA=30/11/2026\r\n");
        w().ttTimer();
    }
    EXPECT_EQ(test::ReadFileBytes(kRunRecordFileName), recorded);
}

// A run is over once DATA is written: only then is its outcome told, and a
// failure to write DATA is its outcome.
TEST_F(ControlTest, TheOutcomeIsToldOnceTheRunIsOver) {
    std::vector<RunResult> told;
    std::string settingsWhenTold;
    // Called while the run still counts as exporting, but with the new DATA already in the file.
    // The settings are copied at that moment, as reading them afterwards would not show the order.
    w().Controller().onRunOutcome = [&](const RunReport& report) {
        told.push_back(report.result);
        settingsWhenTold = SettingsBytes();
        EXPECT_TRUE(w().Exporting());
    };
    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(told, std::vector<RunResult>{RunResult::Completed});
    EXPECT_EQ(settingsWhenTold, "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14);

    // No outcome is told for a tick outside the start minute, so the count stays at 1.
    Settings("INICIO=08:00\r\n");
    w().ttTimer();
    EXPECT_EQ(told.size(), 1u) << "a tick that does not run";

    Settings("DATA=13/12/2026\r\n");
    fs::permissions(dir_.file("TivanoMarcacoes.ini"),
                    fs::perms::owner_read | fs::perms::group_read);
    EXPECT_THROW(w().processarClick(), std::exception);
    // The second run adds one outcome, not two: the export completed, but as DATA could not be
    // stored the run is told as failed and never as completed.
    EXPECT_EQ(told, (std::vector<RunResult>{RunResult::Completed, RunResult::Failed}));
    const RunRecord record = LastRecord();
    EXPECT_EQ(record.result, RunResult::Failed);
    EXPECT_EQ(record.text, "Erro: Unable to write to ./TivanoMarcacoes.ini");
    // The label and the record differ here on purpose of the check: the label speaks of the
    // export, the record of the whole run.
    EXPECT_EQ(Outcome(), "Exportação concluida!") << "the label as ever";
}

// --run-now handed to the window: the days after DATA, whatever the date
// field holds, which stays for the operator.
TEST_F(ControlTest, ACatchUpAskedForFromOutsideLeavesTheDateFieldAlone) {
    Settings("DATA=30/11/2026\r\n");
    ManualDay("02/12/2026");
    // With this text in the field processarClick would export 2 December alone. RunCatchUp takes
    // the days after DATA, and does not empty or hide the field at the end either.
    w().Controller().RunCatchUp();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14);
    EXPECT_EQ(w().dataforce->text(), "02/12/2026");
    EXPECT_FALSE(w().dataforce->isHidden());
    EXPECT_EQ(LastRecord().kind, RunKind::RunNow);
}

// A record that cannot be written does not fail the run: the journal says so.
TEST_F(ControlTest, ARecordThatCannotBeWrittenIsToldInTheJournal) {
    StderrCapture captured;
    // A directory under the record's name keeps the file from being written, while the rest of the
    // folder works as before.
    fs::create_directory(dir_.file(".TivanoMarcacoes.estado"));
    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=14/12/2026\r\n" + kRecordDec14);

    // Nor when DATA cannot be stored either: on the failure's one line.
    Settings("DATA=13/12/2026\r\n");
    // Now both writes fail, DATA's and the record's. The first makes the run a failure; the second
    // is only added to it.
    fs::permissions(dir_.file("TivanoMarcacoes.ini"),
                    fs::perms::owner_read | fs::perms::group_read);
    EXPECT_THROW(w().processarClick(), std::exception);

    const std::vector<std::string> lines = JournalLines(captured.Text());
    // One line for each run, so the problem with the record never takes a line of its own.
    ASSERT_EQ(lines.size(), 2u) << captured.Text();
    const std::string note = "registo não gravado em ./.TivanoMarcacoes.estado: ";
    EXPECT_TRUE(lines[0].starts_with("Exportação concluida! (dias 2026-12-01 a 2026-12-14; "))
        << lines[0];
    // The note follows the count of punches after a semicolon, among the details in the brackets.
    EXPECT_NE(lines[0].find("marcações escritas; " + note), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Erro: Unable to write to ./TivanoMarcacoes.ini ("))
        << lines[1];
    // The order is part of what is checked: first that DATA did not advance, then the record.
    EXPECT_NE(lines[1].find("; DATA não avançou; " + note), std::string::npos) << lines[1];
}

} // namespace
} // namespace tivano
