#pragma once
// A core dump of the program would hold the database password, and it lands
// in the working folder, which may be the pickup system's folder.

namespace tivano {

// No core dump of this process, whatever the system allows: the process is
// made non-dumpable (which also keeps other users' debuggers and its
// /proc entries away from it) and its core size limit set to 0.
void ForbidCoreDumps();

} // namespace tivano
