#pragma once
// The temporary files that a program killed in the middle of writing an
// atomic file (atomicfile.h) left behind, swept when the next one starts.

#include "platform/atomicfile.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tivano {

// A program killed in the middle of a file (SIGKILL, a power loss) leaves
// its temporary file behind. Removes from `folder` the regular files of this
// user named as the temporary files of a target that `isTarget` accepts,
// when the process named in them is gone (a live process with that pid
// keeps its file, whatever it is; this process keeps those listed in
// `ours`); the paths removed.
std::vector<std::string>
RemoveLeftTemporaries(const std::string& folder,
                      const std::function<bool(std::string_view name)>& isTarget,
                      const PendingFiles* ours = nullptr);

} // namespace tivano
