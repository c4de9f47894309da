/*
 * Turns termination signals into work for the event loop through a process-wide pipe. The handler
 * writes a byte; a socket notifier wakes on the read end, drains it and runs the answer. Bytes
 * written before the notifier exists wait in the pipe.
 */
#include "app/terminationsignals.h"

#include "control/standarderror.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tivano::app {

namespace {

// Written by the signal handler, read by the loop; a signal handler can
// reach nothing else.
int signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int) {
    // write() may change errno under the code that the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void CatchTerminationSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    if (signalPipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe cannot hold up the handler, and the draining read
    // returns -1 once the pipe is empty.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        WriteStandardError(Priority::Warning,
                           std::string("TivanoMarcacoes: no pipe for the termination signals: ") +
                               std::strerror(errno) + "\n");
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void AnswerTerminationSignals(QObject* context, std::function<void()> answer) {
    CatchTerminationSignals();
    if (signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [answer = std::move(answer)] {
        char buffer[16];
        // Three signals pending together leave three bytes, read in one go: one answer.
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        answer();
    });
}

int TerminationSignalDescriptor() {
    return signalPipe[0];
}

} // namespace tivano::app
