#include "export/dayreview.h"

#include "platform/ioerror.h"
#include "platform/regularfile.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace tivano {

void LineDigests::update(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::string_view part =
            bytes.substr(0, end == std::string_view::npos ? end : end + 1);
        line_.update(part);
        lineBegun_ = true;
        bytes.remove_prefix(part.size());
        if (end != std::string_view::npos) {
            digests_.push_back(line_.digest());
            line_ = XxHash64();
            lineBegun_ = false;
        }
    }
}

std::vector<std::uint64_t> LineDigests::Sorted() const {
    std::vector<std::uint64_t> sorted = digests_;
    if (lineBegun_)
        sorted.push_back(line_.digest());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

void DigestingSink::write(std::string_view bytes) {
    file_->write(bytes);
    digest_.update(bytes);
    if (withLines_)
        lines_.update(bytes);
}

ReviewAction DecideReview(std::optional<std::uint64_t> recorded, std::uint64_t fresh,
                          std::optional<std::uint64_t> onDisk) {
    if (recorded == fresh)
        return ReviewAction::Leave;
    // A record lost or out of date (a file put back by hand) is no reason to
    // write the same bytes again.
    if (onDisk == fresh)
        return ReviewAction::LeaveAndRecord;
    if (recorded || onDisk)
        return ReviewAction::Rewrite;
    return ReviewAction::Write;
}

bool ReviewNeedsFileOnDisk(std::optional<std::uint64_t> recorded, std::uint64_t fresh) {
    return recorded != fresh;
}

LineChanges CountLineChanges(const std::vector<std::uint64_t>& before,
                             const std::vector<std::uint64_t>& after) {
    LineChanges changes;
    auto b = before.begin();
    auto a = after.begin();
    while (b != before.end() || a != after.end()) {
        if (a == after.end() || (b != before.end() && *b < *a)) {
            ++changes.removed;
            ++b;
        } else if (b == before.end() || *a < *b) {
            ++changes.added;
            ++a;
        } else {
            ++a;
            ++b;
        }
    }
    return changes;
}

LineChanges CountPunchChanges(int before, int after) {
    return {std::max(after - before, 0), std::max(before - after, 0)};
}

std::optional<DayFileContent> ReadDayFileContent(const std::string& path) {
    // Anyone who may write the day files' folder may put a FIFO there.
    const std::optional<UniqueFd> file = OpenRegularFile(path);
    if (!file)
        return std::nullopt;
    XxHash64 digest;
    LineDigests lines;
    std::string chunk(64 * 1024, '\0');
    for (;;) {
        const ssize_t got = ::read(file->get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowInOutError(errno, path);
        if (got == 0)
            break;
        const std::string_view bytes(chunk.data(), static_cast<std::size_t>(got));
        digest.update(bytes);
        lines.update(bytes);
    }
    return DayFileContent{digest.digest(), lines.Sorted()};
}

namespace {

// The record as its file holds it; none, and why, when the file is there
// and cannot be read (what another user put at its name, a file far larger
// than a record).
DayRecords ReadRecords(std::optional<std::string>& problem) {
    try {
        return DayRecords();
    } catch (const EInOutError& e) {
        problem = "Unable to read " + std::string(kDayRecordFileName) + " (" + e.reason() + ")";
        return DayRecords::Unread();
    }
}

} // namespace

DayReview::DayReview(std::optional<int> reviewedUpTo, FileSinkFactory createRecordFile, int today,
                     OffThread offThread)
    : reviewedUpTo_(reviewedUpTo), createRecordFile_(std::move(createRecordFile)), today_(today),
      offThread_(std::move(offThread)), records_(ReadRecords(readProblem_)) {}

std::unique_ptr<DigestingSink> DayReview::Sink(std::unique_ptr<FileSink> file, int day) const {
    return std::make_unique<DigestingSink>(std::move(file), reviewedUpTo_ && day <= *reviewedUpTo_);
}

DayReview::Verdict DayReview::Judge(int day, const std::string& fileName, const DigestingSink& file,
                                    int punches) {
    const DayFileRecord now{day, punches, file.digest(), fileName};
    if (!reviewedUpTo_ || day > *reviewedUpTo_)
        return {true, now, std::nullopt};

    const DayFileRecord* recorded = records_.Find(day, fileName);
    const std::optional<std::uint64_t> recordedDigest =
        recorded ? std::optional(recorded->digest) : std::nullopt;
    // A stop while the file is read leaves the day as it is, for the next
    // run. The read fills a value of its own: one given up may return after
    // this export has ended.
    const auto read = std::make_shared<std::optional<DayFileContent>>();
    if (ReviewNeedsFileOnDisk(recordedDigest, now.digest) &&
        !offThread_(
            fileName, [read, fileName] { *read = ReadDayFileContent(fileName); }, nullptr))
        return {false, std::nullopt, std::nullopt};
    const std::optional<DayFileContent>& onDisk = *read;

    switch (DecideReview(recordedDigest, now.digest,
                         onDisk ? std::optional(onDisk->digest) : std::nullopt)) {
    case ReviewAction::Leave:
        return {false, std::nullopt, std::nullopt};
    case ReviewAction::LeaveAndRecord:
        return {false, now, std::nullopt};
    case ReviewAction::Rewrite:
        return {true, now,
                RewrittenDay{day, punches,
                             onDisk ? CountLineChanges(onDisk->lines, file.lines().Sorted())
                                    : CountPunchChanges(recorded->punches, punches)}};
    case ReviewAction::Write:
        break;
    }
    return {true, now, RewrittenDay{day, punches, std::nullopt}};
}

void DayReview::Settle(const Verdict& verdict, std::vector<RewrittenDay>& rewritten,
                       std::optional<std::string>& recordProblem) {
    NoteReadProblem(recordProblem);
    if (verdict.rewritten)
        rewritten.push_back(*verdict.rewritten);
    if (!verdict.record)
        return;
    records_.Keep(*verdict.record);
    unsaved_ = true;
    if (SteadyClock::now() - lastSave_ >= kSaveInterval)
        Save(recordProblem);
}

void DayReview::Flush(std::optional<std::string>& recordProblem) {
    NoteReadProblem(recordProblem);
    if (unsaved_)
        Save(recordProblem);
}

// Told first: it says why the record is missing, and a file that cannot be
// read (a FIFO, a folder) can seldom be replaced either.
void DayReview::NoteReadProblem(std::optional<std::string>& recordProblem) const {
    if (readProblem_ && !recordProblem)
        recordProblem = readProblem_;
}

void DayReview::Save(std::optional<std::string>& recordProblem) {
    unsaved_ = false;
    lastSave_ = SteadyClock::now();
    // A save given up (a stop, a disk that does not answer) leaves the file
    // as it was, whenever the save returns; it writes a copy of the records,
    // since it may return after this export has ended.
    const FilesOfACall files(createRecordFile_);
    try {
        const bool saved = offThread_(
            kDayRecordFileName,
            [records = records_, make = files.Factory(), today = today_]() mutable {
                records.Save(make, today);
            },
            &files);
        if (!saved && !recordProblem)
            recordProblem = std::string("Unable to write to ") + kDayRecordFileName +
                            " (stopped before it was written)";
    } catch (const std::exception& e) {
        if (!recordProblem)
            recordProblem = e.what();
    }
}

} // namespace tivano
