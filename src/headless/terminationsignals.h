#pragma once
// SIGTERM, SIGINT and SIGHUP handled in the event loop: the signal handler
// only writes a byte to a pipe, and the loop calls the program's answer.

#include <functional>

class QObject;

namespace tivano {

// From now on each termination signal calls `answer` on the thread of
// `context`, from its event loop (or from a loop run inside a handler, as an
// export runs one). Once per process.
void AnswerTerminationSignals(QObject* context, std::function<void()> answer);

} // namespace tivano
