#pragma once
// An INI profile file read and written with the Windows profile rules:
// section and key names compared without regard to case, blanks around a
// value and one pair of quotes around it dropped, values cut at 2047
// characters, a missing file read as every key missing. Nothing is cached:
// every read goes to the file, so hand edits take effect at the next read.
// The file is taken only when it is a regular file, and through a symbolic
// link only when this user or root made the link.
//
// A line is read as UTF-8 when it is valid UTF-8, as Windows-1252
// otherwise. A write replaces the one key (or adds it at the end of its
// section, or adds the section at the end of the file) and leaves every
// other byte as it was, line endings and encoding included (UTF-8 when the
// file is valid UTF-8, Windows-1252 otherwise). The file is replaced
// atomically.

#include "platform/atomicfile.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tivano {

// A settings file that could not be written: "Unable to write to %s" (the
// file name), and why, for the journal, which has room for it.
class EUnableToWrite : public std::runtime_error {
public:
    EUnableToWrite(const std::string& fileName, std::string reason)
        : std::runtime_error("Unable to write to " + fileName), reason_(std::move(reason)) {}
    const std::string& reason() const noexcept { return reason_; }

private:
    std::string reason_;
};

class IniFile {
public:
    // Does not touch the file.
    explicit IniFile(std::string fileName, FileSinkFactory sinkFactory = CreateAtomicFile);

    const std::string& fileName() const { return fileName_; }

    // A missing file reads as every key missing. One that is there and
    // cannot be read (no regular file, another user's link, larger than
    // kLargestFile, a failed read) throws EInOutError naming the file: its
    // keys read as missing would run an export from the earliest punch into
    // ".\MARCACOES".
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Throws EUnableToWrite on any failure; the file is then left as it
    // was.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Several keys of one section in one replacement of the file: a reader
    // sees all of them changed or none.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    void WriteStrings(const std::string& section, const KeyValues& values);

    // Far above any settings file (a few keys, values cut at 2047
    // characters), and small enough that a file of another kind read every
    // minute costs nothing.
    static constexpr std::size_t kLargestFile = 1024 * 1024;

private:
    std::string fileName_;
    FileSinkFactory sinkFactory_;
};

} // namespace tivano
