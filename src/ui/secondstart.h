#pragma once
// A second start in the same working folder asks the running program to
// show its window, over a local socket of the running program. The folder
// lock stays what keeps two programs out of one folder: the socket is only
// the way to ask.
//
// The socket lives in the user's runtime folder ($XDG_RUNTIME_DIR), or else
// in a folder of the user's own under the temporary folder, checked to be
// the user's and closed to everyone else (0700), so that only the same user
// reaches it; the running program also checks each caller's user id.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;

namespace tivano::ui {

// The socket's path for `folder`: named after the folder's device and
// inode. Nothing when no safe folder for it can be had.
std::optional<QString> ShowRequestSocket(const QString& folder);

// Whether `path` is a folder of this user's that nobody else can enter.
bool IsPrivateFolder(const QString& path);

// The running program's side: answers each caller of the same user.
class ShowRequestServer final : public QObject {
    Q_OBJECT

public:
    explicit ShowRequestServer(QObject* parent = nullptr);

    // Listens on `path`; the caller holds the folder lock, so a socket left
    // there by a program that died is taken over.
    bool Listen(const QString& path);

    std::function<void()> onShowAsked;

private:
    void Answer();

    QLocalServer* server_;
};

// The second start's side: asks and waits up to `timeoutMs` for the answer.
bool AskRunningProgramToShow(const QString& path, int timeoutMs);

} // namespace tivano::ui
