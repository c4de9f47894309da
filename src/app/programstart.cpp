#include "app/programstart.h"

#include "app/inflight.h"
#include "control/journal.h"
#include "control/runrecord.h"
#include "export/startup.h"
#include "platform/ioerror.h"
#include "platform/regional.h"

#include <QCoreApplication>

namespace tivano::app {

namespace {

// What the start found: the temporary files it removed are information; the
// rest (a folder others may read, a password others may read, a setting or
// a folder of the day files the runs will fail on) asks the operator to act.
Priority PriorityOfStartNotice(const std::string& notice) {
    return notice.starts_with("Removed ") ? Priority::Info : Priority::Warning;
}

} // namespace

std::optional<FolderLock> StartInWorkingFolder(const FolderRefusal& refusal, int& exitStatus) {
    // The formats from the environment as it was given, so that a locale
    // that is not installed is named with the variable that named it; then
    // the character type, which the application object has set from the
    // environment.
    LoadRegionalFromEnvironment();
    UseUtf8CharacterType();
    std::optional<FolderLock> folder;
    try {
        folder = FolderLock::Acquire(".");
    } catch (const EFolderLockError& e) {
        exitStatus = refusal.notHeld(e.what());
        return std::nullopt;
    }
    if (!folder) {
        exitStatus = refusal.taken();
        return std::nullopt;
    }
    try {
        for (const std::string& notice : ReportOnWorkingFolder({kRunRecordFileName}))
            WriteJournalNotice(PriorityOfStartNotice(notice), notice);
    } catch (const EInOutError& e) {
        // The settings file cannot be read: every run says so; the program
        // starts, as with any other fault in the folder.
        WriteJournalNotice(Priority::Warning,
                           std::string("Warning: ") + e.what() + " (" + e.Detail() + ")");
    }
    return folder;
}

ProgramDataModule::ProgramDataModule(InFlight& inFlight, IniFile* settings)
    : module_(), globals_(module_, settings) {
    module_.processMessages = [] { QCoreApplication::processEvents(); };
    module_.createFile = inFlight.AtomicFiles();
    module_.createRecordFile = inFlight.AtomicFiles();
    module_.backgroundCalls = &inFlight.calls;
}

} // namespace tivano::app
