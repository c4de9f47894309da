/*
 * Marks lines with a journal priority when standard error is the stream JOURNAL_STREAM names, and
 * otherwise writes them unchanged. DecideStandardErrorForm stores that choice once; each
 * WriteStandardError then reads it and has InForm build the text.
 */
#include "control/standarderror.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tivano {

namespace {

// Set once by main, before any other thread runs; read by every writer.
std::atomic<LineForm> standardErrorForm{LineForm::Plain};

// A whole decimal number at the start of `text`, which then begins after it.
bool TakeNumber(std::string_view& text, std::uint64_t& number) {
    // std::from_chars accepts no leading space or sign, and a number too large for 64 bits is an
    // error; `text` then stays as it was.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

bool IsJournalStream(const char* journalStream, int fd) {
    if (!journalStream)
        return false;
    std::string_view text = journalStream;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (!TakeNumber(text, device) || !text.starts_with(':'))
        return false;
    text.remove_prefix(1);
    if (!TakeNumber(text, inode) || !text.empty())
        return false;
    struct stat info {};
    // Child processes inherit the variable even when their standard error is redirected, so only a
    // matching device and inode prove the stream. A closed descriptor fails fstat and gives false.
    return ::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == device &&
           static_cast<std::uint64_t>(info.st_ino) == inode;
}

void DecideStandardErrorForm() {
    standardErrorForm = IsJournalStream(std::getenv("JOURNAL_STREAM"), STDERR_FILENO)
                            ? LineForm::Journal
                            : LineForm::Plain;
}

LineForm StandardErrorForm() {
    return standardErrorForm;
}

std::string PriorityPrefix(Priority priority) {
    // Written out: GCC 12 warns falsely (-Wrestrict) of "<" + to_string().
    switch (priority) {
    case Priority::Error:
        return "<3>";
    case Priority::Warning:
        return "<4>";
    case Priority::Info:
        break;
    }
    return "<6>";
}

std::string InForm(LineForm form, Priority priority, std::string_view lines) {
    if (form == LineForm::Plain)
        return std::string(lines);
    const std::string prefix = PriorityPrefix(priority);
    std::string formed;
    // The prefix waits for a line's first character, so nothing follows the last "\n": "a\nb\n" as
    // a warning becomes "<4>a\n<4>b\n".
    bool lineStart = true;
    for (const char c : lines) {
        if (lineStart)
            formed += prefix;
        formed += c;
        lineStart = c == '\n';
    }
    return formed;
}

void WriteStandardError(Priority priority, std::string_view lines) {
    const std::string formed = InForm(StandardErrorForm(), priority, lines);
    // One call for the whole text keeps lines from two threads from mixing inside it.
    std::fwrite(formed.data(), 1, formed.size(), stderr);
    std::fflush(stderr);
}

} // namespace tivano
