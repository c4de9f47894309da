#include "ui/application.h"

#include "ui/errorreport.h"

namespace tivano::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("TivanoMarcacoes"));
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
