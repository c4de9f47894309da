#pragma once
// SIGTERM, SIGINT and SIGHUP handled in the event loop: the signal handler
// only writes a byte to a pipe, and the loop calls the program's answer.

#include <functional>

class QObject;

namespace tivano::app {

// The program's first step: from now on a termination signal is kept until
// the program answers it (AnswerTerminationSignals), instead of ending the
// process; and a closed pipe or socket (a standard error whose reader left)
// is an error of the write, not the end of the process.
void CatchTerminationSignals();

// From now on each termination signal, one that came before included,
// calls `answer` on the thread of `context`, from its event loop (or from a
// loop run inside a handler, as an export runs one). Once per process.
void AnswerTerminationSignals(QObject* context, std::function<void()> answer);

// For a wait outside the event loop (a later start waiting for the running
// program's answer): a descriptor that can be read once a termination
// signal has come, a signal that came before included; -1 before
// CatchTerminationSignals. Only such a wait reads it: the program that
// answers the signals does not use it.
int TerminationSignalDescriptor();

} // namespace tivano::app
