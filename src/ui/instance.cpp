#include "ui/instance.h"

#include "export/startup.h"

#include "ui/dcMinTray.h"
#include "ui/errorreport.h"
#include "ui/secondstart.h"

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
    const std::optional<QString> socket = ShowRequestSocket(QStringLiteral("."));
    if (socket && AskRunningProgramToShow(*socket, kHandOverTimeoutMs)) {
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

void AnswerLaterStarts(TDCMinTray& dc, QObject* parent) {
    const std::optional<QString> socket = ShowRequestSocket(QStringLiteral("."));
    if (!socket) {
        std::fprintf(stderr, "%s\n",
                     "TivanoMarcacoes: no private runtime folder; a second start will not bring "
                     "this window back");
        return;
    }
    auto* server = new ShowRequestServer(parent);
    server->onShowAsked = [&dc] { dc.Restore(); };
    if (!server->Listen(*socket))
        std::fprintf(stderr, "TivanoMarcacoes: cannot listen on %s\n",
                     socket->toUtf8().constData());
}

} // namespace tivano::ui
