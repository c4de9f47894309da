#include "app/handover.h"

#include "app/commandline.h"
#include "app/exitstatus.h"
#include "control/exportcontroller.h"
#include "platform/dateformat.h"
#include "platform/runtimefolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano::app {

namespace {

constexpr std::string_view kProtocol = "TIVANO 1 ";
// A request is short: a longer line is none.
constexpr qint64 kLongestRequest = 256;

const QByteArray kShown = "SHOWN";
const QByteArray kNoWindow = "NO-WINDOW";
const QByteArray kBusy = "BUSY";
const QByteArray kNotUnderstood = "NOT-UNDERSTOOD";
const QByteArray kAccepted = "ACCEPTED";
const QByteArray kOutcome = "OUTCOME ";

// Whether the process at the other end of `socket` is this user's.
bool SameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                      &size) == 0 &&
           peer.uid == getuid();
}

// Sends one line; the last one of the exchange ends the connection once it
// is written, which it is at once: a program that ends next still answers.
void Send(QLocalSocket& socket, const QByteArray& line, bool last) {
    socket.write(line + '\n');
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(1000);
    if (last)
        socket.disconnectFromServer();
}

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(deadline.remainingTime());
}

// The next line without its line end; nothing when the connection ends or
// the deadline passes first.
std::optional<QByteArray> ReceiveLine(QLocalSocket& socket, const QDeadlineTimer& deadline) {
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(Remaining(deadline)))
            return std::nullopt;
    }
    QByteArray line = socket.readLine();
    line.chop(1);
    return line;
}

std::optional<HandOverAnswer> ReadOutcome(const QByteArray& line) {
    if (!line.startsWith(kOutcome))
        return std::nullopt;
    const QByteArray rest = line.mid(kOutcome.size());
    const qsizetype blank = rest.indexOf(' ');
    bool number = false;
    const int status = rest.left(blank).toInt(&number);
    if (blank < 0 || !number)
        return std::nullopt;
    return HandOverAnswer{HandOverAnswer::Kind::Outcome, status, rest.mid(blank + 1).toStdString()};
}

} // namespace

std::optional<QString> HandOverSocket(const QString& folder) {
    struct stat info {};
    if (stat(QFile::encodeName(folder).constData(), &info) != 0)
        return std::nullopt;
    const std::optional<std::string> runtime = PrivateRuntimeFolder();
    if (!runtime)
        return std::nullopt;
    return QStringLiteral("%1/tivano-marcacoes-%2-%3.sock")
        .arg(QFile::decodeName(runtime->c_str()))
        .arg(static_cast<qulonglong>(info.st_dev))
        .arg(static_cast<qulonglong>(info.st_ino));
}

std::string RequestLine(const HandOverRequest& request) {
    switch (request.kind) {
    case HandOverRequest::Kind::Show:
        return std::string(kProtocol) + "show";
    case HandOverRequest::Kind::RunNow:
        return std::string(kProtocol) + "run-now";
    case HandOverRequest::Kind::Day:
        break;
    }
    return std::string(kProtocol) + "day " + IsoDate(DayNumber(request.day.value_or(0)));
}

std::optional<HandOverRequest> ReadRequestLine(std::string_view line) {
    if (!line.starts_with(kProtocol))
        return std::nullopt;
    line.remove_prefix(kProtocol.size());
    if (line == "show")
        return HandOverRequest{HandOverRequest::Kind::Show, {}};
    if (line == "run-now")
        return HandOverRequest{HandOverRequest::Kind::RunNow, {}};
    if (!line.starts_with("day "))
        return std::nullopt;
    const auto day = ParseIsoDay(std::string(line.substr(4)));
    if (const TDateTime* value = std::get_if<TDateTime>(&day))
        return HandOverRequest{HandOverRequest::Kind::Day, *value};
    return std::nullopt;
}

HandOverServer::HandOverServer(HandOverTarget& target, QObject* parent)
    : QObject(parent), target_(target), server_(new QLocalServer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::TakeCallers);
}

bool HandOverServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    return server_->listen(path);
}

