#pragma once
// The record of the last run's outcome, kept in the working folder so that
// a monitor (--status) can see it without the folder's lock and without the
// database: a small hidden UTF-8 file of key=value lines, replaced whole
// after every run. A tick that does not start a run (another minute, no
// start time) leaves it alone, but for the count of the calls given up
// that still run: it always tells of the last run.

#include "control/journal.h"
#include "export/backgroundcall.h"
#include "platform/atomicfile.h"
#include "platform/regional.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tivano {

inline constexpr const char* kRunRecordFileName = "./.TivanoMarcacoes.estado";

// What started a run.
enum class RunKind {
    Scheduled, // the start minute, or the one RECUPERAR made up
    RunNow,    // "Processar já", --run-now
    Day,       // one day asked for apart from the date field (--day)
};

struct RunRecord {
    // When the outcome was known: seconds since the epoch, and the same as a
    // local time, "2026-12-16T07:30:04".
    std::int64_t epoch = 0;
    std::string localTime;
    RunKind kind = RunKind::Scheduled;
    // Any result but NotStarted, which is no run.
    RunResult result = RunResult::Completed;
    std::optional<int> firstDay; // day numbers
    std::optional<int> lastDay;
    int punches = 0;
    // The outcome label's text.
    std::string text;
    std::vector<std::string> warnings;
    // The formats the run read DATA and INICIO with: a monitor may run in
    // another locale than the program.
    std::string shortDateFormat;
    char dateSeparator = '/';
    char timeSeparator = ':';
    // The calls given up that still ran when the record was written (each
    // holds what it held, a connection to a server that froze), and when the
    // oldest of them began, seconds since the epoch. Written only when there
    // are some: a record without them has none.
    int callsLeft = 0;
    std::int64_t oldestCallLeft = 0;

    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

RunRecord MakeRunRecord(const RunReport& report, RunKind kind, std::time_t when,
                        const FormatSettings& formats);

// Puts the calls given up that still run, `left` as `calls` counts them, in
// `record`, made at `now`.
void NoteCallsLeft(RunRecord& record, const BackgroundCalls::Left& left, std::time_t now);

// The formats of `base` with the date and time reading of the run that
// wrote `record`.
FormatSettings FormatsOfRun(const RunRecord& record, FormatSettings base);

// Why a record cannot be read.
struct DamagedRecord {
    std::string why;
};
// The program has not recorded a run in this folder yet.
struct NoRecord {};
using RecordRead = std::variant<NoRecord, RunRecord, DamagedRecord>;

std::string FormatRunRecord(const RunRecord& record);
// Lines it does not know are passed over, so that a later version may add
// some; a record without the keys a monitor needs is damaged.
std::variant<RunRecord, DamagedRecord> ParseRunRecord(std::string_view text);

// Replaces the record at `path` whole, through `files`; throws EInOutError,
// and std::runtime_error for a record that would not read back as it is
// (the last one then stays).
void SaveRunRecord(const RunRecord& record, const FileSinkFactory& files,
                   const std::string& path = kRunRecordFileName);
RecordRead LoadRunRecord(const std::string& path = kRunRecordFileName);

} // namespace tivano
