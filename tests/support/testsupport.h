#pragma once
// Fixtures shared by the tests: temporary folders that remove themselves,
// the working directory for a scope, locales pinned by name, file bytes.

#include "platform/regional.h"

#include <filesystem>
#include <optional>
#include <string>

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

// The formats of an installed locale; the test fails when the locale is not
// installed (test.sh generates pt_PT.UTF-8 and en_US.UTF-8).
FormatSettings LocaleFormats(const std::string& localeName);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The ODBC connection string of the throwaway PostgreSQL server that test.sh
// starts (environment TIVANO_TEST_PG); nothing when none runs.
std::optional<std::string> PostgresConnectionString();

} // namespace tivano::test
