#include "headless/withoutwindow.h"

#include "control/journal.h"
#include "control/runrecord.h"
#include "export/_dm.h"
#include "export/inflight.h"
#include "export/settings.h"
#include "export/startup.h"
#include "headless/commandline.h"
#include "headless/handover.h"
#include "headless/headlessrunner.h"
#include "platform/folderlock.h"
#include "platform/inifile.h"
#include "platform/regional.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace tivano {

namespace {

std::string WorkingFolder() {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}

// A run at once while another program works in the folder: that program
// runs it, and this one ends as the run would have ended it.
int HandOverRun(const Options& options) {
    const HandOverRequest request{
        options.day ? HandOverRequest::Kind::Day : HandOverRequest::Kind::RunNow, options.day};
    const std::optional<QString> socket = HandOverSocket(QStringLiteral("."));
    const HandOverAnswer answer =
        socket ? HandOver(*socket, request, kRunRequestTimeoutMs) : HandOverAnswer{};
    const std::string running =
        "O TivanoMarcacoes que trabalha nesta pasta (" + WorkingFolder() + ")";
    switch (answer.kind) {
    case HandOverAnswer::Kind::Outcome:
        std::fprintf(stderr, "%s\n", answer.line.c_str());
        std::fflush(stderr);
        return answer.status;
    case HandOverAnswer::Kind::Busy:
        WriteJournalLine({RunResult::NotStarted,
                          running + " está a meio de uma exportação; este termina sem exportar."});
        return exitstatus::kFolderInUse;
    case HandOverAnswer::Kind::Gone:
        WriteJournalLine(
            {RunResult::NotStarted, running + " terminou sem dar o resultado da exportação."});
        return exitstatus::kFailed;
    case HandOverAnswer::Kind::NoAnswer:
    case HandOverAnswer::Kind::Shown:
        break;
    }
    WriteJournalLine({RunResult::NotStarted, FolderInUseMessage(WorkingFolder())});
    return exitstatus::kFolderInUse;
}

// Says why, as a journal line, when this program may not work in its folder;
// `exitStatus` then says how this start ends.
std::optional<FolderLock> ClaimWorkingFolder(const Options& options, int& exitStatus) {
    exitStatus = exitstatus::kFolderInUse;
    try {
        if (std::optional<FolderLock> lock = FolderLock::Acquire("."))
            return lock;
        if (options.mode == Mode::Headless)
            WriteJournalLine({RunResult::NotStarted, FolderInUseMessage(WorkingFolder())});
        else
            exitStatus = HandOverRun(options);
    } catch (const EFolderLockError& e) {
        WriteJournalLine({RunResult::NotStarted, FolderNotHeldMessage(WorkingFolder(), e.what())});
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
    int refusedStatus = 0;
    const std::optional<FolderLock> folder = ClaimWorkingFolder(options, refusedStatus);
    if (!folder)
        return refusedStatus;
    for (const std::string& notice : ReportOnWorkingFolder({kRunRecordFileName}))
        WriteJournalNotice(notice);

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

    HeadlessRunner runner(inFlight.AtomicFiles());
    return options.mode == Mode::Headless ? runner.RunSchedule() : runner.RunOnce(options.day);
}

} // namespace tivano
