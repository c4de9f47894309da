#include "platform/coredumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tivano {

void ForbidCoreDumps() {
    // Neither call can fail for a process lowering its own limits.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace tivano
