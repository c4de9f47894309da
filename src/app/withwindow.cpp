/*
 * Brings up the windowed program and runs its event loop. A failed display check or a refused
 * folder returns its own status before the window is made.
 */
#include "app/withwindow.h"

#include "app/application.h"
#include "app/displaycheck.h"
#include "app/exitstatus.h"
#include "app/inflight.h"
#include "app/instance.h"
#include "app/programstart.h"
#include "app/terminationsignals.h"
#include "control/standarderror.h"
#include "desktop/dcMinTray.h"
#include "ui/_main.h"
#include "ui/appicon.h"
#include "ui/errorreport.h"

namespace tivano::app {

int RunWithWindow(int& argc, char** argv, InFlight& inFlight) {
    // Comes before Application, because Qt aborts the process when it cannot reach a display.
    if (const auto why = WhyNoDisplay()) {
        WriteStandardError(Priority::Error, *why + "\n");
        return exitstatus::kNoDisplay;
    }
    Application app(argc, argv);
    app.setWindowIcon(ui::ProgramIcon());
    int refusedStatus = 0;
    // Declared before the window, so the folder is let go only after the data module and the
    // window are destroyed.
    const auto folder = StartInWorkingFolder(WindowFolderRefusal(), refusedStatus);
    if (!folder)
        return refusedStatus;

    Tmain window(inFlight.AtomicFiles());
    desktop::SetApplicationMainForm(&window);
    ui::SetExceptionReportListener(
        [&window](const QString& text) { window.ExceptionReported(text); });
    // Made after the window and gone before it.
    const ProgramDataModule data(inFlight);
    // As its "X" button does: an export in progress is asked to stop first.
    AnswerTerminationSignals(&window, [&window] { window.close(); });
    WindowAnswersLaterStarts(window);

    window.show();
    const int result = app.exec();
    // The listener refers to the window, which is destroyed on return.
    ui::SetExceptionReportListener(nullptr);
    return result;
}

} // namespace tivano::app
