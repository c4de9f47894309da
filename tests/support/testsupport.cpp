/*
 * Gives tests their surroundings and puts them back: temporary folders, working directory,
 * environment, locale formats, child processes and file bytes. The scope classes save or make
 * something in the constructor and undo it in the destructor, so nested ones have to end in the
 * reverse order of their making. Working directory and environment belong to the whole process,
 * hence to its other threads too. Failure shows as an exception, a recorded test failure, or a
 * false or -1 result, depending on the helper.
 */
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <locale.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tivano::test {

namespace {
// Every test process runs with a UTF-8 character type, as the program does.
const bool kUtf8CharacterType = [] {
    // Initialising the constant makes the call, so no test has to.
    UseUtf8CharacterType();
    return true;
}();
} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tivano-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place: `pattern` is the folder's path only
    // after the call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Error codes throughout, as a destructor must not throw. The walk enters a folder at the next
    // increment, after that folder has its permissions back.
    std::error_code ec;
    // Tests make files read-only; give the permissions back so that all goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The walk covers the entries only, and removing them needs write access to the folder itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // A variable that was set but empty is kept as an empty text; only one that was not set leaves
    // previous_ without a value, to be unset again.
    if (const char* old = std::getenv(name))
        previous_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

FormatSettings LocaleFormats(const std::string& localeName) {
    // Made only to learn whether the locale is installed; newlocale does not change the process's
    // locale. ADD_FAILURE does not end the test, so default formats are returned for it to go on
    // with.
    locale_t probe = newlocale(LC_ALL_MASK, localeName.c_str(), nullptr);
    if (!probe) {
        ADD_FAILURE() << "locale " << localeName << " is not installed";
        return FormatSettings{};
    }
    freelocale(probe);
    return FormatSettings::FromLocale(localeName);
}

int InChildProcess(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit runs no exit handlers and does not flush the output buffers copied from the parent,
    // which would print twice. The parent sees the low eight bits of the result: 3 stays 3, -1
    // arrives as 255.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool BecomeNobody(const std::vector<unsigned>& groups) {
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    if (::geteuid() != 0)
        return false;
    const std::vector<gid_t> supplementary(groups.begin(), groups.end());
    // The user goes last, since changing groups needs the rights of root that setresuid gives up.
    // Setting the real, effective and saved ids leaves no way back.
    return ::setgroups(supplementary.size(), supplementary.data()) == 0 &&
           ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

TDateTime At(int year, int month, int day, int hour, int minute, int second, int msec) {
    const std::optional<TDateTime> date = TryEncodeDate(year, month, day);
    const std::optional<TDateTime> time = TryEncodeTime(hour, minute, second, msec);
    if (!date || !time)
        throw std::invalid_argument("not a date and time of the calendar");
    return *date + *time;
}

std::vector<std::string> SortedNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // An empty file puts out's stream in a failed state, but str() still gives the empty text.
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushed here because the destructor would close the file without reporting a failed write.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> PostgresConnectionString() {
    const char* value = std::getenv("TIVANO_TEST_PG");
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

int OpenFileDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // the iterator's own
}

int WaitForOpenFileDescriptors(int count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int now = OpenFileDescriptors();
    // On timeout the last count comes back, still above `count`, so the caller has to compare.
    while (now > count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = OpenFileDescriptors();
    }
    return now;
}

} // namespace tivano::test
