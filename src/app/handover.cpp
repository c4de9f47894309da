#include "app/handover.h"

#include "app/commandline.h"
#include "app/exitstatus.h"
#include "control/exportcontroller.h"
#include "control/standarderror.h"
#include "platform/dateformat.h"
#include "platform/runtimefolder.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano::app {

namespace {

constexpr std::string_view kProtocolName = "TIVANO ";
// A request is short: a longer line is none.
constexpr qint64 kLongestRequest = 256;
// The first wait before listening again after a failure, and the longest.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 60000;

const QByteArray kShown = "SHOWN";
const QByteArray kNoWindow = "NO-WINDOW";
const QByteArray kBusy = "BUSY";
const QByteArray kNotUnderstood = "NOT-UNDERSTOOD";
const QByteArray kAccepted = "ACCEPTED";
const QByteArray kOutcome = "OUTCOME ";
const QByteArray kStop = "stop";
constexpr std::string_view kShowRequest = "show";
constexpr std::string_view kActivationToken = " activation-token ";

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

// Milliseconds left; -1 for a deadline that never comes.
int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(deadline.remainingTime());
}

// Whether `stop` can be read within `ms` (0: now; -1: no stop).
bool StopWithin(int stop, int ms) {
    if (stop < 0) {
        if (ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
        return false;
    }
    pollfd watched{stop, POLLIN, 0};
    return poll(&watched, 1, ms) > 0;
}

// What a wait for the next line came to.
enum class Waited { Line, Ended, TimedOut, Stop };

// Waits for the next line, until `deadline`, or until `stop` (-1: none)
// can be read. The connection's end before a whole line is Ended.
Waited WaitForLine(QLocalSocket& socket, const QDeadlineTimer& deadline, int stop) {
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return Waited::Ended;
        pollfd watched[2] = {{static_cast<int>(socket.socketDescriptor()), POLLIN, 0},
                             {stop, POLLIN, 0}};
        const int ready = poll(watched, stop >= 0 ? 2 : 1, Remaining(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        // What came first is taken first: an answer already there tells
        // what the stop is to do.
        if (watched[0].revents != 0) {
            socket.waitForReadyRead(0); // or sees the connection end
            continue;
        }
        if (stop >= 0 && (watched[1].revents & POLLIN) != 0)
            return Waited::Stop;
        if (ready <= 0)
            return Waited::TimedOut;
    }
    return Waited::Line;
}

QByteArray TakeLine(QLocalSocket& socket) {
    QByteArray line = socket.readLine();
    line.chop(line.endsWith('\n') ? 1 : 0);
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

HandOverAnswer Stopped(HandOverAnswer::RunLeft left) {
    HandOverAnswer answer{HandOverAnswer::Kind::Stopped, exitstatus::kInterrupted, {}};
    answer.runLeft = left;
    return answer;
}

// The caller is to stop after sending its request: a running program of
// version 2 is asked to stop the run it took for this caller (or not to
// begin it), and its outcome is waited for a while; one of version 1
// cannot be asked.
HandOverAnswer StopHandedOverRun(QLocalSocket& socket, int version, bool accepted) {
    if (version < 2)
        return Stopped(accepted ? HandOverAnswer::RunLeft::GoesOn
                                : HandOverAnswer::RunLeft::NotTaken);
    socket.write(kStop + '\n');
    socket.flush();
    const QDeadlineTimer deadline(kStopWaitMs);
    while (WaitForLine(socket, deadline, -1) == Waited::Line) {
        const QByteArray line = TakeLine(socket);
        if (const auto outcome = ReadOutcome(line))
            return *outcome;
        if (line != kAccepted)
            break; // refused: nothing runs for this caller
    }
    return Stopped(HandOverAnswer::RunLeft::AskedToStop);
}

// Connects to `path` within `deadline`: the running program may be between
// taking the folder and listening. False when nobody answers in time, or
// the stop comes first (`stopped`).
bool Connect(QLocalSocket& socket, const QString& path, const QDeadlineTimer& deadline, int stop,
             bool& stopped) {
    while (true) {
        if ((stopped = StopWithin(stop, 0)))
            return false;
        socket.connectToServer(path);
        // In short waits: a server with a full queue of callers keeps a
        // connection pending, and the stop is looked at in between.
        if (socket.waitForConnected(std::min(Remaining(deadline), 200)))
            return SameUser(socket);
        socket.abort();
        if (deadline.hasExpired())
            return false;
        if ((stopped = StopWithin(stop, 50)))
            return false;
    }
}

// What one connection came to: an answer, or a reason to ask again.
struct Exchanged {
    enum class Then {
        Answered,
        EarlierVersion, // NOT-UNDERSTOOD: the running program may be of version 1
        Dropped,        // the connection ended before any answer
    };
    Then then = Then::Answered;
    HandOverAnswer answer;
};

// One connection's exchange in `request`'s version.
Exchanged Exchange(const QString& path, const HandOverRequest& request,
                   const QDeadlineTimer& deadline, int stop) {
    using Then = Exchanged::Then;
    QLocalSocket socket;
    bool stopped = false;
    if (!Connect(socket, path, deadline, stop, stopped))
        return {Then::Answered,
                stopped ? Stopped(HandOverAnswer::RunLeft::NotTaken) : HandOverAnswer{}};
    socket.write(QByteArray::fromStdString(RequestLine(request)) + '\n');
    if (!socket.waitForBytesWritten(Remaining(deadline)))
        return {Then::Dropped, {}};
    const Waited first = WaitForLine(socket, deadline, stop);
    if (first == Waited::Stop)
        return {Then::Answered, StopHandedOverRun(socket, request.version, false)};
    if (first != Waited::Line)
        return {first == Waited::Ended ? Then::Dropped : Then::Answered, {}};
    const QByteArray answer = TakeLine(socket);
    if (answer == kNotUnderstood)
        return {Then::EarlierVersion, {}};
    if (answer == kShown)
        return {Then::Answered, {HandOverAnswer::Kind::Shown, 0, {}}};
    if (answer == kBusy)
        return {Then::Answered, {HandOverAnswer::Kind::Busy, 0, {}}};
    if (answer != kAccepted)
        return {Then::Answered, {}};
    // Once taken, the run takes as long as it takes, unless the caller is
    // to stop.
    const Waited last = WaitForLine(socket, QDeadlineTimer(QDeadlineTimer::Forever), stop);
    if (last == Waited::Stop)
        return {Then::Answered, StopHandedOverRun(socket, request.version, true)};
    const std::optional<QByteArray> line =
        last == Waited::Line ? std::optional(TakeLine(socket)) : std::nullopt;
    if (line == kBusy)
        return {Then::Answered, {HandOverAnswer::Kind::Busy, 0, {}}};
    if (const auto outcome = line ? ReadOutcome(*line) : std::nullopt)
        return {Then::Answered, *outcome};
    return {Then::Answered, {HandOverAnswer::Kind::Gone, 0, {}}};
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

bool HandableActivationToken(std::string_view token) {
    return !token.empty() && token.size() <= kLongestActivationToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::string RequestLine(const HandOverRequest& request) {
    const std::string head = std::string(kProtocolName) + std::to_string(request.version) + " ";
    switch (request.kind) {
    case HandOverRequest::Kind::Show:
        // Version 1 has no token; one that cannot be handed is left out.
        if (request.version >= 2 && HandableActivationToken(request.activationToken))
            return head + std::string(kShowRequest) + std::string(kActivationToken) +
                   request.activationToken;
        return head + std::string(kShowRequest);
    case HandOverRequest::Kind::RunNow:
        return head + "run-now";
    case HandOverRequest::Kind::Day:
        break;
    }
    return head + "day " + IsoDate(DayNumber(request.day.value_or(0)));
}

std::optional<HandOverRequest> ReadRequestLine(std::string_view line) {
    if (!line.starts_with(kProtocolName))
        return std::nullopt;
    line.remove_prefix(kProtocolName.size());
    int version = 0;
    for (const int known : {1, 2}) {
        const std::string head = std::to_string(known) + " ";
        if (line.starts_with(head)) {
            version = known;
            line.remove_prefix(head.size());
            break;
        }
    }
    if (version == 0)
        return std::nullopt;
    if (line == kShowRequest)
        return HandOverRequest{HandOverRequest::Kind::Show, {}, version};
    if (line.starts_with(kShowRequest)) {
        line.remove_prefix(kShowRequest.size());
        if (version < 2 || !line.starts_with(kActivationToken))
            return std::nullopt;
        line.remove_prefix(kActivationToken.size());
        if (!HandableActivationToken(line))
            return std::nullopt;
        return HandOverRequest{HandOverRequest::Kind::Show, {}, version, std::string(line)};
    }
    if (line == "run-now")
        return HandOverRequest{HandOverRequest::Kind::RunNow, {}, version};
    if (!line.starts_with("day "))
        return std::nullopt;
    const auto day = ParseIsoDay(std::string(line.substr(4)));
    if (const TDateTime* value = std::get_if<TDateTime>(&day))
        return HandOverRequest{HandOverRequest::Kind::Day, *value, version};
    return std::nullopt;
}

HandOverServer::HandOverServer(HandOverTarget& target, QObject* parent)
    : QObject(parent), target_(target), server_(new QLocalServer(this)),
      watcher_(new QFileSystemWatcher(this)), retry_(new QTimer(this)) {
    connect(server_, &QLocalServer::newConnection, this, &HandOverServer::TakeCallers);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &HandOverServer::SocketChanged);
    retry_->setSingleShot(true);
    retry_->setInterval(kFirstRetryMs);
    connect(retry_, &QTimer::timeout, this, &HandOverServer::SocketChanged);
}

bool HandOverServer::Listen(const QString& path) {
    path_ = path;
    return ListenAgain();
}

bool HandOverServer::ListenAgain() {
    server_->close();
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    QLocalServer::removeServer(path_);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_))
        return false;
    struct stat info {};
    identity_ = stat(QFile::encodeName(path_).constData(), &info) == 0
                    ? std::pair(info.st_dev, info.st_ino)
                    : std::pair(dev_t{}, ino_t{});
    // Its removal, by anyone or by the server closed on an error, is seen
    // at once, and costs nothing while nothing happens.
    watcher_->addPath(path_);
    return true;
}

bool HandOverServer::StillThere() const {
    struct stat info {};
    return server_->isListening() && lstat(QFile::encodeName(path_).constData(), &info) == 0 &&
           S_ISSOCK(info.st_mode) && std::pair(info.st_dev, info.st_ino) == identity_;
}

void HandOverServer::SocketChanged() {
    if (StillThere())
        return;
    const bool said = lossSaid_;
    lossSaid_ = true;
    if (!said)
        WriteStandardError(Priority::Warning,
                           "TivanoMarcacoes: the socket for later starts went away (" +
                               (server_->isListening() ? std::string("removed")
                                                       : server_->errorString().toStdString()) +
                               "); listening on " + path_.toStdString() + " again\n");
    if (ListenAgain()) {
        retry_->setInterval(kFirstRetryMs);
        return;
    }
    if (!said)
        WriteStandardError(Priority::Warning,
                           "TivanoMarcacoes: cannot listen on " + path_.toStdString() + " (" +
                               server_->errorString().toStdString() + "); trying again\n");
    retry_->start();
    retry_->setInterval(std::min(retry_->interval() * 2, kLongestRetryMs));
}

void HandOverServer::TakeCallers() {
    while (QLocalSocket* socket = server_->nextPendingConnection())
        Take(socket);
}

void HandOverServer::Take(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!SameUser(*socket)) {
        socket->abort();
        return;
    }
    // Room for this one: the caller silent the longest goes first.
    std::erase_if(silent_, [](const QPointer<QLocalSocket>& s) { return s.isNull(); });
    while (silent_.size() >= kMostSilentCallers) {
        const QPointer<QLocalSocket> oldest = silent_.front();
        silent_.pop_front();
        if (oldest)
            oldest->abort();
    }
    silent_.emplace_back(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    // Precise: a coarse timer may end the caller's time a twentieth early.
    QTimer::singleShot(kRequestTimeoutMs, Qt::PreciseTimer, socket, [this, socket] {
        if (std::erase(silent_, socket) > 0)
            socket->abort();
    });
}

void HandOverServer::Read(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest)
            socket->abort();
        return;
    }
    // One request a connection.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    std::erase(silent_, socket);
    lossSaid_ = false;
    QByteArray line = socket->readLine(kLongestRequest);
    line.chop(line.endsWith('\n') ? 1 : 0);
    const std::optional<HandOverRequest> request = ReadRequestLine(line.toStdString());
    if (!request) {
        Send(*socket, kNotUnderstood, true);
        return;
    }
    if (request->kind == HandOverRequest::Kind::Show) {
        Send(*socket, target_.ShowWindow(request->activationToken) ? kShown : kNoWindow, true);
        return;
    }
    if (run_ || target_.Exporting()) {
        Send(*socket, kBusy, true);
        return;
    }
    run_ = RunCaller{socket, request->version >= 2};
    if (run_->mayStop) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadStop(socket); });
        ReadStop(socket);
    }
    // From the event loop rather than from the socket's signal: the run runs
    // the loop, in which this caller's connection may end and be deleted.
    QTimer::singleShot(0, this, [this, r = *request] { Run(r); });
}