void HandOverServer::TakeCallers() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!SameUser(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void HandOverServer::Read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest)
            socket->abort();
        return;
    }
    // One request a connection.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    QByteArray line = socket->readLine(kLongestRequest);
    line.chop(line.endsWith('\n') ? 1 : 0);
    const std::optional<HandOverRequest> request = ReadRequestLine(line.toStdString());
    if (!request) {
        Send(*socket, kNotUnderstood, true);
        return;
    }
    if (request->kind == HandOverRequest::Kind::Show) {
        Send(*socket, target_.ShowWindow() ? kShown : kNoWindow, true);
        return;
    }
    if (runPending_ || target_.Exporting()) {
        Send(*socket, kBusy, true);
        return;
    }
    runPending_ = true;
    // From the event loop rather than from the socket's signal: the run runs
    // the loop, in which this caller's connection may end and be deleted.
    QTimer::singleShot(
        0, this, [this, caller = QPointer<QLocalSocket>(socket), r = *request] { Run(caller, r); });
}

void HandOverServer::Run(QPointer<QLocalSocket> socket, HandOverRequest request) {
    runPending_ = false;
    if (!socket)
        return; // the caller gave up
    // A scheduled tick may have begun in between.
    if (target_.Exporting()) {
        Send(*socket, kBusy, true);
        return;
    }
    Send(*socket, kAccepted, false);
    waiting_ = socket;
    if (request.kind == HandOverRequest::Kind::Day)
        target_.RunDay(request.day.value_or(0));
    else
        target_.RunCatchUp();
    // A run that ended without an outcome: the caller is told it is over.
    if (QLocalSocket* left = waiting_.data()) {
        waiting_ = nullptr;
        left->disconnectFromServer();
    }
}

void HandOverServer::RunOutcome(const RunReport& report) {
    QLocalSocket* socket = waiting_.data();
    if (!socket)
        return;
    waiting_ = nullptr;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line =
        std::to_string(ExitStatusOf(report.result)) + " " + JournalLine(local, report);
    Send(*socket, kOutcome + QByteArray::fromStdString(line), true);
}

void AnswerLaterStarts(HandOverTarget& target, QObject* parent, ExportController& controller) {
    const std::optional<QString> socket = HandOverSocket(QStringLiteral("."));
    if (!socket) {
        std::fprintf(stderr, "%s\n",
                     "TivanoMarcacoes: no private runtime folder; later starts in this folder "
                     "cannot reach this program");
        return;
    }
    auto* server = new HandOverServer(target, parent);
    if (!server->Listen(*socket)) {
        std::fprintf(stderr, "TivanoMarcacoes: cannot listen on %s\n",
                     socket->toUtf8().constData());
        delete server;
        return;
    }
    controller.onRunOutcome = [server](const RunReport& report) { server->RunOutcome(report); };
}

HandOverAnswer HandOver(const QString& path, const HandOverRequest& request, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running program may be between taking the folder and listening.
    while (true) {
        socket.connectToServer(path);
        if (socket.waitForConnected(Remaining(deadline)))
            break;
        if (deadline.hasExpired())
            return {};
        QThread::msleep(50);
    }
    if (!SameUser(socket))
        return {};
    socket.write(QByteArray::fromStdString(RequestLine(request)) + '\n');
    if (!socket.waitForBytesWritten(Remaining(deadline)))
        return {};
    const std::optional<QByteArray> first = ReceiveLine(socket, deadline);
    if (first == kShown)
        return {HandOverAnswer::Kind::Shown, 0, {}};
    if (first == kBusy)
        return {HandOverAnswer::Kind::Busy, 0, {}};
    if (first != kAccepted)
        return {};
    // Once taken, the run takes as long as it takes.
    const std::optional<QByteArray> last =
        ReceiveLine(socket, QDeadlineTimer(QDeadlineTimer::Forever));
    if (last == kBusy)
        return {HandOverAnswer::Kind::Busy, 0, {}};
    if (const auto outcome = last ? ReadOutcome(*last) : std::nullopt)
        return *outcome;
    return {HandOverAnswer::Kind::Gone, 0, {}};
}

} // namespace tivano::app
