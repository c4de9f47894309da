#pragma once
// The application object: titled, and the last line of defence that keeps
// an exception from crossing Qt's event loop.

#include <QApplication>

namespace tivano::app {

class Application final : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tivano::app