// A caller of version 2 may ask for its run's stop while it waits: the run
// it asked for, never another.
void HandOverServer::ReadStop(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kLongestRequest);
        line.chop(line.endsWith('\n') ? 1 : 0);
        if (line != kStop || !run_ || run_->socket != socket || run_->stopAsked)
            continue;
        run_->stopAsked = true;
        if (run_->begun)
            target_.StopRun();
    }
    if (socket->bytesAvailable() > kLongestRequest)
        socket->abort();
}

void HandOverServer::Run(HandOverRequest request) {
    QLocalSocket* socket = run_ ? run_->socket.data() : nullptr;
    // The caller gave up, or asked for a stop before the run began.
    if (!socket || socket->state() != QLocalSocket::ConnectedState || run_->stopAsked) {
        if (socket)
            socket->disconnectFromServer();
        run_.reset();
        return;
    }
    // A scheduled tick may have begun in between.
    if (target_.Exporting()) {
        run_.reset();
        Send(*socket, kBusy, true);
        return;
    }
    Send(*socket, kAccepted, false);
    run_->begun = true;
    if (request.kind == HandOverRequest::Kind::Day)
        target_.RunDay(request.day.value_or(0));
    else
        target_.RunCatchUp();
    // A run that ended without an outcome: the caller is told it is over.
    if (run_ && run_->socket)
        run_->socket->disconnectFromServer();
    run_.reset();
}

