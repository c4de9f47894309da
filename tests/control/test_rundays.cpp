// The days of a run on the real window: DATA read as the day the program
// wrote across a change of locale, a DATA later than yesterday warned of,
// and the days REVER reads again.

#include "control/controlfixture.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::At;
using test::ControlTest;
using test::JournalLines;
using test::LocaleFormats;
using test::StderrCapture;

const std::string kRecordDec14 = "DATAREGISTO=2026-12-14 / dd/mm/yyyy\r\n";

class RunDaysTest : public ControlTest {
protected:
    void RemoveDayFiles() {
        for (const std::string& name : DayFiles())
            fs::remove(dir_.file(name));
    }
    // A punch that reached the database after its day was exported.
    void LatePunch(const std::string& day, const std::string& time) {
        db_->Execute("INSERT INTO marcacoes (id, dataval, datahora, sentido, empid, empname, "
                     "sentidochar, diasemana) VALUES (900, '" +
                     day + " 00:00:00.000', '" + day + " " + time +
                     ".000', 1, 42, 'Tardia', 'Entrada', 'Dia')");
    }
    // A file put in place anew is another inode.
    ino_t Inode(const std::string& name) const {
        struct stat info {};
        EXPECT_EQ(::stat(dir_.file(name).c_str(), &info), 0) << name;
        return info.st_ino;
    }
};

// The soak's faults: "03/12/2026" written under pt_PT read as 12 March
// under en_US exported the delivered days again; "11/12/2026" written under
// en_US read as 11 December under pt_PT left days out.
TEST_F(RunDaysTest, DataKeepsItsDayAcrossAChangeOfLocale) {
    // pt_PT, then en_US three days later: only the three new days.
    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(SettingsBytes(),
              "[OPCOES]\r\nDATA=14/12/2026\r\nDATAREGISTO=2026-12-14 / dd/mm/yyyy\r\n");
    RemoveDayFiles(); // the pickup took them
    {
        const ScopedRegional en(LocaleFormats("en_US.UTF-8"));
        clock_.set(At(2026, 12, 18, 7, 30, 10));
        w().processarClick();
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_EQ(DayFiles(), DecemberFiles(15, 17));
        EXPECT_EQ(SettingsBytes(),
                  "[OPCOES]\r\nDATA=12/17/2026\r\nDATAREGISTO=2026-12-17 / mm/dd/yyyy\r\n");
    }

    // en_US on 13 November, then pt_PT on 15 December: every day between.
    RemoveDayFiles();
    {
        const ScopedRegional en(LocaleFormats("en_US.UTF-8"));
        clock_.set(At(2026, 11, 13, 7, 30, 10));
        Settings("DATA=11/10/2026\r\n");
        w().processarClick();
        EXPECT_EQ(SettingsBytes(),
                  "[OPCOES]\r\nDATA=11/12/2026\r\nDATAREGISTO=2026-11-12 / mm/dd/yyyy\r\n");
    }
    RemoveDayFiles();
    clock_.set(At(2026, 12, 15, 7, 30, 10));
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    const std::vector<std::string> files = DayFiles();
    ASSERT_EQ(files.size(), 32u) << "13 November to 14 December";
    EXPECT_EQ(files.front(), "MARCACOES-20261113.csv");
    EXPECT_EQ(files.back(), "MARCACOES-20261214.csv");
    ExpectIdleAfterTick();
}

// A DATA edited after the change that the two formats read as two days
// stops every catch-up, naming both; a day of the date field still runs.
TEST_F(RunDaysTest, AnUnsettledDataStopsEveryCatchUpAndStaysAsItIs) {
    const ScopedRegional en(LocaleFormats("en_US.UTF-8"));
    Settings("INICIO=07:30\r\nDATA=05/12/2026\r\nDATAREGISTO=2026-12-03 / dd/mm/yyyy\r\n");
    const std::string before = SettingsBytes();
    for (int run = 0; run < 2; ++run) {
        run == 0 ? w().ttTimer() : w().processarClick();
        EXPECT_EQ(Outcome().toStdString(),
                  "Erro: DATA in ./TivanoMarcacoes.ini: '05/12/2026' reads as 2026-12-05 in the "
                  "format it was written with (dd/mm/yyyy, DATAREGISTO) and as 2026-05-12 in the "
                  "current one (mm/dd/yyyy): write in DATA the last day exported in full, in the "
                  "current format (mm/dd/yyyy), and remove the line DATAREGISTO");
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_EQ(SettingsBytes(), before);
        ExpectIdleAfterTick();
    }
    ManualDay("12/02/2026");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(2, 2));
    EXPECT_EQ(SettingsBytes(), before);
}

