/*
 * Drives the program's window through a tick and compares its texts, its captured output and the
 * working folder with what a failed or a full run should leave. SetUp writes the settings and then
 * makes the window, while the connection file comes from WriteUdl, and the folder checks count on
 * both files. Tick stores the descriptor count and the output that ExpectIdleAfterTick and
 * ExpectSecretKept read later, so it has to run before them.
 */
#include "dbfaults/faultwindow.h"

#include "control/runrecord.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>

namespace tivano::test {

namespace fs = std::filesystem;

namespace {
const std::string kGolden = std::string(TIVANO_TEST_DATA) + "/golden/";
} // namespace

void FaultWindowTest::SetUp() {
    Settings(kSettings);
    window_ = std::make_unique<Tmain>();
}

void FaultWindowTest::TearDown() {
    // The window goes while the folder and the clock, members of the fixture, still exist. After a
    // skipped SetUp the pointer is null and this does nothing.
    window_.reset();
}

void FaultWindowTest::Settings(const std::string& bytes) {
    WriteFileBytes(dir_.file("TivanoMarcacoes.ini"), bytes);
}

std::string FaultWindowTest::SettingsBytes() const {
    return Read("TivanoMarcacoes.ini");
}

void FaultWindowTest::WriteUdl(const std::string& bytes) {
    WriteFileBytes(dir_.file("Tivano.UDL"), bytes);
}

std::vector<std::string> FaultWindowTest::Files() const {
    // The outcome of every run is recorded beside the settings.
    const std::string record = fs::path(kRunRecordFileName).filename().string();
    std::vector<std::string> files = SortedNames(dir_.path());
    // Removing a name keeps the order of the others, so the list stays sorted, as
    // ExpectNothingWritten needs.
    files.erase(std::remove(files.begin(), files.end(), record), files.end());
    return files;
}

std::string FaultWindowTest::Read(const std::string& name) const {
    return ReadFileBytes(dir_.file(name));
}

QString FaultWindowTest::Outcome() const {
    return window_->tentativa->text();
}

void FaultWindowTest::NoteDescriptors() {
    descriptorsBeforeTick_ = OpenFileDescriptors();
}

void FaultWindowTest::Tick() {
    // Counted before the captures start, since they open files of their own, which would raise the
    // limit and could hide a connection left open.
    NoteDescriptors();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    w().ttTimer();
    output_ = ::testing::internal::GetCapturedStdout();
    output_ += ::testing::internal::GetCapturedStderr();
}

void FaultWindowTest::ExpectIdleAfterTick() {
    EXPECT_FALSE(w().Exporting());
    EXPECT_TRUE(w().tt->isActive());
    EXPECT_EQ(w().tt->interval(), 60000);
    EXPECT_TRUE(w().lbcurrentmode->isHidden());
    EXPECT_TRUE(w().btstop->isHidden());
    EXPECT_FALSE(forced);
    // The count before the tick is an upper limit: with 20 noted, 19 or 20 passes and 21 fails.
    EXPECT_LE(WaitForOpenFileDescriptors(descriptorsBeforeTick_), descriptorsBeforeTick_)
        << "a connection of the tick is still open";
}

void FaultWindowTest::ExpectSecretKept(const std::string& secret) {
    EXPECT_EQ(lasterror.find(secret), std::string::npos) << lasterror;
    EXPECT_EQ(Outcome().toStdString().find(secret), std::string::npos) << Outcome().toStdString();
    EXPECT_EQ(output_.find(secret), std::string::npos) << output_;
    for (const std::string& name : Files()) {
        if (name != "Tivano.UDL") {
            EXPECT_EQ(Read(name).find(secret), std::string::npos) << name;
        }
    }
}

void FaultWindowTest::ExpectNothingWritten(const std::vector<std::string>& kept) {
    EXPECT_EQ(SettingsBytes(), kSettings);
    std::vector<std::string> expected = kept;
    // Callers name only the day files. The list is sorted again because vectors compare position
    // by position: MARCACOES-20261201.csv, Tivano.UDL, TivanoMarcacoes.ini.
    expected.insert(expected.end(), {"Tivano.UDL", "TivanoMarcacoes.ini"});
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files = Files();
    // Neither is a day file: the database, and the record of the days
    // written before the fault.
    std::erase_if(files, [](const std::string& name) {
        return name == "punches.db" || name == ".TivanoMarcacoes.dias";
    });
    EXPECT_EQ(files, expected) << "no half-written day file and no temporary file";
}

void FaultWindowTest::ExpectFullRun(const std::string& first) {
    EXPECT_EQ(Outcome(), "Exportação concluida!") << lasterror;
    EXPECT_EQ(SettingsBytes(), "[OPCOES]\r\nINICIO=07:30\r\nDATA=03/12/2026\r\n"
                               "DATAREGISTO=2026-12-03 / dd/mm/yyyy\r\n");
    EXPECT_EQ(Read(DayFile(1)), ReadFileBytes(kGolden + first));
    EXPECT_EQ(Read(DayFile(2)), ReadFileBytes(kGolden + "20261202.csv"));
    EXPECT_EQ(Read(DayFile(3)), ReadFileBytes(kGolden + "20261203.csv"));
    // Three day files, then the settings, the connection file and the record of days: 6 in all, or
    // 7 when the database is a file in this folder.
    EXPECT_EQ(Files().size(), 3u + 3u + (fs::exists(dir_.path() / "punches.db") ? 1u : 0u))
        << "nothing but the day files and the record of them";
}

std::string FaultWindowTest::DayFile(int december) {
    // Days below 10 get a leading zero: 3 gives MARCACOES-20261203.csv, 12 gives
    // MARCACOES-20261212.csv.
    return "MARCACOES-202612" + std::string(december < 10 ? "0" : "") + std::to_string(december) +
           ".csv";
}

} // namespace tivano::test
