#pragma once
// Standard error's form, decided once as the program starts. Under systemd
// with standard error connected to the journal (JOURNAL_STREAM names that
// stream), the journal stamps each line itself and takes its priority from
// a "<n>" at its start: every line then begins with its priority, and the
// journal lines leave out their own date and time. On a terminal, in a
// pipe or in a file the lines are as they always were.

#include <string>
#include <string_view>

namespace tivano {

// The priorities of syslog that the lines carry.
enum class Priority {
    Error = 3,   // LOG_ERR: a run that failed, or the program cannot go on
    Warning = 4, // LOG_WARNING: the operator must act, though the program goes on
    Info = 6     // LOG_INFO: the rest
};

enum class LineForm {
    Plain,  // as written
    Journal // each line begins with its priority
};

// Whether descriptor `fd` is the stream that `journalStream` names: the
// value of JOURNAL_STREAM, "<device>:<inode>" in decimal, as the service
// manager sets it. Null, or any other text: not.
bool IsJournalStream(const char* journalStream, int fd);

// Decides standard error's form from JOURNAL_STREAM and descriptor 2; main
// calls it first, before any line is written. Until then the form is plain.
void DecideStandardErrorForm();
LineForm StandardErrorForm();

// "<3>" for Priority::Error: what begins a line in the journal's form.
std::string PriorityPrefix(Priority priority);

// `lines` (each ended by "\n") in `form`: in the journal's, each begins
// with "<n>" of `priority`.
std::string InForm(LineForm form, Priority priority, std::string_view lines);

// Writes `lines` (each ended by "\n") on standard error in its form, and
// flushes it. A line that cannot be written (a closed standard error) is
// dropped.
void WriteStandardError(Priority priority, std::string_view lines);

} // namespace tivano
