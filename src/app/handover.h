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
// "TIVANO 1 show", "TIVANO 1 run-now" or "TIVANO 1 day YYYY-MM-DD"; the
// running program answers "SHOWN", "NO-WINDOW", "BUSY" (an export is in
// progress), "NOT-UNDERSTOOD", or "ACCEPTED" and, once the run is over,
// "OUTCOME <exit status> <journal line>".

#include "control/journal.h"
#include "platform/datetime.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QLocalServer;
class QLocalSocket;

namespace tivano {
class ExportController;
}

namespace tivano::app {

// How long --run-now or --day waits for the running program to take its
// request (not for the run, which takes as long as it takes).
inline constexpr int kRunRequestTimeoutMs = 5000;

// The socket's path for `folder`: named after the folder's device and
// inode. Nothing when no safe folder for it can be had.
std::optional<QString> HandOverSocket(const QString& folder);

struct HandOverRequest {
    enum class Kind { Show, RunNow, Day };
    Kind kind = Kind::Show;
    // The day of Kind::Day.
    std::optional<TDateTime> day;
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
    // Shows the window; false when there is none.
    virtual bool ShowWindow() = 0;
    // Runs at once, as --run-now and --day would, and returns when the run
    // is over, the exceptions that leave it reported as the program reports
    // them. The outcome comes to HandOverServer::RunOutcome.
    virtual void RunCatchUp() = 0;
    virtual void RunDay(TDateTime day) = 0;
};

// The running program's side: answers each caller of the same user.
class HandOverServer final : public QObject {
public:
    explicit HandOverServer(HandOverTarget& target, QObject* parent = nullptr);

    // Listens on `path`; the caller holds the folder lock, so a socket left
    // there by a program that died is taken over.
    bool Listen(const QString& path);

    // Each run's outcome: to the caller whose run it was, if any.
    void RunOutcome(const RunReport& report);

private:
    void TakeCallers();
    void Read(QLocalSocket* socket);
    void Run(QPointer<QLocalSocket> socket, HandOverRequest request);

    HandOverTarget& target_;
    QLocalServer* server_;
    // A run accepted and not yet begun, and the caller of the run in
    // progress.
    bool runPending_ = false;
    QPointer<QLocalSocket> waiting_;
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
        Gone, // the running program went away before the run's outcome
    };
    Kind kind = Kind::NoAnswer;
    // Of an outcome: the exit status the run would have had here, and its
    // journal line.
    int status = 0;
    std::string line;
};

// Hands `request` to the program listening on `path`: waits up to
// `timeoutMs` for it to take the request, then as long as its run takes.
HandOverAnswer HandOver(const QString& path, const HandOverRequest& request, int timeoutMs);

} // namespace tivano::app
