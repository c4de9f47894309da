#include "ui/instance.h"

#include "ui/errorreport.h"

#include <QDir>
#include <QMessageBox>

#include <cstdio>

namespace tivano::ui {

std::optional<FolderLock> ClaimWorkingFolder() {
    QString text;
    try {
        std::optional<FolderLock> lock = FolderLock::Acquire(".");
        if (lock)
            return lock;
        text = QStringLiteral("Já há um TivanoMarcacoes a trabalhar nesta pasta:\n%1\n\n"
                              "Este termina sem exportar.")
                   .arg(QDir::currentPath());
    } catch (const EFolderLockError& e) {
        // A folder that cannot be held might be another program's.
        text = QStringLiteral("Não é possível garantir que só um TivanoMarcacoes trabalha nesta "
                              "pasta:\n%1\n\n%2\n\nEste termina sem exportar.")
                   .arg(QDir::currentPath(), QString::fromStdString(e.what()));
    }
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("folderInUse"));
    box.exec();
    return std::nullopt;
}

} // namespace tivano::ui
