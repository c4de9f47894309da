#pragma once
// Fixtures shared by the tests: temporary folders that remove themselves,
// the working directory for a scope, locales pinned by name, file bytes.

#include "platform/datetime.h"
#include "platform/regional.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tivano::test {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the scope's life.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

// Sets one environment variable (or unsets it, for nullptr) for the scope's
// life; the earlier value comes back however the scope ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The formats of an installed locale; the test fails when the locale is not
// installed (test.sh generates pt_PT.UTF-8 and en_US.UTF-8).
FormatSettings LocaleFormats(const std::string& localeName);

// Runs `body` in a child process; its exit status, or -1 when it did not
// exit (a signal ended it).
int InChildProcess(const std::function<int()>& body);

// For a child process of root: becomes the user nobody (65534), group
// nogroup, with `groups` as supplementary groups. False when the process is
// not root or the change fails.
bool BecomeNobody(const std::vector<unsigned>& groups = {});

// A date and time of the fixtures; the test fails on one that does not exist.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int msec = 0);

// The names of the entries of `folder`, sorted.
std::vector<std::string> SortedNames(const std::filesystem::path& folder);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The files, sockets and pipes this process holds open. A connection to a
// database holds one (its socket, or the database's file) until it is
// closed.
int OpenFileDescriptors();
// Waits up to `limit` for the process to hold no more than `count`
// descriptors (a read that was stopped lets go of its connection on its own
// thread); the count then.
int WaitForOpenFileDescriptors(int count,
                               std::chrono::milliseconds limit = std::chrono::seconds(5));

// The ODBC connection string of the throwaway PostgreSQL server that test.sh
// starts (environment TIVANO_TEST_PG); nothing when none runs.
std::optional<std::string> PostgresConnectionString();

} // namespace tivano::test
