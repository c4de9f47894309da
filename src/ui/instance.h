#pragma once
// One program per working folder. A second start there brings the running
// program's window back instead; --run-now and --day started there have the
// window run them.

#include "platform/folderlock.h"

#include <QString>

#include <optional>

namespace tivano {
class Tmain;
} // namespace tivano

namespace tivano::ui {

// The exit status of a program that found its folder taken and could not
// hand over to the program that has it.
inline constexpr int kFolderInUseExitStatus = 2;
// How long a second start waits for the running program to answer.
inline constexpr int kHandOverTimeoutMs = 2000;

// Takes the working folder for this program. Nothing when another program
// has it or it cannot be held at all; `exitStatus` then says how this start
// ends: 0 when the running program showed its window, otherwise
// kFolderInUseExitStatus, after saying why (standard error and a message box).
std::optional<FolderLock> ClaimWorkingFolder(int& exitStatus);

// Later starts in the working folder bring `window` back, or have it run
// their export.
void AnswerLaterStarts(Tmain& window);

} // namespace tivano::ui
