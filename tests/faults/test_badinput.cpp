// Input that makes no sense, as the real window meets it: settings and
// connection files that are damaged or in another encoding, start times,
// last exported days and typed days that are not what they should be.

#include "control/controlfixture.h"
#include "export/startup.h"

#include <QTest>

namespace tivano {
namespace {

using test::AnswerNextBox;
using test::BoxSeen;

std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string Junk(std::size_t size) {
    std::string junk;
    for (std::size_t i = 0; i < size; ++i)
        junk += static_cast<char>((i * 7919 + 13) % 256);
    return junk;
}

class BadInputTest : public test::ControlTest {
protected:
    void SettingsFile(const std::string& bytes) {
        test::WriteFileBytes(dir_.file("TivanoMarcacoes.ini"), bytes);
    }
};

TEST_F(BadInputTest, StartTimesThatAreNotTimes) {
    for (const std::string& inicio : std::vector<std::string>{
             "7h30", "24:00", "07:60", "07:30:60", "07:30:00,1000", "-1:30", "07:30 XM", "13:30 PM",
             "07.30", "07:30x", std::string(2047, '7'), "０７:３０"}) {
        SCOPED_TRACE(inicio);
        Settings("INICIO=" + inicio + "\r\nDATA=30/11/2026\r\n");
        w().ttTimer();
        EXPECT_EQ(Outcome(), "Hora de inicio incorrecta!");
        EXPECT_TRUE(DayFiles().empty());
        ExpectIdleAfterTick();
    }
    // Control characters are not taken at all, and said so.
    Settings("INICIO=\x01\x02\r\nDATA=30/11/2026\r\n");
    w().ttTimer();
    EXPECT_EQ(Outcome(), "Erro: INICIO in ./TivanoMarcacoes.ini holds a control character "
                         "(U+0001) at character 1: the value is not used");
    EXPECT_TRUE(DayFiles().empty());
    ExpectIdleAfterTick();
}

TEST_F(BadInputTest, SettingsFilesThatAreJunkReadAsDefaults) {
    for (const std::string& bytes :
         {Junk(4096), std::string(1 << 20, '\0'), std::string("[OPCOES]\r\nINIC"),
          Utf16Le(u"[OPCOES]\r\nINICIO=07:30\r\n").substr(0, 21)}) {
        SettingsFile(bytes);
        w().ttTimer();
        EXPECT_EQ(Outcome(), "Não definiu hora de inicio!");
        EXPECT_EQ(test::ReadFileBytes(dir_.file("TivanoMarcacoes.ini")), bytes);
        ExpectIdleAfterTick();
    }
}

// Notepad's "Unicode": the scheduled run reads it and records DATA in it.
TEST_F(BadInputTest, SettingsFileInUtf16RunsTheSchedule) {
    SettingsFile(Utf16Le(u"; Exportação\r\n[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\n"));
    w().ttTimer();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
    EXPECT_EQ(test::ReadFileBytes(dir_.file("TivanoMarcacoes.ini")),
              Utf16Le(u"; Exportação\r\n[OPCOES]\r\nINICIO=07:30\r\nDATA=14/12/2026\r\n"
                      u"DATAREGISTO=2026-12-14 / dd/mm/yyyy\r\n"));
}

TEST_F(BadInputTest, ConnectionFilesThatDescribeNoConnection) {
    for (const std::string& bytes : {Junk(4096), std::string(64, '\0'), std::string("\xFF\xFE"),
                                     Utf16Le(u"[oledb]\r\n; only a comment\r\n")}) {
        test::WriteFileBytes(dir_.file("Tivano.UDL"), bytes);
        Settings("DATA=30/11/2026\r\n");
        w().processarClick();
        EXPECT_EQ(Outcome(), "Erro: The connection file ./Tivano.UDL does not describe a "
                             "database connection");
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\n");
        ExpectIdleAfterTick();
    }
}

TEST_F(BadInputTest, ConnectionFileInUtf16IsRead) {
    std::u16string connection;
    for (const char c : db_->ConnectionString())
        connection += static_cast<char16_t>(static_cast<unsigned char>(c));
    test::WriteFileBytes(dir_.file("Tivano.UDL"),
                         Utf16Le(u"[oledb]\r\n; Everything after this line is an OLE DB "
                                 u"initstring\r\n" +
                                 connection + u"\r\n"));
    Settings("DATA=30/11/2026\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), DecemberFiles(1, 14));
}

TEST_F(BadInputTest, BaseNameOf260CharactersOrMore) {
    const std::string base(247, 'b'); // + "-YYYYMMDD.csv": 260 characters
    Settings("DATA=30/11/2026\r\nFICHEIRO=" + base + "\r\n");
    w().processarClick();
    EXPECT_EQ(Outcome().toStdString(), "Erro: Day file name too long (260 characters, at most "
                                       "259): " +
                                           base + "-20261201.csv");
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\nFICHEIRO=" + base + "\r\n");
    ExpectIdleAfterTick();
}

// Days the export cannot count: refused with the limits, nothing written,
// the typed day kept for the operator to mend.
TEST_F(BadInputTest, TypedDaysOutsideTheCountableRange) {
    for (const char* day : {"05/06/2079", "07/06/2079", "31/12/9999", "29/12/1899", "01/01/0001"}) {
        SCOPED_TRACE(day);
        Settings("DATA=30/11/2026\r\n");
        ManualDay(day);
        w().processarClick();
        EXPECT_EQ(Outcome(), "Erro: Date out of range: only the days from 30/12/1899 to "
                             "04/06/2079 can be exported");
        EXPECT_TRUE(DayFiles().empty());
        EXPECT_EQ(w().dataforce->text(), day);
        EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nDATA=30/11/2026\r\n");
        ExpectIdleAfterTick();
    }
    ManualDay("04/06/2079");
    w().processarClick();
    EXPECT_EQ(Outcome(), "Exportação concluida!");
    EXPECT_EQ(DayFiles(), std::vector<std::string>{"MARCACOES-20790604.csv"});
}

// Enter on a typed text that is not a date warns, and runs nothing.
TEST_F(BadInputTest, TypedTextsThatAreNotDates) {
    w().show();
    QApplication::setActiveWindow(&w());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    for (const char* typed : {"31/02/2026", "1/13/2026", "2026-12-01", "01/12/2026 08:00", "//",
                              "1.12.2026", "0/12/2026", "1/1/1/1", "ontem", "\x01"}) {
        SCOPED_TRACE(typed);
        w().Image1MouseDown(Qt::LeftButton, Qt::ControlModifier, 5, 5);
        ASSERT_FALSE(w().dataforce->isHidden());
        w().dataforce->setText(typed);
        BoxSeen box;
        AnswerNextBox(box);
        QTest::keyClick(w().dataforce, Qt::Key_Return);
        test::AwaitAnswer(box);
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, "Data incorrecta!");
        EXPECT_TRUE(DayFiles().empty());
        w().Image1MouseDown(Qt::LeftButton, Qt::ControlModifier, 5, 5); // hide again
    }
}

// A FICHEIRO with a NUL at start: one line says so, and the start looks
// for no left temporary files under a name the value does not hold.
TEST_F(BadInputTest, AFicheiroWithAControlCharacterIsSaidAtStart) {
    SettingsFile(std::string("[OPCOES]\r\nFICHEIRO=.\\M\0ARC\r\n", 28));
    EXPECT_EQ(ReportOnWorkingFolder(),
              std::vector<std::string>{"FICHEIRO in ./TivanoMarcacoes.ini holds a control "
                                       "character (U+0000) at character 4: the value is not used"});
}

} // namespace
} // namespace tivano
