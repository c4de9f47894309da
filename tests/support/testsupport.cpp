#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace tivano::test {

namespace {
// Every test process runs with a UTF-8 character type, as the program does.
const bool kUtf8CharacterType = [] {
    UseUtf8CharacterType();
    return true;
}();
} // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tivano-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make files read-only; give the permissions back so that all goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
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

FormatSettings LocaleFormats(const std::string& localeName) {
    locale_t probe = newlocale(LC_ALL_MASK, localeName.c_str(), nullptr);
    if (!probe) {
        ADD_FAILURE() << "locale " << localeName << " is not installed";
        return FormatSettings::defaults();
    }
    freelocale(probe);
    return FormatSettings::fromLocale(localeName);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> PostgresConnectionString() {
    const char* value = std::getenv("TIVANO_TEST_PG");
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

} // namespace tivano::test
