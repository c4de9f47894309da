#pragma once
// The real program, started as a server starts it: in a working folder, with
// no X server and no session bus - DISPLAY and WAYLAND_DISPLAY unset, a
// runtime folder of its own, and DBUS_SESSION_BUS_ADDRESS naming a socket
// that the test listens on, so that any attempt to reach a bus is seen.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tivano::test {

// A unix socket that takes connections and answers none: at a path, or in
// the abstract namespace for an address that begins with "@".
class SilentSocket {
public:
    explicit SilentSocket(const std::string& address);
    ~SilentSocket();
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    // Whether anything has connected so far.
    bool Reached() const;

private:
    int fd_ = -1;
};

class Program {
public:
    // The variables set (a null value unsets one) over the test's own
    // environment, after those of a server without a display.
    using Environment = std::map<std::string, const char*>;

    // Where the program's standard error goes.
    enum class Errors {
        ToFile,     // a file in `logs`, read by Stderr()
        ReaderGone, // a pipe whose reader has left (cron's mail gone, a closed
                    // terminal); SIGPIPE as the system sets it, not ignored
    };

    // Starts the program in `folder` with `args`; its standard output and
    // error go to files in `logs`.
    Program(const std::filesystem::path& folder, const std::vector<std::string>& args,
            const std::filesystem::path& logs, const Environment& extra = {},
            Errors errors = Errors::ToFile);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Signal(int signal) const;
    pid_t pid() const { return pid_; }
    // The exit status once it has ended within `limit`; -1 when it ended by
    // a signal; nothing when it still runs (it is killed at the end).
    std::optional<int> Wait(std::chrono::seconds limit);

    std::string Stdout() const;
    std::string Stderr() const;

    // The folder the test runs the program's bus and runtime folder in.
    static std::filesystem::path RuntimeFolder(const std::filesystem::path& logs);
    static std::filesystem::path BusSocket(const std::filesystem::path& logs);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Polls `condition` until it holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit);

} // namespace tivano::test
