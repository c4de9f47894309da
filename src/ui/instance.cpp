#include "ui/instance.h"

#include "export/startup.h"
#include "headless/handover.h"

#include "ui/_main.h"
#include "ui/dcMinTray.h"
#include "ui/errorreport.h"

#include <QDir>
#include <QMessageBox>

#include <cstdio>

namespace tivano::ui {

namespace {

// Says why this start ends without exporting: on standard error, for the
// journal, and in a message box, for whoever started it.
int Refuse(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("folderInUse"));
    box.exec();
    return kFolderInUseExitStatus;
}

// The folder is another program's: it is asked to show its window.
int HandOverToRunningProgram() {
    const std::optional<QString> socket = HandOverSocket(QStringLiteral("."));
    if (socket && HandOver(*socket, {HandOverRequest::Kind::Show, {}}, kHandOverTimeoutMs).kind ==
                      HandOverAnswer::Kind::Shown) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("O TivanoMarcacoes que trabalha nesta pasta (%1) mostrou a "
                                    "sua janela.")
                         .arg(QDir::currentPath())
                         .toUtf8()
                         .constData());
        return 0;
    }
    return Refuse(QString::fromStdString(FolderInUseMessage(QDir::currentPath().toStdString())));
}

// What the window does for a later start: shows itself, and runs as
// "Processar já" and the date field would, reporting what a run throws as
// its handlers do.
class WindowTarget final : public QObject, public HandOverTarget {
public:
    WindowTarget(Tmain& window, TDCMinTray& dc) : QObject(&window), window_(window), dc_(dc) {}

    bool Exporting() const override { return window_.Exporting(); }
    bool ShowWindow() override {
        dc_.Restore();
        return true;
    }
    void RunCatchUp() override {
        Guarded([this] { window_.Controller().RunCatchUp(); });
    }
    void RunDay(TDateTime day) override {
        Guarded([this, day] { window_.Controller().RunDay(day); });
    }

private:
    Tmain& window_;
    TDCMinTray& dc_;
};

} // namespace

std::optional<FolderLock> ClaimWorkingFolder(int& exitStatus) {
    try {
        if (std::optional<FolderLock> lock = FolderLock::Acquire("."))
            return lock;
        exitStatus = HandOverToRunningProgram();
    } catch (const EFolderLockError& e) {
        // A folder that cannot be held might be another program's.
        exitStatus = Refuse(QString::fromStdString(
            FolderNotHeldMessage(QDir::currentPath().toStdString(), e.what())));
    }
    return std::nullopt;
}

void AnswerLaterStarts(Tmain& window) {
    auto* target = new WindowTarget(window, *window.dc);
    if (HandOverServer* server = tivano::AnswerLaterStarts(*target, target))
        window.Controller().onRunOutcome = [server](const RunReport& report) {
            server->RunOutcome(report);
        };
}

} // namespace tivano::ui
