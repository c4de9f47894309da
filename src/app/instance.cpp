#include "app/instance.h"

#include "app/exitstatus.h"
#include "app/handover.h"
#include "control/standarderror.h"
#include "desktop/dcMinTray.h"
#include "export/startup.h"
#include "programinfo.h"
#include "ui/_main.h"
#include "ui/errorreport.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>

namespace tivano::app {

namespace {

// Where a Wayland launcher puts the token that lets a started program's
// window take the focus; Qt's Wayland platform activates a window with the
// token it finds there, and takes it out.
constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";

// The token a later start handed over, in place for the window's
// activation only: on X11 nothing changes, and a token Qt did not use (the
// window was active already) is not left for a later activation.
class HandedActivationToken {
public:
    explicit HandedActivationToken(const std::string& token)
        : set_(!token.empty() && QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (set_)
            qputenv(kActivationTokenVariable, QByteArray::fromStdString(token));
    }
    ~HandedActivationToken() {
        if (set_)
            qunsetenv(kActivationTokenVariable);
    }
    HandedActivationToken(const HandedActivationToken&) = delete;
    HandedActivationToken& operator=(const HandedActivationToken&) = delete;

private:
    bool set_;
};

// Says why this start ends without exporting: on standard error, for the
// journal, and in a message box, for whoever started it.
int Refuse(const QString& text) {
    WriteStandardError(Priority::Warning, (text + QLatin1Char('\n')).toStdString());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("folderInUse"));
    box.exec();
    return exitstatus::kFolderInUse;
}

// The folder is another program's: it is asked to show its window, with
// the activation token the desktop gave this start, if it can be handed.
int HandOverToRunningProgram() {
    const std::optional<QString> socket = HandOverSocket(QStringLiteral("."));
    HandOverRequest show{HandOverRequest::Kind::Show, {}};
    show.activationToken = qEnvironmentVariable(kActivationTokenVariable).toStdString();
    if (socket && HandOver(*socket, show, kHandOverTimeoutMs).kind == HandOverAnswer::Kind::Shown) {
        WriteStandardError(Priority::Info,
                           QStringLiteral("O TivanoMarcacoes que trabalha nesta pasta (%1) "
                                          "mostrou a sua janela.\n")
                               .arg(QDir::currentPath())
                               .toStdString());
        return exitstatus::kDone;
    }
    return Refuse(QString::fromStdString(FolderInUseMessage(QDir::currentPath().toStdString())));
}

// What the window does for a later start: shows itself, and runs as
// "Processar já" and the date field would, reporting what a run throws as
// its handlers do.
class WindowTarget final : public QObject, public HandOverTarget {
public:
    WindowTarget(Tmain& window, desktop::TDCMinTray& dc)
        : QObject(&window), window_(window), dc_(dc) {}

    bool Exporting() const override { return window_.Exporting(); }
    bool ShowWindow(const std::string& activationToken) override {
        const HandedActivationToken token(activationToken);
        dc_.Restore();
        return true;
    }
    void RunCatchUp() override {
        ui::Guarded([this] { window_.Controller().RunCatchUp(); });
    }
    void RunDay(TDateTime day) override {
        ui::Guarded([this, day] { window_.Controller().RunDay(day); });
    }
    void StopRun() override { window_.Controller().Stop(); }

private:
    Tmain& window_;
    desktop::TDCMinTray& dc_;
};

} // namespace

FolderRefusal WindowFolderRefusal() {
    // A folder that cannot be held might be another program's.
    return {&HandOverToRunningProgram, [](const std::string& why) {
                return Refuse(QString::fromStdString(
                    FolderNotHeldMessage(QDir::currentPath().toStdString(), why)));
            }};
}

void WindowAnswersLaterStarts(Tmain& window) {
    auto* target = new WindowTarget(window, *window.dc);
    AnswerLaterStarts(*target, target, window.Controller());
}

} // namespace tivano::app
