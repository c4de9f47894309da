#include "app/withoutwindow.h"

#include "app/commandline.h"
#include "app/exitstatus.h"
#include "app/handover.h"
#include "app/headlessrunner.h"
#include "app/inflight.h"
#include "app/programstart.h"
#include "app/terminationsignals.h"
#include "control/journal.h"
#include "export/settings.h"
#include "export/startup.h"
#include "platform/inifile.h"
#include "programinfo.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace tivano::app {

namespace {

std::string WorkingFolder() {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}

// What became of the run asked for, when this start was stopped before its
// outcome came.
std::string StoppedText(HandOverAnswer::RunLeft left) {
    switch (left) {
    case HandOverAnswer::RunLeft::AskedToStop:
        return " foi avisado para interromper a exportação pedida; este foi interrompido e "
               "termina sem o resultado.";
    case HandOverAnswer::RunLeft::GoesOn:
        return " não sabe interromper a exportação pedida (versão anterior): ela continua, e "
               "este foi interrompido.";
    case HandOverAnswer::RunLeft::NotTaken:
        break;
    }
    return " não recebeu o pedido de exportação: este foi interrompido antes.";
}

// The priority of the outcome's line that the running program sent: its
// status tells a failure; its text, a warning.
Priority HandedPriority(const HandOverAnswer& answer) {
    if (answer.status == exitstatus::kFailed)
        return Priority::Error;
    return answer.line.find(" Aviso: ") != std::string::npos ? Priority::Warning : Priority::Info;
}

// A run at once while another program works in the folder: that program
// runs it, and this one ends as the run would have ended it.
int HandOverRun(const Options& options) {
    const HandOverRequest request{
        options.day ? HandOverRequest::Kind::Day : HandOverRequest::Kind::RunNow, options.day};
    const std::optional<QString> socket = HandOverSocket(QStringLiteral("."));
    // A termination signal ends the wait, and asks for the run's stop.
    const HandOverAnswer answer =
        socket ? HandOver(*socket, request, kRunRequestTimeoutMs, TerminationSignalDescriptor())
               : HandOverAnswer{};
    const std::string running =
        "O TivanoMarcacoes que trabalha nesta pasta (" + WorkingFolder() + ")";
    switch (answer.kind) {
    case HandOverAnswer::Kind::Outcome:
        std::fprintf(
            stderr, "%s\n",
            HandedJournalLine(StandardErrorForm(), HandedPriority(answer), answer.line).c_str());
        std::fflush(stderr);
        return answer.status;
    case HandOverAnswer::Kind::Busy:
        WriteJournalLine({RunResult::NotStarted,
                          running + " está a meio de uma exportação; este termina sem exportar."});
        return exitstatus::kFolderInUse;
    case HandOverAnswer::Kind::Gone:
        // The run's outcome is not known: the caller ends as a failed run.
        WriteJournalLine(
            {RunResult::Failed, running + " terminou sem dar o resultado da exportação."});
        return exitstatus::kFailed;
    case HandOverAnswer::Kind::Stopped:
        WriteJournalLine({RunResult::Interrupted, running + StoppedText(answer.runLeft)});
        return exitstatus::kInterrupted;
    case HandOverAnswer::Kind::NoAnswer:
    case HandOverAnswer::Kind::Shown:
        break;
    }
    WriteJournalLine({RunResult::NotStarted, FolderInUseMessage(WorkingFolder())});
    return exitstatus::kFolderInUse;
}

// Why this program may not work in its folder is a journal line; a run at
// once is handed to the program that works there.
FolderRefusal RefusalWithoutWindow(const Options& options) {
    return {
        [&options] {
            if (options.mode != Mode::Headless)
                return HandOverRun(options);
            WriteJournalLine({RunResult::NotStarted, FolderInUseMessage(WorkingFolder())});
            return exitstatus::kFolderInUse;
        },
        [](const std::string& why) {
            WriteJournalLine({RunResult::NotStarted, FolderNotHeldMessage(WorkingFolder(), why)});
            return exitstatus::kFolderInUse;
        }};
}

} // namespace

int RunWithoutWindow(int& argc, char** argv, const Options& options, InFlight& inFlight) {
    // Qt Core only: no display, no session bus.
    QCoreApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(kProgramName));
    int refusedStatus = 0;
    const std::optional<FolderLock> folder =
        StartInWorkingFolder(RefusalWithoutWindow(options), refusedStatus);
    if (!folder)
        return refusedStatus;

    IniFile settings(kSettingsFileName, inFlight.AtomicFiles());
    const ProgramDataModule data(inFlight, &settings);
    HeadlessRunner runner(inFlight.AtomicFiles());
    return options.mode == Mode::Headless ? runner.RunSchedule() : runner.RunOnce(options.day);
}

} // namespace tivano::app
