// TivanoMarcacoes: exports the time clock's punches into one file per day.

#include "export/_dm.h"
#include "export/inflight.h"
#include "export/startup.h"
#include "platform/coredumps.h"
#include "platform/regional.h"
#include "ui/_main.h"
#include "ui/appicon.h"
#include "ui/application.h"
#include "ui/dcMinTray.h"
#include "ui/errorreport.h"
#include "ui/instance.h"

#include <memory>

int main(int argc, char** argv) {
    // Before anything has read the password.
    tivano::ForbidCoreDumps();
    tivano::InFlight inFlight;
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

    tivano::ReportOnWorkingFolder();

    auto window = std::make_unique<tivano::Tmain>(inFlight.AtomicFiles());
    tivano::ui::SetApplicationMainForm(window.get());
    tivano::ui::SetExceptionReportListener(
        [w = window.get()](const QString& text) { w->ExceptionReported(text); });
    auto module = std::make_unique<tivano::Tdm>();
    module->processMessages = [] { QCoreApplication::processEvents(); };
    module->createFile = inFlight.AtomicFiles();
    module->backgroundCalls = &inFlight.calls;
    tivano::dm = module.get();
    tivano::ui::CloseOnTerminationSignals(window.get());
    tivano::ui::AnswerLaterStarts(*window->dc, window.get());

    window->show();
    const int result = app.exec();

    // The data module goes first, then the window.
    tivano::ui::SetExceptionReportListener(nullptr);
    tivano::dm = nullptr;
    module.reset();
    window.reset();
    return result;
}
