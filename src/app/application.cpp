#include "app/application.h"

#include "programinfo.h"
#include "ui/errorreport.h"

namespace tivano::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromUtf8(kProgramName));
    // The desktop entry the desktop finds the program's name and icon in,
    // for its windows and its notifications.
    setDesktopFileName(QString::fromUtf8(kApplicationId));
    // The window lives hidden in the notification area; only its own close
    // ends the program.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    ui::Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace tivano::app
