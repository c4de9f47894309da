#include "app/inflight.h"

#include "control/standarderror.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tivano::app {

namespace {

// The owner that the exit handler drains; exit handlers take no argument.
InFlight* drainedAtExit = nullptr;
bool exitHandlerRegistered = false;

extern "C" void DrainAtExit() {
    if (drainedAtExit && !drainedAtExit->Drain()) {
        // The status that exit() was given is not known here.
        std::fflush(nullptr);
        _exit(EXIT_FAILURE);
    }
}

} // namespace

InFlight::InFlight() {
    if (drainedAtExit) {
        WriteStandardError(Priority::Error,
                           "TivanoMarcacoes: a second owner of the work in flight\n");
        std::abort();
    }
    drainedAtExit = this;
    if (!exitHandlerRegistered)
        exitHandlerRegistered = std::atexit(DrainAtExit) == 0;
}

InFlight::~InFlight() {
    Drain();
    drainedAtExit = nullptr;
}

bool InFlight::Drain() noexcept {
    const bool none = calls.WaitForNone(kEndWait);
    files.RemoveAll();
    return none;
}

int InFlight::End(int status) noexcept {
    if (Drain())
        return status;
    std::fflush(nullptr);
    _exit(status);
}

} // namespace tivano::app