// A clock that ran ahead left DATA in the future: every run says so on its
// journal line; the label keeps its own text.
TEST_F(RunDaysTest, DataLaterThanYesterdayIsWarnedOfAtEveryRun) {
    StderrCapture captured;
    Settings("DATA=20/12/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Ultima data maior que o dia de ontem!");
    ManualDay("02/12/2026");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    Settings("DATA=14/12/2026\r\n");
    w().processarClick();

    const std::string warning =
        " Aviso: DATA em ./TivanoMarcacoes.ini (20/12/2026) é posterior a ontem (2026-12-14): os "
        "dias 2026-12-15 a 2026-12-20 podem estar incompletos ou por exportar; corrija-a para o "
        "último dia exportado por inteiro";
    EXPECT_EQ(
        JournalLines(captured.Text()),
        (std::vector<std::string>{
            "Ultima data maior que o dia de ontem! (DATA 2026-12-20, ontem 2026-12-14)" + warning,
            "Exportação concluida! (dia 2026-12-02; 1 marcação escrita)" + warning,
            "Ultima data maior que o dia de ontem! (DATA 2026-12-14, ontem 2026-12-14)"}));
}

// With REVER, a punch that came late reaches its day's file, also when no
// day is new; the days that did not change are left alone, and DATA moves
// only with new days.
TEST_F(RunDaysTest, ReverBringsALatePunchToItsDay) {
    // Without DATA the first run starts at the earliest punch: the days
    // before it were never exported, and none is read again.
    Settings("REVER=3\r\n");
    w().processarClick();
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
    const std::string settings = SettingsBytes();
    EXPECT_EQ(settings, "[OPCOES]\r\nREVER=3\r\nDATA=14/12/2026\r\n" + kRecordDec14);
    const ino_t dec12 = Inode("MARCACOES-20261212.csv");
    const ino_t dec13 = Inode("MARCACOES-20261213.csv");
    LatePunch("2026-12-13", "16:59:00");

    StderrCapture captured;
    w().processarClick();
    EXPECT_EQ(Outcome(), "Ultima data maior que o dia de ontem!");
    EXPECT_NE(test::ReadFileBytes(dir_.file("MARCACOES-20261213.csv")).find(";42;Tardia;"),
              std::string::npos);
    EXPECT_NE(Inode("MARCACOES-20261213.csv"), dec13);
    EXPECT_EQ(Inode("MARCACOES-20261212.csv"), dec12);
    EXPECT_EQ(SettingsBytes(), settings);
    ExpectIdleAfterTick();

    // A day later: the new day, and the days read again left alone.
    const ino_t rewritten = Inode("MARCACOES-20261213.csv");
    clock_.set(At(2026, 12, 16, 7, 30, 10));
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(Inode("MARCACOES-20261213.csv"), rewritten);
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 15));
    EXPECT_NE(SettingsBytes().find("DATA=15/12/2026\r\n"), std::string::npos) << SettingsBytes();

    EXPECT_EQ(JournalLines(captured.Text()),
              (std::vector<std::string>{
                  "dia 2026-12-13 escrito de novo: 1 marcação a mais, 0 a menos",
                  "Ultima data maior que o dia de ontem! (DATA 2026-12-14, ontem 2026-12-14; 1 "
                  "marcação escrita)",
                  "Exportação concluida! (dia 2026-12-15; 0 marcações escritas)"}));
}

// A REVER that is not a number of days stops the catch-up (not reading the
// days again would lose their late punches without a word); a day of the
// date field is one day, always written, and reads nothing again.
TEST_F(RunDaysTest, ABadReverStopsTheCatchUpButNotTheDayOfTheDateField) {
    Settings("DATA=30/11/2026\r\nREVER=sete\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Erro: REVER in ./TivanoMarcacoes.ini: 'sete' is not a number of days "
                         "from 0 to 366");
    EXPECT_TRUE(DayFiles().empty());
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\nREVER=sete\r\n");

    Settings("DATA=30/11/2026\r\nREVER=3\r\n");
    ManualDay("02/12/2026");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(2, 2));
}

// The record of the days written is no reason to stop a run: the day files
// and DATA are written, and the journal line says what was not, and why
// (a folder in its place can be neither read nor written).
TEST_F(RunDaysTest, ARecordThatCannotBeWrittenIsWarnedOf) {
    fs::create_directory(dir_.file(".TivanoMarcacoes.dias"));
    StderrCapture captured;
    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
    EXPECT_EQ(SettingsBytes(),
              "[OPCOES]\r\nDATA=14/12/2026\r\nDATAREGISTO=2026-12-14 / dd/mm/yyyy\r\n");
    const std::vector<std::string> lines = JournalLines(captured.Text());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(
        "escritas) Aviso: Unable to read ./.TivanoMarcacoes.dias (a folder, not a regular file): "
        "os dias escritos não ficaram registados, e REVER pode vir a escrevê-los de novo"))
        << lines[0];
}

} // namespace
} // namespace tivano
