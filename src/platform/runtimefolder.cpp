/*
 * Finds a folder that the effective user owns and that gives group and others no permission,
 * trying the candidates in order and stopping at the first that passes. Each one goes through
 * OpenPrivateFolder, which opens the folder before judging it; Usable closes the descriptor again
 * and keeps the verdict. A returned path was therefore private when checked, but is not held open.
 */
#include "platform/runtimefolder.h"

#include "platform/ioerror.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

namespace {

// $TMPDIR as Qt and the C library take it, when it is absolute; else /tmp.
std::string TemporaryFolder() {
    std::string folder;
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/')
        folder = tmpdir;
    // "/tmp//" becomes "/tmp", while a lone "/" keeps its one character.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? "/tmp" : folder;
}

bool Usable(const std::string& folder, std::string& why) {
    const int fd = OpenPrivateFolder(folder, why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

int OpenPrivateFolder(const std::string& folder, std::string& why) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        const int err = errno;
        why = "the runtime folder " + folder + " cannot be opened (" + ErrnoText(err) + ")";
        return -1;
    }
    // Asked of the descriptor, not the path, so the folder judged is the one opened. Mode 0700
    // passes (0700 & 077 is 0); 0750 leaves 050 and is refused.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        why = "the runtime folder " + folder + " is not private to this user";
        return -1;
    }
    return fd;
}

bool IsPrivateFolder(const std::string& folder) {
    std::string ignored;
    return Usable(folder, ignored);
}

std::optional<std::string> PrivateRuntimeFolder(std::string* why) {
    return PrivateRuntimeFolder(kServiceRuntimeFolder, why);
}

std::optional<std::string> PrivateRuntimeFolder(const std::string& serviceFolder,
                                                std::string* why) {
    // Missing, or another user's, for every program but the service's user's:
    // not a reason worth telling.
    if (IsPrivateFolder(serviceFolder))
        return serviceFolder;
    std::string reasons;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (Usable(runtime, reasons))
            return runtime;
        // Separates this reason from the one for the temporary folder, which follows if that fails
        // too.
        reasons += "; ";
    }
    const std::string own = TemporaryFolder() + "/tivano-marcacoes-" + std::to_string(::geteuid());
    ::mkdir(own.c_str(), 0700); // one already there is checked as any other
    std::string ownWhy;
    if (Usable(own, ownWhy))
        return own;
    if (why)
        *why = reasons + ownWhy;
    return std::nullopt;
}

} // namespace tivano
