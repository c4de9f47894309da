#pragma once
// The real window on a working folder of its own: a SQLite punch database
// with the fixture punches, a settings file, the clock and the formats
// under the test's hand.

#include "control/scheduler.h"
#include "export/_dm.h"
#include "export/settings.h"
#include "platform/dateformat.h"
#include "platform/inifile.h"
#include "support/fixedclock.h"
#include "support/punchdb.h"
#include "support/testsupport.h"
#include "support/workingfolder.h"
#include "ui/_main.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tivano::test {

namespace fs = std::filesystem;

// What a modal message box said before the test answered it with OK.
struct BoxSeen {
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next message box that opens, recording it.
inline void AnswerNextBox(BoxSeen& seen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true, box->windowTitle(), box->text(), box->icon()};
        poll->stop();
        poll->deleteLater();
        box->button(QMessageBox::Ok)->click();
    });
    poll->start(5);
}

// Waits until AnswerNextBox has answered its box: a box shows without
// waiting, so the handler that opens it returns while it is still open.
inline void AwaitAnswer(const BoxSeen& seen) {
    for (int i = 0; i < 2000 && !seen.seen; ++i)
        QTest::qWait(5);
}

// A working folder with the fixture punches of 1 and 2 December 2026, the
// window on it, today 15 December 2026 at 07:30:10, Portuguese formats.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = CreateSqliteDatabase(dir_.path().string());
        WriteFileBytes(dir_.file("Tivano.UDL"), db_->ConnectionString());
        db_->CreateTable();
        db_->InsertFixturePunches();
        window_ = std::make_unique<Tmain>();
    }
    void TearDown() override { window_.reset(); }

    Tmain& w() { return *window_; }
    void Settings(const std::string& lines) {
        WriteFileBytes(dir_.file("TivanoMarcacoes.ini"), "[OPCOES]\r\n" + lines);
    }
    std::string SettingsBytes() const {
        return fs::exists(dir_.file("TivanoMarcacoes.ini"))
                   ? ReadFileBytes(dir_.file("TivanoMarcacoes.ini"))
                   : std::string("(none)");
    }
    std::vector<std::string> DayFiles() const {
        std::vector<std::string> names = SortedNames(dir_.path());
        std::erase_if(names, [](const std::string& name) { return !name.ends_with(".csv"); });
        return names;
    }
    std::vector<std::string> DecemberFiles(int first, int last) const {
        std::vector<std::string> names;
        for (int day = first; day <= last; ++day)
            names.push_back("MARCACOES-202612" + std::string(day < 10 ? "0" : "") +
                            std::to_string(day) + ".csv");
        return names;
    }
    QString Outcome() { return w().tentativa->text(); }
    void ExpectIdleAfterTick() {
        EXPECT_TRUE(w().lbcurrentmode->isHidden());
        EXPECT_TRUE(w().btstop->isHidden());
        EXPECT_FALSE(forced);
        EXPECT_TRUE(w().tt->isActive());
        EXPECT_EQ(w().tt->interval(), 60000);
        EXPECT_FALSE(w().Exporting());
    }
    void ManualDay(const QString& text) {
        w().lbdataforce->show();
        w().dataforce->show();
        w().dataforce->setText(text);
    }

    // The message loop as the program runs it while an export works.
    WorkingFolder folder_{WorkingFolder::Settings::Window,
                          [] { QCoreApplication::processEvents(); }};
    const TempDir& dir_ = folder_.dir;
    FixedClock clock_{At(2026, 12, 15, 7, 30, 10)};
    ScopedClock scopedClock_{clock_};
    std::unique_ptr<PunchDatabase> db_;
    std::unique_ptr<Tmain> window_;
};

// What the program writes on standard error while it lives.
class StderrCapture final {
public:
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        Restore();
        std::fclose(file_);
    }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* file_;
    int saved_;
};

// The journal's lines in `text`, without their date and time.
inline std::vector<std::string> JournalLines(const std::string& text) {
    std::vector<std::string> lines;
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::smatch match;
        const std::string line = text.substr(start, end - start);
        if (std::regex_match(line, match, stamp))
            lines.push_back(match[1]);
    }
    return lines;
}

} // namespace tivano::test
