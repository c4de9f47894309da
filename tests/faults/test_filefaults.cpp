// Faults of the disk and of the settings file, met by the real window: the
// operator reads what went wrong, the files written before stay, the day in
// progress keeps its earlier file, no temporary file is left, DATA does not
// move, the schedule goes on, and once the fault is gone the next run
// exports the same days in full.

#include "control/controlfixture.h"
#include "control/runrecord.h"
#include "export/startup.h"
#include "faults/mounts.h"
#include "platform/ioerror.h"

#include <QPushButton>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tivano {
namespace {

using test::AnswerNextBox;
using test::BoxSeen;
using test::CanMount;
namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;

// Passes the bytes on until `limit` bytes have gone into the file of a
// name ending in `victim`, then fails as a full disk does.
class FillingSink final : public FileSink {
public:
    FillingSink(std::unique_ptr<FileSink> real, std::size_t limit)
        : real_(std::move(real)), left_(limit) {}
    void write(std::string_view bytes) override {
        if (bytes.size() > left_)
            ThrowInOutError(ENOSPC);
        left_ -= bytes.size();
        real_->write(bytes);
    }
    void commit() override { real_->commit(); }

private:
    std::unique_ptr<FileSink> real_;
    std::size_t left_;
};

class FileFaultTest : public test::ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        fs::create_directory(out());
        Settings("DATA=30/11/2026\r\nFICHEIRO=.\\out\\M\r\n");
    }
    fs::path out() const { return dir_.path() / "out"; }
    std::string OutFile(int december) const {
        return (out() / ("M-202612" + std::string(december < 10 ? "0" : "") +
                         std::to_string(december) + ".csv"))
            .string();
    }
    std::vector<std::string> OutNames(int first, int last) const {
        std::vector<std::string> names;
        for (int day = first; day <= last; ++day)
            names.push_back(fs::path(OutFile(day)).filename().string());
        return names;
    }
    // "Processar já" as the operator presses it.
    void PressProcessar() { w().processar->click(); }
    void ExpectFailedRun(const std::string& message, const std::string& settingsBefore) {
        EXPECT_EQ(Outcome().toStdString(), "Erro: " + message);
        EXPECT_EQ(SettingsBytes(), settingsBefore) << "DATA does not move";
        ExpectIdleAfterTick();
    }
    void ExpectFullRunAfterwards() {
        PressProcessar();
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_EQ(test::SortedNames(out()), OutNames(1, 14));
        EXPECT_NE(SettingsBytes().find("DATA=14/12/2026"), std::string::npos) << SettingsBytes();
    }
};

TEST_F(FileFaultTest, MissingFolder) {
    fs::remove(out());
    const std::string before = SettingsBytes();
    testing::internal::CaptureStderr();
    PressProcessar();
    const std::string journal = testing::internal::GetCapturedStderr();
    ExpectFailedRun("Invalid filename", before);
    // The label has no room for which file and why; the journal has.
    EXPECT_NE(journal.find(" Erro: Invalid filename (dias 2026-12-01 a 2026-12-14; 0 marcações "
                           "escritas; falhou no dia 2026-12-01: ./out/M-20261201.csv: No such "
                           "file or directory)"),
              std::string::npos)
        << journal;
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_TRUE(DayFiles().empty());

    fs::create_directory(out());
    ExpectFullRunAfterwards();
}

TEST_F(FileFaultTest, FolderThatTakesNoFile) {
    std::unique_ptr<test::ScopedTmpfs> mount;
    if (CanMount())
        mount = std::make_unique<test::ScopedTmpfs>(out().string(), 1024 * kKiB);
    test::WriteFileBytes(OutFile(1), "earlier\r\n");
    if (mount)
        mount->SetReadOnly(true); // binds root too
    else
        dm->createFile = [](const std::string&) -> std::unique_ptr<FileSink> {
            ThrowInOutError(EROFS);
        };
    const std::string before = SettingsBytes();
    PressProcessar();
    ExpectFailedRun("File access denied", before);
    EXPECT_EQ(test::SortedNames(out()), OutNames(1, 1));
    EXPECT_EQ(test::ReadFileBytes(OutFile(1)), "earlier\r\n");

    if (mount)
        mount->SetReadOnly(false);
    dm->createFile = CreateAtomicFile;
    ExpectFullRunAfterwards();
}

