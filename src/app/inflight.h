#pragma once
// What may be under way when the program ends: calls running off the GUI
// thread, and temporary files not yet put in place. The program's entry
// creates the one owner of both and hands them to what needs them; at the
// end, however the program ends - a return from main, or exit() called from
// inside the message loop when the window system goes away - it waits for
// the calls to return and then removes the temporary files, in that order:
// a call may be putting a file in place. A call that does not return in
// time (a driver waiting for a server that answers nothing) is not waited
// for: its temporary file goes all the same, and the process ends without
// running its exit handlers under it.

#include "export/backgroundcall.h"
#include "platform/atomicfile.h"

#include <chrono>

namespace tivano::app {

class InFlight final {
public:
    // How long the end waits for the calls under way.
    static constexpr std::chrono::seconds kEndWait{5};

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

    // Waits for the calls (up to kEndWait), then removes the temporary
    // files. True when no call runs any more.
    bool Drain() noexcept;

    // The end of the program with `status`: drains; returns `status` when
    // nothing runs any more, and otherwise ends the process here, its
    // output flushed, without the exit handlers and destructors of the
    // libraries that a call still running may be inside.
    int End(int status) noexcept;
};

} // namespace tivano::app
