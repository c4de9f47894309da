#pragma once
// The user's private runtime folder: where the folder lock keeps its file
// and the running program listens for later starts, worked out in this one
// place so that both are found in the same folder whatever the environment
// says. Only this user may enter it: where anyone else may write, anyone
// could take a lock's or a socket's place.

#include <optional>
#include <string>

namespace tivano {

// $XDG_RUNTIME_DIR when it names a folder of this user's closed to everyone
// else; otherwise tivano-marcacoes-<uid> in the temporary folder ($TMPDIR
// when it is an absolute path, else /tmp), made when missing and checked
// the same way. Nothing when neither will do; `why`, when given, then says
// why not.
std::optional<std::string> PrivateRuntimeFolder(std::string* why = nullptr);

// Opens `folder` (never through a link) when it is this user's and closed
// to group and others; the descriptor, or -1 with the reason in `why`.
int OpenPrivateFolder(const std::string& folder, std::string& why);

// Whether `folder` is a folder, not a link, of this user's that nobody else
// can enter.
bool IsPrivateFolder(const std::string& folder);

} // namespace tivano