TEST_F(FileFaultTest, FullDisk) {
    // 2 December is too big for what is left of the disk.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += std::string(i ? "," : "") + "(" + std::to_string(100 + i) +
                ", 1, '2026-12-02 00:00:00.000', '2026-12-02 10:00:00.000', NULL, 1, " +
                std::to_string(i) + ", 'Maria da Conceição', 'Entrada', 'Quarta')";
    db_->Execute("INSERT INTO marcacoes (id, terminal, dataval, datahora, obs, sentido, empid, "
                 "empname, sentidochar, diasemana) VALUES " +
                 many);
    std::unique_ptr<test::ScopedTmpfs> mount;
    if (CanMount())
        mount = std::make_unique<test::ScopedTmpfs>(out().string(), 64 * kKiB);
    else
        dm->createFile = [](const std::string& path) -> std::unique_ptr<FileSink> {
            return std::make_unique<FillingSink>(CreateAtomicFile(path), 60 * kKiB);
        };
    test::WriteFileBytes(OutFile(2), "earlier\r\n");

    const std::string before = SettingsBytes();
    testing::internal::CaptureStderr();
    PressProcessar();
    const std::string journal = testing::internal::GetCapturedStderr();
    ExpectFailedRun("I/O error 112", before);
    if (mount)
        EXPECT_NE(journal.find(" Erro: I/O error 112 (dias 2026-12-01 a 2026-12-14; 8 marcações "
                               "escritas; falhou no dia 2026-12-02: ./out/M-20261202.csv: No "
                               "space left on device)"),
                  std::string::npos)
            << journal;
    EXPECT_EQ(test::SortedNames(out()), OutNames(1, 2)) << "no temporary file, no later day";
    const std::string firstDay = test::ReadFileBytes(OutFile(1));
    EXPECT_EQ(test::ReadFileBytes(OutFile(2)), "earlier\r\n");

    if (mount)
        mount->Resize(4 * 1024 * kKiB);
    dm->createFile = CreateAtomicFile;
    ExpectFullRunAfterwards();
    EXPECT_EQ(test::ReadFileBytes(OutFile(1)), firstDay) << "the day written before was whole";
    const std::string secondDay = test::ReadFileBytes(OutFile(2));
    EXPECT_EQ(std::count(secondDay.begin(), secondDay.end(), '\n'), 1 + 1 + 3000);
}

// An earlier day file is replaced as creating it anew over it would be: a
// read-only one is not replaced, a link is written where it leads, the
// owner and group stay (the permissions too, from a file of this user's
// own), and a file with another hard link leaves that other name its
// earlier content.
TEST_F(FileFaultTest, EarlierDayFiles) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const std::string day2 = OutFile(2);
    const std::string earlier = "earlier\r\n";
    // Root gives any owner; another user its own, and one of its groups.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 1 : ::getegid();
    const auto statOf = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    };
    const auto isDay2 = [](const std::string& bytes) {
        return bytes.starts_with("DATAVALOR;") &&
               bytes.find("\r\n02/12/2026;") != std::string::npos;
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string outcome;
        std::function<void()> check;
    } cases[] = {
        {"read-only",
         [&] {
             test::WriteFileBytes(day2, earlier);
             fs::permissions(day2, fs::perms(0444));
         },
         "Erro: File access denied",
         [&] {
             EXPECT_EQ(test::ReadFileBytes(day2), earlier);
             EXPECT_EQ(statOf(day2).st_mode & 07777, 0444u);
             EXPECT_EQ(test::SortedNames(out()), OutNames(1, 2))
                 << "day 1 done, no temporary, no day 3";
             fs::permissions(day2, fs::perms(0644));
             ExpectFullRunAfterwards();
         }},
        {"symbolic link",
         [&] {
             test::WriteFileBytes((elsewhere / "real.csv").string(), earlier);
             fs::create_symlink(elsewhere / "real.csv", day2);
         },
         "Exportação concluida!",
         [&] {
             EXPECT_TRUE(fs::is_symlink(day2));
             EXPECT_TRUE(isDay2(test::ReadFileBytes((elsewhere / "real.csv").string())));
             EXPECT_EQ(test::SortedNames(elsewhere), std::vector<std::string>{"real.csv"});
         }},
        {"owner, group and permissions",
         [&] {
             test::WriteFileBytes(day2, earlier);
             ASSERT_EQ(::chown(day2.c_str(), owner, group), 0);
             fs::permissions(day2, fs::perms(0640));
         },
         "Exportação concluida!",
         [&] {
             const struct stat after = statOf(day2);
             EXPECT_TRUE(isDay2(test::ReadFileBytes(day2)));
             EXPECT_EQ(after.st_uid, owner);
             EXPECT_EQ(after.st_gid, group);
             // Another user's permissions are not taken: the umask's instead.
             const mode_t mask = ::umask(0);
             ::umask(mask);
             EXPECT_EQ(after.st_mode & 07777, owner == ::geteuid() ? 0640u : 0666u & ~mask);
         }},
        {"hard link",
         [&] {
             test::WriteFileBytes(day2, earlier);
             fs::create_hard_link(day2, elsewhere / "payroll.csv");
         },
         "Exportação concluida!",
         [&] {
             EXPECT_TRUE(isDay2(test::ReadFileBytes(day2)));
             EXPECT_EQ(test::ReadFileBytes((elsewhere / "payroll.csv").string()), earlier);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out());
        fs::remove_all(elsewhere);
        fs::create_directory(out());
        fs::create_directory(elsewhere);
        Settings("DATA=30/11/2026\r\nFICHEIRO=.\\out\\M\r\n");
        c.arrange();
        const std::string before = SettingsBytes();
        PressProcessar();
        EXPECT_EQ(Outcome().toStdString(), c.outcome);
        if (c.outcome.starts_with("Erro"))
            EXPECT_EQ(SettingsBytes(), before) << "DATA does not move";
        else
            EXPECT_EQ(test::SortedNames(out()), OutNames(1, 14));
        ExpectIdleAfterTick();
        c.check();
    }
}

