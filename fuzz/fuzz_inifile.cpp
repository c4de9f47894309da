// The settings file on arbitrary bytes: the program's keys are read, DATA
// is written, and then DATA reads back as written while every other line
// keeps its bytes and the other keys their values.

#include "fuzzcheck.h"
#include "platform/inifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace tivano;

// The file's bytes go straight to the target: the atomic replacement is
// tested on its own, and a flush to disk per input would slow the run a
// hundredfold.
class PlainFile final : public FileSink {
public:
    explicit PlainFile(std::string path) : path_(std::move(path)) {}
    void write(std::string_view bytes) override { bytes_.append(bytes); }
    void commit() override {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes_;
        fuzz::Require(static_cast<bool>(out), "the fuzzer's scratch file can be written");
    }

private:
    std::string path_;
    std::string bytes_;
};

// A scratch folder of this process, gone at exit; in memory where there is
// a memory file system, since every input is written and read several times.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "fuzz-ini.XXXXXX").string();
        fuzz::Require(::mkdtemp(pattern.data()) != nullptr, "a scratch folder can be made");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

const ScratchFolder kScratch;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only one line's text differs (or none, when lines were only added): what
// is left of the old bytes once the common beginning and end are taken away
// holds no line break.
bool KeepsOtherLines(std::string_view before, std::string_view after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const std::string_view replaced = before.substr(head, before.size() - head - tail);
    return replaced.find_first_of("\r\n") == std::string_view::npos;
}

// The values the program writes into DATA, in the formats it may have.
constexpr const char* kValues[] = {"15/12/2026", "2026-12-15", "12/15/26", "1.3.2026"};

// Another key of the section, and one whose names match only when the
// Latin-1 letters fold.
struct OtherKeys {
    std::string inicio, accented;
    friend bool operator==(const OtherKeys&, const OtherKeys&) = default;
};

OtherKeys ReadOthers(const IniFile& ini) {
    return {ini.ReadString("opcoes", "Inicio", "<none>"),
            ini.ReadString("OPÇÕES", "Ação", "<none>")};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = kScratch.file("TivanoMarcacoes.ini");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    IniFile ini(path,
                [](const std::string& target) { return std::make_unique<PlainFile>(target); });
    const OtherKeys before = ReadOthers(ini);

    // A file behind a UTF-16 byte order mark is rewritten only when it
    // reads back whole; its lines are UTF-16, so they are compared as read.
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    const std::string value = kValues[size % std::size(kValues)];
    try {
        ini.WriteString("OPCOES", "DATA", value);
    } catch (const std::exception& error) {
        fuzz::Require(utf16, "a writable settings file takes a value", error.what());
        fuzz::Require(Contents(path) == bytes, "a refused write leaves the file as it was",
                      error.what());
        return 0;
    }
    const std::string after = Contents(path);
    fuzz::Require(ini.ReadString("OPCOES", "DATA", "<none>") == value, "DATA reads back as written",
                  after);
    if (!utf16)
        fuzz::Require(KeepsOtherLines(bytes, after), "every other line is kept", after);
    fuzz::Require(ReadOthers(ini) == before, "the other keys keep their values", after);
    return 0;
}