void HandOverServer::RunOutcome(const RunReport& report) {
    // Only the outcome of a run a caller asked for.
    if (!run_ || !run_->begun)
        return;
    QLocalSocket* socket = run_->socket.data();
    run_.reset();
    if (!socket)
        return;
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
        WriteStandardError(Priority::Warning,
                           "TivanoMarcacoes: no private runtime folder; later starts in this "
                           "folder cannot reach this program\n");
        return;
    }
    auto* server = new HandOverServer(target, parent);
    if (!server->Listen(*socket)) {
        WriteStandardError(Priority::Warning,
                           "TivanoMarcacoes: cannot listen on " + socket->toStdString() + "\n");
        delete server;
        return;
    }
    controller.onRunOutcome = [server](const RunReport& report) { server->RunOutcome(report); };
}

HandOverAnswer HandOver(const QString& path, const HandOverRequest& request, int timeoutMs,
                        int stop) {
    const QDeadlineTimer deadline(timeoutMs);
    HandOverRequest asked = request;
    while (true) {
        const Exchanged exchanged = Exchange(path, asked, deadline, stop);
        switch (exchanged.then) {
        case Exchanged::Then::Answered:
            return exchanged.answer;
        case Exchanged::Then::EarlierVersion:
            // A running program of an earlier version: asked again in its own.
            if (asked.version == 1)
                return {};
            asked.version = 1;
            continue;
        case Exchanged::Then::Dropped:
            // A server that dropped the connection (too many callers at once,
            // or its socket closed on an error) is asked again while there
            // is time.
            break;
        }
        if (deadline.hasExpired())
            return {};
        if (StopWithin(stop, 50))
            return Stopped(HandOverAnswer::RunLeft::NotTaken);
    }
}

} // namespace tivano::app
