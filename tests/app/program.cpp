/*
 * Runs the real program as a child process in a controlled environment, and provides a listening
 * socket that shows whether anyone connected. The constructor prepares environment and arguments,
 * then forks; the child redirects its output into files and executes the program. Wait polls
 * through WaitFor and stores the status once the child is reaped, and the destructor goes by that
 * stored status to tell whether a child is left to kill.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tivano::test {

namespace fs = std::filesystem;

SilentSocket::SilentSocket(const std::string& address) {
    // Non-blocking, so that accept4 in Reached returns at once when nobody is waiting.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::size_t length = std::min(address.size(), sizeof name.sun_path - 1);
    std::memcpy(name.sun_path, address.data(), length);
    if (address.starts_with('@'))
        name.sun_path[0] = '\0';
    // An abstract name is exactly the bytes counted here, so a terminator would become part of it;
    // a path counts its terminator. Past the offset, "@bus" takes 4 bytes and "/bus" 5.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length +
                                             (address.starts_with('@') ? 0 : 1));
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&name), size) != 0 ||
        ::listen(fd_, 16) != 0)
        ADD_FAILURE() << "cannot listen on " << address << ": " << std::strerror(errno);
}

SilentSocket::~SilentSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool SilentSocket::Reached() const {
    // Takes one waiting connection off the queue, so each true accounts for one connection.
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return false;
    ::close(connection);
    return true;
}

fs::path Program::RuntimeFolder(const fs::path& logs) {
    return logs / "runtime";
}

fs::path Program::BusSocket(const fs::path& logs) {
    return logs / "bus";
}

Program::Program(const fs::path& folder, const std::vector<std::string>& args, const fs::path& logs,
                 const Environment& extra, Errors errors)
    : out_(logs / "stdout"), err_(logs / "stderr") {
    // This creates logs as well, being the parent, before the child opens its output files there.
    fs::create_directories(RuntimeFolder(logs));
    fs::permissions(RuntimeFolder(logs), fs::perms::owner_all);

    // Keyed by name, so a later assignment replaces an earlier one: inherited values first, then
    // the fixed ones, then extra. An empty optional leaves the variable out of the child's
    // environment.
    std::map<std::string, std::optional<std::string>> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables["DISPLAY"] = std::nullopt;
    variables["WAYLAND_DISPLAY"] = std::nullopt;
    variables["QT_QPA_PLATFORM"] = std::nullopt;
    variables["XDG_RUNTIME_DIR"] = RuntimeFolder(logs).string();
    variables["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + BusSocket(logs).string();
    variables["LC_ALL"] = std::string("pt_PT.UTF-8");
    for (const auto& [name, value] : extra)
        variables[name] = value ? std::optional<std::string>(value) : std::nullopt;
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables)
        if (value)
            texts.push_back(name + "=" + *value);
    // These pointers refer into texts, which must not grow or change from here until execve.
    std::vector<char*> envp;
    for (std::string& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::vector<std::string> argvTexts = {TIVANO_PROGRAM};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argvTexts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    // The strings and arrays are complete before the fork, so the child needs no allocation; a
    // heap lock held by another thread at that moment would never be released in it.
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = -1;
        if (errors == Errors::ToFile) {
            err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        } else {
            int pipe[2];
            if (::pipe(pipe) == 0) {
                ::close(pipe[0]);
                // With the read end closed, the pipe has no reader, and a write to standard error
                // raises SIGPIPE.
                err = pipe[1];
            }
            ::signal(SIGPIPE, SIG_DFL);
        }
        // The outputs are opened before chdir, so a relative logs path still means the test's
        // folder. A failed setup shows up in Wait as status 127.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0)
        ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
}

Program::~Program() {
    // A stored status means the child is reaped and its pid may belong to another process, so it
    // must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Program::Signal(int signal) const {
    ::kill(pid_, signal);
}

std::optional<int> Program::Wait(std::chrono::seconds limit) {
    // A child can be reaped only once; later calls return the stored status.
    if (status_)
        return status_;
    WaitFor(
        [this] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_)
                return false;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        limit);
    return status_;
}

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string Program::Stdout() const {
    return Read(out_);
}

std::string Program::Stderr() const {
    return Read(err_);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so even a limit of zero tests it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace tivano::test
