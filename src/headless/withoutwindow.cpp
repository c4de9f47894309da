#include "headless/withoutwindow.h"

#include "control/journal.h"
#include "export/_dm.h"
#include "export/inflight.h"
#include "export/settings.h"
#include "export/startup.h"
#include "headless/commandline.h"
#include "headless/headlessrunner.h"
#include "platform/folderlock.h"
#include "platform/inifile.h"
#include "platform/regional.h"

#include <QCoreApplication>

#include <filesystem>
#include <optional>

namespace tivano {

namespace {

// Says why, as a journal line, when this program may not work in its folder.
std::optional<FolderLock> ClaimWorkingFolder() {
    std::error_code ignored;
    const std::string folder = std::filesystem::current_path(ignored).string();
    try {
        if (std::optional<FolderLock> lock = FolderLock::Acquire("."))
            return lock;
        WriteJournalLine({RunResult::NotStarted, FolderInUseMessage(folder)});
    } catch (const EFolderLockError& e) {
        WriteJournalLine({RunResult::NotStarted, FolderNotHeldMessage(folder, e.what())});
    }
    return std::nullopt;
}

} // namespace

int RunWithoutWindow(int& argc, char** argv, const Options& options, InFlight& inFlight) {
    // Qt Core only: no display, no session bus.
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("TivanoMarcacoes"));
    // As the window's start-up: the formats from the environment as given,
    // then the character type, the application object having set the
    // locale from the environment.
    loadRegionalFromEnvironment();
    UseUtf8CharacterType();
    const std::optional<FolderLock> folder = ClaimWorkingFolder();
    if (!folder)
        return exitstatus::kFolderInUse;
    ReportOnWorkingFolder();

    IniFile settings(kSettingsFileName, inFlight.AtomicFiles());
    Tdm module;
    module.processMessages = [] { QCoreApplication::processEvents(); };
    module.createFile = inFlight.AtomicFiles();
    module.createRecordFile = inFlight.AtomicFiles();
    module.backgroundCalls = &inFlight.calls;
    ini = &settings;
    dm = &module;
    struct Globals {
        ~Globals() {
            dm = nullptr;
            ini = nullptr;
        }
    } globals;

    HeadlessRunner runner;
    return options.mode == Mode::Headless ? runner.RunSchedule() : runner.RunOnce(options.day);
}

} // namespace tivano
