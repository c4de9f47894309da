#pragma once
// The application object: titled, and the last line of defence that keeps
// an exception from crossing Qt's event loop.

#include <QApplication>

namespace tivano::ui {

class Application final : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// SIGTERM, SIGINT and SIGHUP close `window` as its "X" button does (an
// export in progress is asked to stop first), so the program always ends
// through the window's own close.
void CloseOnTerminationSignals(QWidget* window);

} // namespace tivano::ui
