// The fault tests run offscreen, in a mount namespace of their own where the
// system allows one: there they mount small or read-only file systems that
// bind root too, and nothing they mount is seen outside or outlives them.

#include "faults/mounts.h"
#include "support/offscreen.h"

#include <cstdlib>

int main(int argc, char** argv) {
    // Before any thread starts: the namespace is the calling thread's.
    // TIVANO_TEST_NO_MOUNTS=1 runs the tests as where mounting is refused.
    if (!std::getenv("TIVANO_TEST_NO_MOUNTS"))
        tivano::test::EnterPrivateMountNamespace();
    return tivano::test::RunOffscreen(argc, argv);
}
