#include "ui/application.h"

#include "ui/errorreport.h"

namespace tivano::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("TivanoMarcacoes"));
    // The desktop entry the desktop finds the program's name and icon in,
    // for its windows and its notifications.
    setDesktopFileName(QStringLiteral(TIVANO_APP_ID));
    // The window lives hidden in the notification area; only its own close
    // ends the program.
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace tivano::ui
