#pragma once
// The user's private runtime folder: where the folder lock keeps its file
// and the running program listens for later starts, worked out in this one
// place so that both are found in the same folder whatever the environment
// says. Only this user may enter it: where anyone else may write, anyone
// could take a lock's or a socket's place.

#include <optional>
#include <string>

namespace tivano {

// The system service's runtime folder. Its unit has systemd make it
// (RuntimeDirectory=), owned by the service's user and closed to others; it
// is the one place that the service (with a private /tmp and a read-only
// system) and an administrator's `sudo -u` run in the same working folder
// both see and can write, whatever their environments hold.
inline constexpr const char* kServiceRuntimeFolder = "/run/tivano-marcacoes";

// The first folder of this user's closed to everyone else among: the
// service's runtime folder; $XDG_RUNTIME_DIR; tivano-marcacoes-<uid> in the
// temporary folder ($TMPDIR when it is an absolute path, else /tmp), made
// when missing. Nothing when none will do; `why`, when given, then says why
// not. The service's folder comes first so that a run of its user finds the
// service's socket and lock even where a login gave it a runtime folder of
// its own; any other user never owns it and goes on to the next.
std::optional<std::string> PrivateRuntimeFolder(std::string* why = nullptr);

// The same rule with the service's runtime folder at `serviceFolder`.
std::optional<std::string> PrivateRuntimeFolder(const std::string& serviceFolder, std::string* why);

// Opens `folder` (never through a link) when it is this user's and closed
// to group and others; the descriptor, or -1 with the reason in `why`.
int OpenPrivateFolder(const std::string& folder, std::string& why);

// Whether `folder` is a folder, not a link, of this user's that nobody else
// can enter.
bool IsPrivateFolder(const std::string& folder);

} // namespace tivano
