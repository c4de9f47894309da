#pragma once
// A day read again (REVER): its file is written to a temporary file as
// every day's is, while its bytes are digested, and put in place only when
// the day's punches changed since its file was written.

#include "export/backgroundcall.h"
#include "export/dayrecord.h"
#include "platform/atomicfile.h"
#include "platform/xxhash64.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tivano {

// The digests of the lines of a text given in parts ("\n" ends a line; a
// last line without one counts too), to count the lines that changed.
class LineDigests final {
public:
    void update(std::string_view bytes);
    // The digests, sorted.
    std::vector<std::uint64_t> Sorted() const;

private:
    std::vector<std::uint64_t> digests_;
    XxHash64 line_;
    bool lineBegun_ = false;
};

// A day file's sink that digests the bytes it passes on and, for a day read
// again, the lines too.
class DigestingSink final : public FileSink {
public:
    DigestingSink(std::unique_ptr<FileSink> file, bool withLines)
        : file_(std::move(file)), withLines_(withLines) {}

    void write(std::string_view bytes) override;
    void commit() override { file_->commit(); }
    void abandon() noexcept override { file_->abandon(); }

    std::uint64_t digest() const { return digest_.digest(); }
    const LineDigests& lines() const { return lines_; }

private:
    std::unique_ptr<FileSink> file_;
    bool withLines_;
    XxHash64 digest_;
    LineDigests lines_;
};

// What is done with a day read again, from the digest of its record (none
// when there is no record), of the file it gives now, and of the file on
// disk (none when there is none; looked at only when the record does not
// settle it).
enum class ReviewAction {
    Leave,          // as recorded: the file, or its absence (taken), is left alone
    LeaveAndRecord, // the file on disk is what the day gives: left alone, recorded
    Rewrite,        // the punches changed since the file was written
    Write,          // no record and no file: written, what was there before unknown
};
ReviewAction DecideReview(std::optional<std::uint64_t> recorded, std::uint64_t fresh,
                          std::optional<std::uint64_t> onDisk);
// Whether DecideReview needs the file on disk.
bool ReviewNeedsFileOnDisk(std::optional<std::uint64_t> recorded, std::uint64_t fresh);

// Punch lines in the new file and not in the earlier one, and the reverse,
// each line counted as often as it occurs.
struct LineChanges {
    int added = 0;
    int removed = 0;
    friend bool operator==(const LineChanges&, const LineChanges&) = default;
};
LineChanges CountLineChanges(const std::vector<std::uint64_t>& before,
                             const std::vector<std::uint64_t>& after);
// When the earlier file was taken: from the punch counts alone.
LineChanges CountPunchChanges(int before, int after);

// A day written again: its punches now, and what changed (nothing when
// neither a record nor a file told what was there before).
struct RewrittenDay {
    int day;
    int punches;
    std::optional<LineChanges> changes;
    friend bool operator==(const RewrittenDay&, const RewrittenDay&) = default;
};

// A file as a day file is compared: its digest and its lines' digests.
struct DayFileContent {
    std::uint64_t digest;
    std::vector<std::uint64_t> lines;
};
// Nothing when there is no file; throws EInOutError when it cannot be read
// or is no regular file (never waits on a FIFO). Read in a stream, so no
// size is too large.
std::optional<DayFileContent> ReadDayFileContent(const std::string& path);

// Runs a slow step on the file `path` (a large file read, the record
// written) while the program goes on answering, and watches it as the reads
// are watched. False when a stop gave it up; throws what it threw, or that
// the disk did not answer. The files it makes through `files`, when given,
// are given up with it.
using OffThread = std::function<bool(const std::string& path, const std::function<void()>& step,
                                     const FilesOfACall* files)>;

// What one export does with each complete day: the days up to
// `reviewedUpTo` are read again, the others written; the record follows
// every day written.
class DayReview final {
public:
    DayReview(std::optional<int> reviewedUpTo, FileSinkFactory createRecordFile, int today,
              OffThread offThread);

    // The day's file, digested.
    std::unique_ptr<DigestingSink> Sink(std::unique_ptr<FileSink> file, int day) const;

    struct Verdict {
        bool putInPlace = true;
        std::optional<DayFileRecord> record; // to keep, when it changed
        std::optional<RewrittenDay> rewritten;
    };
    // Once the day is complete.
    Verdict Judge(int day, const std::string& fileName, const DigestingSink& file, int punches);
    // Once the file is in place, or left: the record kept, a day written
    // again noted. The record's file is written at most once a second (a
    // catch-up over years of empty days would otherwise write it, and wait
    // for the disk, for each day) and by Flush. A record that cannot be
    // written does not stop the export (the day files are what matters, and
    // losing the record loses nothing): its first failure goes to
    // `recordProblem`.
    void Settle(const Verdict& verdict, std::vector<RewrittenDay>& rewritten,
                std::optional<std::string>& recordProblem);
    // Writes what Settle kept and has not written yet: at the end of the
    // export, however it ends (a day whose file was not put in place is
    // exported again by the next run, which records it then).
    void Flush(std::optional<std::string>& recordProblem);

    static constexpr std::chrono::seconds kSaveInterval{1};

private:
    using SteadyClock = std::chrono::steady_clock;

    void Save(std::optional<std::string>& recordProblem);
    void NoteReadProblem(std::optional<std::string>& recordProblem) const;

    std::optional<int> reviewedUpTo_;
    FileSinkFactory createRecordFile_;
    int today_;
    OffThread offThread_;
    // Why the record could not be read; the export goes on without it, as
    // without a record at all, and says so as of a record not written.
    std::optional<std::string> readProblem_;
    DayRecords records_;
    bool unsaved_ = false;
    SteadyClock::time_point lastSave_ = SteadyClock::now();
};

} // namespace tivano
