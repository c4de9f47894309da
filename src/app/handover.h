#pragma once
// A later start in the same working folder hands its request to the program
// that works there, over a local socket of that program: a second start of
// the window asks it to show its window; --run-now and --day ask it to run
// the export and answer with the outcome. The folder lock stays what keeps
// two programs out of one folder: the socket is only the way to ask.
//
// The socket lives in the user's private runtime folder (runtimefolder.h),
// beside the folder lock's file, so that only the same user reaches it;
// each side also checks the other's user id.
//
// One line each way, so that the exchange can grow: the caller sends
// "TIVANO 2 show", "TIVANO 2 run-now" or "TIVANO 2 day YYYY-MM-DD"; the
// running program answers "SHOWN", "NO-WINDOW", "BUSY" (an export is in
// progress), "NOT-UNDERSTOOD", or "ACCEPTED" and, once the run is over,
// "OUTCOME <exit status> <journal line>". A caller of version 2 may send
// "stop" while it waits: the run it asked for stops as "Interromper..."
// stops it, and its outcome follows. A show of version 2 may carry the
// activation token the desktop gave the later start ("TIVANO 2 show
// activation-token TOKEN"), with which a Wayland compositor lets the
// running program's window take the focus; a running program that does not
// understand it answers NOT-UNDERSTOOD, and the caller asks again in
// version 1. Version 1 (the same requests, no stop, no token) is still
// taken, and a caller falls back to it when the running program does not
// understand version 2.
//
// A caller has kRequestTimeoutMs to send its request; the callers still
// silent are kept to a few, the oldest dropped first, so that idle
// connections cannot take the program's descriptors; and a socket removed,
// or closed by an error, is listened on again.

#include "control/journal.h"
#include "platform/datetime.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QTimer;

namespace tivano {
class ExportController;
}

namespace tivano::app {

// How long --run-now or --day waits for the running program to take its
// request (not for the run, which takes as long as it takes).
inline constexpr int kRunRequestTimeoutMs = 5000;
// How long a caller that is to stop waits for the outcome of the run it
// asked the running program to stop: within 5 s of the signal it ends.
inline constexpr int kStopWaitMs = 4000;
// How long the running program waits for a caller's request line.
inline constexpr int kRequestTimeoutMs = 5000;
// The callers that have not yet sent their request, at most.
inline constexpr int kMostSilentCallers = 16;
// The version a caller speaks first; 1 is still understood.
inline constexpr int kProtocolVersion = 2;
// The longest activation token handed over (tokens seen in the field are
// 32 to 100 characters); a request stays one short line.
inline constexpr std::size_t kLongestActivationToken = 200;

// Whether `token` can be handed over: 1 to kLongestActivationToken
// printable ASCII characters, no blank among them.
bool HandableActivationToken(std::string_view token);

// The socket's path for `folder`: named after the folder's device and
// inode. Nothing when no safe folder for it can be had.
std::optional<QString> HandOverSocket(const QString& folder);

struct HandOverRequest {
    enum class Kind { Show, RunNow, Day };
    Kind kind = Kind::Show;
    // The day of Kind::Day.
    std::optional<TDateTime> day;
    // 2: the caller may ask the run to stop.
    int version = kProtocolVersion;
    // Of Kind::Show in version 2: the later start's activation token
    // (HandableActivationToken), or empty.
    std::string activationToken{};
};

// The request's line, without its line end.
std::string RequestLine(const HandOverRequest& request);
// Nothing for a line of another version, or one that is not a request.
std::optional<HandOverRequest> ReadRequestLine(std::string_view line);

// What the program that works in the folder does for a later start.
class HandOverTarget {
public:
    virtual ~HandOverTarget() = default;

    // True while a run is in progress: a request to run is then refused.
    virtual bool Exporting() const = 0;
    // Shows the window, activated with `activationToken` where the desktop
    // asks for one (empty: none came); false when there is no window.
    virtual bool ShowWindow(const std::string& activationToken) = 0;
    // Runs at once, as --run-now and --day would, and returns when the run
    // is over, the exceptions that leave it reported as the program reports
    // them. The outcome comes to HandOverServer::RunOutcome.
    virtual void RunCatchUp() = 0;
    virtual void RunDay(TDateTime day) = 0;
    // Asks the run in progress to stop, as "Interromper..." does.
    virtual void StopRun() = 0;
};

// The running program's side: answers each caller of the same user.
class HandOverServer final : public QObject {
public:
    explicit HandOverServer(HandOverTarget& target, QObject* parent = nullptr);

    // Listens on `path`; the caller holds the folder lock, so a socket left
    // there by a program that died is taken over. Once listening, it
    // listens there again whenever the socket goes.
    bool Listen(const QString& path);

    // Each run's outcome: to the caller whose run it was, if any.
    void RunOutcome(const RunReport& report);

private:
    // The caller of a run accepted: not yet begun, or in progress.
    struct RunCaller {
        QPointer<QLocalSocket> socket;
        bool mayStop = false; // version 2
        bool begun = false;
        bool stopAsked = false;
    };

    bool ListenAgain();
    // Whether the socket this server listens on is still at its path.
    bool StillThere() const;
    void SocketChanged();
    void TakeCallers();
    void Take(QLocalSocket* socket);
    void Read(QLocalSocket* socket);
    void ReadStop(QLocalSocket* socket);
    void Run(HandOverRequest request);

    HandOverTarget& target_;
    QLocalServer* server_;
    QString path_;
    // The socket's file, to see it go; and, while listening again fails,
    // the next try.
    QFileSystemWatcher* watcher_;
    QTimer* retry_;
    std::pair<dev_t, ino_t> identity_;
    // Said once, until a caller is served again.
    bool lossSaid_ = false;
    std::deque<QPointer<QLocalSocket>> silent_;
    std::optional<RunCaller> run_;
};

// Listens for later starts in the working folder on behalf of `target`, and
// sends them the outcomes of `controller`'s runs; says on standard error
// when it cannot.
void AnswerLaterStarts(HandOverTarget& target, QObject* parent, ExportController& controller);

// The caller's side.
struct HandOverAnswer {
    enum class Kind {
        NoAnswer, // nobody answered in time, or the answer was a refusal
        Shown,
        Busy,
        Outcome,
        Gone,    // the running program went away before the run's outcome
        Stopped, // the caller was to stop before the outcome came
    };
    Kind kind = Kind::NoAnswer;
    // Of an outcome: the exit status the run would have had here, and its
    // journal line; of Stopped, the status of a run interrupted.
    int status = 0;
    std::string line;
    // Of Stopped: what became of the run asked for. NotTaken: the request
    // was not handed over; AskedToStop: the running program was asked to
    // stop it (or not to begin it); GoesOn: it took the run and cannot be
    // asked (an earlier version).
    enum class RunLeft { NotTaken, AskedToStop, GoesOn };
    RunLeft runLeft = RunLeft::NotTaken;
};

// Hands `request` to the program listening on `path`: waits up to
// `timeoutMs` for it to take the request, then as long as its run takes.
// Once `stop` (a descriptor; -1 for none) can be read, the wait ends: the
// running program is asked to stop the run it took for this caller, and
// its outcome is waited for up to kStopWaitMs.
HandOverAnswer HandOver(const QString& path, const HandOverRequest& request, int timeoutMs,
                        int stop = -1);

} // namespace tivano::app
