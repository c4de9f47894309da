#include "platform/coredumps.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tivano {
namespace {

// A process that forbade core dumps cannot have one, however high its limit
// was: the kernel writes no core of a process that is not dumpable, and
// the limit is 0 for good (only root may raise it again).
TEST(CoreDumps, AreForbiddenForGood) {
    const int status = test::InChildProcess([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max; // as high as this process may
        ::setrlimit(RLIMIT_CORE, &limit);
        ForbidCoreDumps();
        if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0)
            return 1;
        if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
            return 2;
        const rlimit again{RLIM_INFINITY, RLIM_INFINITY};
        if (::geteuid() != 0 && ::setrlimit(RLIMIT_CORE, &again) == 0)
            return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace tivano
