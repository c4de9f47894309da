#pragma once
// What the program finds in its working folder when it starts, before the
// first run.

#include <string>

namespace tivano {

// Warns on standard error, once, of a connection file that others may read
// although it holds the password; removes the temporary day files that a
// program killed in the middle of a day left behind, saying so on standard
// error. Takes the working folder as this program's already.
void ReportOnWorkingFolder();

// Why this start ends without exporting: another program works in `folder`;
// or `folder` cannot be held, for `reason`. Paragraphs are separated by a
// blank line.
std::string FolderInUseMessage(const std::string& folder);
std::string FolderNotHeldMessage(const std::string& folder, const std::string& reason);

} // namespace tivano
