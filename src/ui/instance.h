#pragma once
// One program per working folder.

#include "platform/folderlock.h"

#include <optional>

namespace tivano::ui {

// The exit status of a program that found its folder taken, or could not
// take it.
inline constexpr int kFolderInUseExitStatus = 2;

// Takes the working folder for this program; when another program has it,
// or it cannot be held at all, says so (standard error and a message box)
// and gives nothing.
std::optional<FolderLock> ClaimWorkingFolder();

} // namespace tivano::ui
