// TivanoMarcacoes: exports the time clock's punches into one file per day.

#include "control/journal.h"
#include "control/runrecord.h"
#include "export/_dm.h"
#include "export/inflight.h"
#include "export/startup.h"
#include "headless/commandline.h"
#include "headless/statuscommand.h"
#include "headless/terminationsignals.h"
#include "headless/withoutwindow.h"
#include "platform/coredumps.h"
#include "platform/regional.h"
#include "ui/_main.h"
#include "ui/appicon.h"
#include "ui/application.h"
#include "ui/dcMinTray.h"
#include "ui/displaycheck.h"
#include "ui/errorreport.h"
#include "ui/instance.h"
#include "ui/version.h"

#include <cstdio>
#include <memory>

namespace {

int RunWindow(int& argc, char** argv, tivano::InFlight& inFlight) {
    if (const auto why = tivano::ui::WhyNoDisplay()) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return tivano::exitstatus::kNoDisplay;
    }
    tivano::ui::Application app(argc, argv);
    app.setWindowIcon(tivano::ui::ProgramIcon());
    // The formats from the environment as it was given, so that a locale
    // that is not installed is named with the variable that named it; then
    // the character type, after the application object, which has set the
    // locale from the environment.
    tivano::loadRegionalFromEnvironment();
    tivano::UseUtf8CharacterType();
    int refusedStatus = 0;
    const auto folder = tivano::ui::ClaimWorkingFolder(refusedStatus);
    if (!folder)
        return refusedStatus;

    for (const std::string& notice : tivano::ReportOnWorkingFolder({tivano::kRunRecordFileName}))
        tivano::WriteJournalNotice(notice);

    auto window = std::make_unique<tivano::Tmain>(inFlight.AtomicFiles());
    tivano::ui::SetApplicationMainForm(window.get());
    tivano::ui::SetExceptionReportListener(
        [w = window.get()](const QString& text) { w->ExceptionReported(text); });
    auto module = std::make_unique<tivano::Tdm>();
    module->processMessages = [] { QCoreApplication::processEvents(); };
    module->createFile = inFlight.AtomicFiles();
    module->createRecordFile = inFlight.AtomicFiles();
    module->backgroundCalls = &inFlight.calls;
    tivano::dm = module.get();
    // As its "X" button does: an export in progress is asked to stop first.
    tivano::AnswerTerminationSignals(window.get(), [w = window.get()] { w->close(); });
    tivano::ui::AnswerLaterStarts(*window);

    window->show();
    const int result = app.exec();

    // The data module goes first, then the window.
    tivano::ui::SetExceptionReportListener(nullptr);
    tivano::dm = nullptr;
    module.reset();
    window.reset();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // A stop asked for at any moment is answered, not a sudden end.
    tivano::CatchTerminationSignals();
    // Before anything has read the password.
    tivano::ForbidCoreDumps();
    const auto parsed = tivano::ParseCommandLine(argc, argv);
    if (const auto* error = std::get_if<tivano::UsageError>(&parsed)) {
        std::fprintf(stderr, "%s\n\n%s", error->message.c_str(), tivano::UsageText().c_str());
        return tivano::exitstatus::kUsage;
    }
    const tivano::Options& options = std::get<tivano::Options>(parsed);
    switch (options.mode) {
    case tivano::Mode::Help:
        std::fputs(tivano::UsageText().c_str(), stdout);
        return tivano::exitstatus::kDone;
    case tivano::Mode::Version:
        std::printf("TivanoMarcacoes %s\n", tivano::ui::ProgramFileVersion().toUtf8().constData());
        return tivano::exitstatus::kDone;
    case tivano::Mode::Status:
        // Neither the folder's lock nor the database, nor Qt.
        return tivano::PrintStatus();
    case tivano::Mode::Window:
        break;
    case tivano::Mode::Headless:
    case tivano::Mode::RunNow:
    case tivano::Mode::Day: {
        // Whatever may be under way when the program ends is finished, or
        // removed, on the way out.
        tivano::InFlight inFlight;
        return inFlight.End(tivano::RunWithoutWindow(argc, argv, options, inFlight));
    }
    }
    tivano::InFlight inFlight;
    return inFlight.End(RunWindow(argc, argv, inFlight));
}