// A program killed in the middle of a day (SIGKILL, a power loss) leaves
// its temporary day file; the next start removes it, and says so.
TEST_F(FileFaultTest, TemporaryFileOfAKilledProgramGoesAtTheNextStart) {
    test::WriteFileBytes(OutFile(2), "earlier\r\n");
    const pid_t killed = ::fork();
    if (killed == 0) {
        auto file = CreateAtomicFile(OutFile(2));
        file->write(std::string(100 * kKiB, 'x'));
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = test::SortedNames(out());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with(".M-20261202.csv." + std::to_string(killed) + "."));

    const std::vector<std::string> said = ReportOnWorkingFolder();
    EXPECT_EQ(test::SortedNames(out()), OutNames(2, 2));
    EXPECT_EQ(test::ReadFileBytes(OutFile(2)), "earlier\r\n");
    EXPECT_EQ(said, std::vector<std::string>{"Removed ./out/" + left[0] +
                                             ", left by a program that ended in the middle of a "
                                             "day"});
}

// The same for the program's files in the working folder: the settings
// file, killed while DATA was written, and the outcome's record.
TEST_F(FileFaultTest, WorkingFilesOfAKilledProgramGoAtTheNextStart) {
    for (const std::string name :
         {"TivanoMarcacoes.ini", ".TivanoMarcacoes.estado", ".TivanoMarcacoes.dias"}) {
        SCOPED_TRACE(name);
        const std::string before = SettingsBytes();
        const pid_t killed = ::fork();
        if (killed == 0) {
            auto file = CreateAtomicFile("./" + name);
            file->write(std::string(100 * kKiB, 'x')); // past the buffer: on disk
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFSIGNALED(status));
        const std::string left = "." + name + "." + std::to_string(killed) + ".";
        const auto names = test::SortedNames(dir_.path());
        ASSERT_TRUE(std::any_of(names.begin(), names.end(),
                                [&](const std::string& n) { return n.starts_with(left); }));

        const std::vector<std::string> said = ReportOnWorkingFolder({kRunRecordFileName});
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].starts_with("Removed ./" + left)) << said[0];
        EXPECT_TRUE(said[0].ends_with(", left by a program that ended while it wrote the file"));
        for (const std::string& n : test::SortedNames(dir_.path()))
            EXPECT_FALSE(n.starts_with(left)) << n;
        EXPECT_EQ(SettingsBytes(), before);
    }
}

// A folder of the day files that this user cannot write to is said at
// start, not found at the start minute.
TEST_F(FileFaultTest, DayFilesFolderThatTakesNoFileIsSaidAtStart) {
    EXPECT_TRUE(ReportOnWorkingFolder().empty());
    fs::remove(out());
    const std::vector<std::string> said = ReportOnWorkingFolder();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "The folder of the day files, ./out, takes no file of this user (No such "
                       "file or directory): the export will fail there until it does");
    // Unwritable for this user: a child that is not root, which may read
    // the working folder (a settings file it cannot read fails every run).
    fs::create_directory(out());
    fs::permissions(out(), fs::perms(0555));
    fs::permissions(dir_.path(), fs::perms(0755));
    const int status = test::InChildProcess([] {
        if (!test::BecomeNobody())
            return 2;
        // The working folder, open to others here, is warned of too.
        const std::vector<std::string> said = ReportOnWorkingFolder();
        return std::count_if(said.begin(), said.end(),
                             [](const std::string& line) {
                                 return line.starts_with(
                                            "The folder of the day files, ./out, takes no file") &&
                                        line.find("(Permission denied)") != std::string::npos;
                             }) == 1
                   ? 0
                   : 1;
    });
    fs::permissions(out(), fs::perms(0755));
    EXPECT_TRUE(status == 0 || status == 2) << status;
}

