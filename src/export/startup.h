#pragma once
// What the program finds in its working folder when it starts, before the
// first run.

#include <string>
#include <vector>

namespace tivano {

// What the program finds in its working folder as it starts, each a line
// for the journal: a working folder that other users may read or write
// (their programs can hold its lock); a connection file that others may
// read although it holds the password; the temporary files that a program
// killed in the middle of writing them left behind - of the day files, of
// the settings file and of `ownFiles` (the program's other files in the
// working folder) - which are removed; a folder of the day files that this
// user cannot write to, found now rather than at the start minute. Takes
// the working folder as this program's already.
std::vector<std::string> ReportOnWorkingFolder(const std::vector<std::string>& ownFiles = {});

// Why this start ends without exporting: another program works in `folder`;
// or `folder` cannot be held, for `reason`. Paragraphs are separated by a
// blank line.
std::string FolderInUseMessage(const std::string& folder);
std::string FolderNotHeldMessage(const std::string& folder, const std::string& reason);

} // namespace tivano
