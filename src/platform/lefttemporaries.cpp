/*
 * Sweeps one folder in a single pass. Each entry's name is first split into target, pid and random
 * part, and the caller's `isTarget` judges the target; only then is the file itself looked at and
 * its maker's pid probed. A folder that cannot be opened gives an empty list.
 */
#include "platform/lefttemporaries.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

namespace {

bool AllOf(std::string_view text, std::string_view characters) {
    return !text.empty() && text.find_first_not_of(characters) == std::string_view::npos;
}

// The parts of ".<name>.<pid>.<8 hex>.tmp"; nothing for another name.
struct TemporaryName {
    // Points into the parsed name, here the directory entry, so it holds only until the next
    // readdir.
    std::string_view target;
    pid_t pid = 0;
};
std::optional<TemporaryName> ParseTemporaryName(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp"))
        return std::nullopt;
    // For ".tmp" alone the count wraps round to npos and leaves "tmp", which has no dot and is
    // refused below.
    name = name.substr(1, name.size() - 1 - 4);
    // Split from the right, as the target may hold dots: ".a.b.123.0123abcd.tmp" gives "a.b" and
    // 123.
    const auto dotBeforeRandom = name.rfind('.');
    if (dotBeforeRandom == std::string_view::npos)
        return std::nullopt;
    const std::string_view random = name.substr(dotBeforeRandom + 1);
    name = name.substr(0, dotBeforeRandom);
    const auto dotBeforePid = name.rfind('.');
    if (dotBeforePid == std::string_view::npos)
        return std::nullopt;
    const std::string_view pid = name.substr(dotBeforePid + 1);
    // Nine digits at most fit a 32-bit pid; without a leading zero the pid is never 0, which kill
    // takes as the caller's process group.
    if (random.size() != 8 || !AllOf(random, "0123456789abcdef") || pid.size() > 9 ||
        !AllOf(pid, "0123456789") || pid.starts_with('0'))
        return std::nullopt;
    return TemporaryName{name.substr(0, dotBeforePid),
                         static_cast<pid_t>(std::stol(std::string(pid)))};
}

// A process with that pid runs (whoever it belongs to), or it is this one
// and the file is one of its own in progress.
bool MadeByALiveProcess(pid_t pid, const struct stat& file, const PendingFiles* ours) {
    // Pids are reused: a file with this pid but not in `ours` counts as left behind, as does any
    // when `ours` is null.
    if (pid == ::getpid())
        return ours && ours->Contains(file.st_dev, file.st_ino);
    // Signal 0 only probes; EPERM still means that the process exists.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

} // namespace

std::vector<std::string>
RemoveLeftTemporaries(const std::string& folder,
                      const std::function<bool(std::string_view name)>& isTarget,
                      const PendingFiles* ours) {
    std::vector<std::string> removed;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return removed;
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::optional<TemporaryName> name = ParseTemporaryName(entry->d_name);
        if (!name || !isTarget(name->target))
            continue;
        const std::string path = prefix + entry->d_name;
        struct stat info {};
        // lstat judges a symbolic link itself, so it is skipped as not regular.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || MadeByALiveProcess(name->pid, info, ours))
            continue;
        // A file that cannot be removed is passed over and not reported.
        if (::unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    return removed;
}

} // namespace tivano
