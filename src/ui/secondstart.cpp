/*
 * Carries a request to show the window from a second start to the running program over a local
 * socket. ShowRequestSocket derives the path from the working folder, which lets both sides meet
 * there. The running side reads one line per connection, calls onShowAsked and answers with one
 * line; the asking side blocks until it has that answer or its time is up.
 */
#include "ui/secondstart.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano::ui {

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";

// The runtime folder, or the user's own folder under the temporary folder,
// made when missing.
std::optional<QString> PrivateRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/tivano-marcacoes-%1").arg(getuid());
    // An existing entry is no failure yet: it may be left from an earlier start, and the check
    // below decides whether it can be used.
    if (mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!IsPrivateFolder(own))
        return std::nullopt;
    return own;
}

// The kernel supplies the peer's user id, so it does not depend on anything the caller sends.
bool SameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                      &size) == 0 &&
           peer.uid == getuid();
}

} // namespace

bool IsPrivateFolder(const QString& path) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link to a private folder is refused by S_ISDIR.
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::optional<QString> ShowRequestSocket(const QString& folder) {
    struct stat info {};
    // stat follows links, so different spellings of one folder give the same device and inode, and
    // with them the same name.
    if (stat(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    const std::optional<QString> runtime = PrivateRuntimeFolder();
    if (!runtime)
        return std::nullopt;
    return QStringLiteral("%1/tivano-marcacoes-%2-%3.sock")
        .arg(*runtime)
        .arg(static_cast<qulonglong>(info.st_dev))
        .arg(static_cast<qulonglong>(info.st_ino));
}

ShowRequestServer::ShowRequestServer(QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &ShowRequestServer::Answer);
}

bool ShowRequestServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    // The access option takes effect when listen creates the socket, so it has to be set first.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    return server_->listen(path);
}

void ShowRequestServer::Answer() {
    // Takes every waiting connection, as several may be queued by the time the signal is handled.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // A line may arrive in pieces; until its end is there, the next readyRead tries again.
            if (!socket->canReadLine())
                return;
            // readLine keeps the line's end, which is why both constants carry one. Without a
            // handler no answer is written, and the asking side returns false.
            if (socket->readLine(64) == kRequest && onShowAsked) {
                onShowAsked();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool AskRunningProgramToShow(const QString& path, int timeoutMs) {
    // One deadline spans all the steps: with 1000 ms given and 300 spent connecting, 700 remain
    // for writing and reading.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running program may be between taking the folder and listening.
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return false;
        // A refused connection fails at once, so the pause keeps the loop from spinning.
        QThread::msleep(50);
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(64) == kAnswer;
}

} // namespace tivano::ui
