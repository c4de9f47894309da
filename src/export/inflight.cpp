#include "export/inflight.h"

#include <cstdio>
#include <cstdlib>

namespace tivano {

namespace {

// The owner that the exit handler drains; exit handlers take no argument.
InFlight* drainedAtExit = nullptr;
bool exitHandlerRegistered = false;

extern "C" void DrainAtExit() {
    if (drainedAtExit)
        drainedAtExit->Drain();
}

} // namespace

InFlight::InFlight() {
    if (drainedAtExit) {
        std::fprintf(stderr, "TivanoMarcacoes: a second owner of the work in flight\n");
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

void InFlight::Drain() noexcept {
    calls.WaitForNone();
    files.RemoveAll();
}

} // namespace tivano
