#include "ui/instance.h"

#include "ui/errorreport.h"

#include <QDir>
#include <QMessageBox>

#include <cstdio>

namespace tivano::ui {

std::optional<FolderLock> ClaimWorkingFolder() {
    std::optional<FolderLock> lock = FolderLock::Acquire(".");
    if (lock)
        return lock;
    const QString text = QStringLiteral("Já há um TivanoMarcacoes a trabalhar nesta pasta:\n%1\n\n"
                                        "Este termina sem exportar.")
                             .arg(QDir::currentPath());
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("folderInUse"));
    box.exec();
    return std::nullopt;
}

} // namespace tivano::ui