// A connection file with a password that others may read: one warning
// line at start, and the program works as before.
TEST_F(FileFaultTest, ReadableConnectionPasswordIsWarnedOfAndStillWorks) {
    const std::string udl = dir_.file("Tivano.UDL");
    test::WriteFileBytes(udl, db_->ConnectionString() + ";PWD={not really needed}");
    fs::permissions(udl, fs::perms(0644));
    const std::vector<std::string> said = ReportOnWorkingFolder();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("Warning: ./Tivano.UDL holds the database password"))
        << said[0];
    EXPECT_EQ(said[0].find("not really needed"), std::string::npos);
    ExpectFullRunAfterwards();
}

// The export is done, but DATA cannot be written: the operator is told,
// the schedule goes on, and the next run exports the same days again.
TEST_F(FileFaultTest, SettingsFileThatCannotBeWritten) {
    // Day files outside the working folder, which may become read-only.
    test::TempDir elsewhere;
    const std::string settings = "DATA=30/11/2026\r\nFICHEIRO=" + elsewhere.file("M") + "\r\n";
    enum class Way { OwnerWriteBitClear, ReadOnlyFileSystem };
    for (const Way way : {Way::OwnerWriteBitClear, Way::ReadOnlyFileSystem}) {
        SCOPED_TRACE(way == Way::OwnerWriteBitClear ? "owner's write bit clear"
                                                    : "read-only file system");
        if (way == Way::ReadOnlyFileSystem && !CanMount())
            continue; // covered by the seam in the settings file's own tests
        Settings(settings);
        const std::string before = SettingsBytes();
        std::unique_ptr<test::ScopedReadOnlyBind> readOnly;
        if (way == Way::OwnerWriteBitClear)
            fs::permissions(dir_.file("TivanoMarcacoes.ini"), fs::perms::owner_write,
                            fs::perm_options::remove);
        else
            readOnly = std::make_unique<test::ScopedReadOnlyBind>(dir_.path().string());
        fs::current_path(dir_.path()); // into the mount on top

        BoxSeen box;
        AnswerNextBox(box);
        testing::internal::CaptureStderr();
        PressProcessar();
        test::AwaitAnswer(box);
        const std::string journal = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.text, "Unable to write to ./TivanoMarcacoes.ini.");
        // One line, the failure's, once DATA was to be stored: no
        // "concluida" before it, no second line for the box.
        const std::string why = way == Way::OwnerWriteBitClear
                                    ? "the file is read-only"
                                    : "./TivanoMarcacoes.ini: Read-only file system";
        const std::regex journalLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*$)",
                                     std::regex::multiline);
        EXPECT_EQ(std::distance(std::sregex_iterator(journal.begin(), journal.end(), journalLine),
                                std::sregex_iterator()),
                  1)
            << journal;
        EXPECT_NE(journal.find(" Erro: Unable to write to ./TivanoMarcacoes.ini (dias 2026-12-01 "
                               "a 2026-12-14; 9 marcações escritas; " +
                               why + "; DATA não avançou"),
                  std::string::npos)
            << journal;
        EXPECT_EQ(box.title, "Tivano Export");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_EQ(test::SortedNames(elsewhere.path()).size(), 14u);
        EXPECT_EQ(SettingsBytes(), before);
        ExpectIdleAfterTick();

        readOnly.reset();
        fs::current_path(dir_.path());
        fs::permissions(dir_.file("TivanoMarcacoes.ini"), fs::perms::owner_write,
                        fs::perm_options::add);
        fs::remove_all(elsewhere.path());
        fs::create_directory(elsewhere.path());
        PressProcessar();
        EXPECT_EQ(Outcome(), "Exportação concluida!");
        EXPECT_EQ(test::SortedNames(elsewhere.path()).size(), 14u) << "the same days again";
        EXPECT_NE(SettingsBytes().find("DATA=14/12/2026"), std::string::npos);
    }
}

// A folder where the settings file should be is no file without keys (its
// empty DATA would export from the earliest punch into .\MARCACOES): a
// scheduled tick says so, "Processar já" fails, and nothing is exported.
TEST_F(FileFaultTest, SettingsFileThatIsAFolder) {
    fs::remove(dir_.file("TivanoMarcacoes.ini"));
    fs::create_directory(dir_.file("TivanoMarcacoes.ini"));
    w().ttTimer();
    EXPECT_EQ(Outcome(), "Erro: File access denied");
    EXPECT_TRUE(DayFiles().empty());
    ExpectIdleAfterTick();

    PressProcessar();
    EXPECT_EQ(Outcome(), "Erro: File access denied");
    EXPECT_TRUE(DayFiles().empty());
    EXPECT_TRUE(fs::is_directory(dir_.file("TivanoMarcacoes.ini")));
    EXPECT_TRUE(fs::is_empty(dir_.file("TivanoMarcacoes.ini")));
    ExpectIdleAfterTick();
}

} // namespace
} // namespace tivano
