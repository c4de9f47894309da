#pragma once
// The real window on a working folder of its own, offscreen, today 4
// December 2026 at 07:30:10 and INICIO=07:30, so that every tick is a
// scheduled run over 1 to 3 December; and the checks that a failed run left
// everything as it was.

#include "dbfaults/owncluster.h"
#include "export/_dm.h"
#include "platform/datetime.h"
#include "platform/regional.h"
#include "support/fixedclock.h"
#include "support/testsupport.h"
#include "support/workingfolder.h"
#include "ui/_main.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tivano::test {

class FaultWindowTest : public ::testing::Test {
protected:
    // DATA of 30 November: a run exports 1 to 3 December.
    static constexpr const char* kSettings = "[OPCOES]\r\nINICIO=07:30\r\nDATA=30/11/2026\r\n";

    void SetUp() override;
    void TearDown() override;

    Tmain& w() { return *window_; }
    void Settings(const std::string& bytes);
    std::string SettingsBytes() const;
    void WriteUdl(const std::string& bytes);
    // Every file in the working folder, by name, the outcome's record aside.
    std::vector<std::string> Files() const;
    std::string Read(const std::string& name) const;
    QString Outcome() const;

    // One tick through the window's timer handler, what the program writes
    // to stdout and stderr meanwhile kept in `output_`.
    void Tick();
    // What the process holds open before a tick that does not come through
    // Tick().
    void NoteDescriptors();
    // The tick is over: its guard released, the timer armed again for a
    // minute, the progress label and the stop button hidden, and no
    // connection left (the process holds no more files and sockets than
    // before the tick).
    void ExpectIdleAfterTick();
    // `secret` is in nothing the program showed or wrote, the connection
    // file aside.
    void ExpectSecretKept(const std::string& secret);
    // After a failed run: the settings as they were, the files of `kept`
    // (finished days and the failing day's earlier one) and nothing else.
    void ExpectNothingWritten(const std::vector<std::string>& kept);
    // A later run that exported 1 to 3 December in full, as in the golden
    // files (`first` for 1 December), and recorded DATA.
    void ExpectFullRun(const std::string& first);

    static std::string DayFile(int december);

    // The message loop as the program runs it while an export works.
    WorkingFolder folder_{WorkingFolder::Settings::Window,
                          [] { QCoreApplication::processEvents(); }};
    const TempDir& dir_ = folder_.dir;
    FixedClock clock_{*TryEncodeDate(2026, 12, 4) + *TryEncodeTime(7, 30, 10, 0)};
    ScopedClock scopedClock_{clock_};
    std::unique_ptr<Tmain> window_;
    std::string output_;
    int descriptorsBeforeTick_ = 0;
};

// The earlier file of a day, which a failed run must leave as it is.
inline constexpr const char* kEarlier = "earlier export\r\n";

// The window against a PostgreSQL cluster of the suite's own (Suite: the
// suite's class, so that each has its own). The suite's SetUpTestSuite
// starts it with StartCluster; it stops after the suite's last test.
template <class Suite> class OwnClusterTest : public FaultWindowTest {
public:
    static void TearDownTestSuite() {
        delete cluster_;
        cluster_ = nullptr;
    }

    // None without TIVANO_TEST_PG, or when it did not start (why_ says why).
    static inline OwnCluster* cluster_ = nullptr;
    static inline std::string why_;

protected:
    // False when there is no cluster to set up.
    static bool StartCluster() {
        if (!PostgresConnectionString())
            return false;
        cluster_ = OwnCluster::Start(why_).release();
        return cluster_ != nullptr;
    }
};

} // namespace tivano::test
