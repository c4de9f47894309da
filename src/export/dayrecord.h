#pragma once
// What the program knows of the day files it wrote: for each day, the punch
// count and the digest of the file's bytes, in a hidden file of the working
// folder. A catch-up that reads a day again (REVER) tells by it whether the
// day's punches changed since its file was written, also when the pickup
// has taken the file. It is kept for every day written, so that REVER can
// be turned on later. Losing or damaging it loses nothing: a day without a
// record is compared with its file, or written again when there is none.

#include "platform/atomicfile.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tivano {

// Relative to the working directory, as the settings file.
inline constexpr const char* kDayRecordFileName = "./.TivanoMarcacoes.dias";

struct DayFileRecord {
    int day;
    int punches;
    std::uint64_t digest;
    // The day file's name as DayFileName made it: a record of another name
    // (FICHEIRO changed) says nothing of this one.
    std::string fileName;
    friend bool operator==(const DayFileRecord&, const DayFileRecord&) = default;
};

// "2026-12-14;812;0f1e2d3c4b5a6978;./MARCACOES-20261214.csv", without a line
// end; and back, nothing for a line of another form.
std::string DayRecordLine(const DayFileRecord& record);
std::optional<DayFileRecord> ParseDayRecordLine(std::string_view line);

class DayRecords final {
public:
    // Reads `path`: a missing file is no record, a damaged line is left
    // out. Throws EInOutError naming the file when it is there and cannot be
    // read: no regular file (a FIFO would hold the export for ever), another
    // user's link, larger than kLargestFile, a failed read.
    explicit DayRecords(std::string path = kDayRecordFileName);
    // No day recorded, whatever `path` holds: in place of a file that cannot
    // be read, so that Save still writes at `path`.
    static DayRecords Unread(std::string path = kDayRecordFileName);

    // The day's record when it was written under `fileName`.
    const DayFileRecord* Find(int day, const std::string& fileName) const;
    // Keeps `record` in place of the day's earlier one, until Save.
    void Keep(const DayFileRecord& record);
    // Writes the file again through `createFile`, leaving out the days more
    // than kDaysKept before `today` (day numbers). Throws "Unable to write
    // to %s (reason)" when it cannot; the file is then as it was.
    void Save(const FileSinkFactory& createFile, int today);

    // Longer than the longest REVER, so that every day it reads again still
    // has its record.
    static constexpr int kDaysKept = 400;
    // The record's own form bounds it: a line of a day is some 40 bytes and
    // its file's name, a settings value of at most 2047 characters (8 KiB
    // in UTF-8), and the days kept are 400 (with a few asked for ahead):
    // 3.3 MB at the very most, a few dozen kilobytes as a rule.
    static constexpr std::size_t kLargestFile = 16 * 1024 * 1024;

private:
    struct NotRead {};
    DayRecords(std::string path, NotRead) : path_(std::move(path)) {}

    std::string path_;
    std::map<int, DayFileRecord> records_;
};

} // namespace tivano
