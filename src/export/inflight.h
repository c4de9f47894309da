#pragma once
// What may be under way when the program ends: calls running off the GUI
// thread, and temporary files not yet put in place. The program's entry
// creates the one owner of both and hands them to what needs them; at the
// end, however the program ends - a return from main, or exit() called from
// inside the message loop when the window system goes away - it waits for
// the calls to return and then removes the temporary files, in that order:
// a call may be putting a file in place.

#include "export/backgroundcall.h"
#include "platform/atomicfile.h"

namespace tivano {

class InFlight final {
public:
    // From now on the process's one exit handler drains this owner. One
    // owner at a time.
    InFlight();
    // Drains, and the exit handler no longer does.
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    BackgroundCalls calls;
    PendingFiles files;

    // Atomic files whose temporary files are listed in `files`.
    FileSinkFactory AtomicFiles() { return ListedAtomicFiles(files); }

    // Waits for the calls, then removes the temporary files.
    void Drain() noexcept;
};

} // namespace tivano
