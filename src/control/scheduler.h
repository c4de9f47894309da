#pragma once
// The scheduler's decisions, apart from the window: whether a tick goes on,
// and over which days it exports.

#include "control/lastexported.h"
#include "platform/datetime.h"

#include <optional>
#include <string>
#include <variant>

namespace tivano {

namespace text {
inline constexpr const char* kNoStartTime = "Não definiu hora de inicio!";
inline constexpr const char* kBadStartTime = "Hora de inicio incorrecta!";
inline constexpr const char* kNothingToExport = "Ultima data maior que o dia de ontem!";
inline constexpr const char* kCompleted = "Exportação concluida!";
inline constexpr const char* kInterrupted = "Exportação interrompida!";
inline constexpr const char* kErrorPrefix = "Erro: ";
} // namespace text

enum class StartDecision {
    Go,           // forced, or the current minute is the start minute
    NoStartTime,  // INICIO is empty
    BadStartTime, // INICIO is not a time
    NotNow,       // another minute
};

// A forced tick goes on without looking at `inicio`; otherwise the hour and
// minute of `inicio` must be those of `now` (seconds are not compared).
StartDecision DecideStart(bool forcedRun, const std::string& inicio, TDateTime now);

// RECUPERAR as on or off, or the message after "Erro: " for a value that is
// neither 1 nor 0. Empty reads as 0.
std::variant<bool, std::string> ReadMakeUp(const std::string& recuperar);

// Whether a tick at `now`, outside the start minute, comes after today's
// start minute of `inicio` without a scheduled run today (`lastScheduledDay`:
// the day the schedule last went on in this program). False for an `inicio`
// that is no time.
bool StartMinuteMissed(const std::string& inicio, TDateTime now,
                       std::optional<int> lastScheduledDay);

// Whether a day over is not exported: DATA (`lastExported`) before
// yesterday, or no day at all (empty, derived from the earliest punch; or
// not a date, which the run tells of as the start minute's would).
bool DaysLeftBehind(std::optional<int> lastExported, TDateTime today);

// Days written before that a catch-up reads again (REVER), both included.
struct ReviewSpan {
    int first;
    int last;
    friend bool operator==(const ReviewSpan&, const ReviewSpan&) = default;
};

// The days of one run and the kind of run, decided once when the run begins:
// the date field may change while the export runs, and what the run does at
// its end must follow what it exported.
struct DayRange {
    TDateTime first;
    TDateTime last;
    // A catch-up run records its last day in DATA; a manual-day run never
    // does.
    bool catchUp;
    // The date field's text the run began with: empty for a catch-up run,
    // and for a day asked for apart from the field.
    std::string manualDay;
    // For a catch-up run with REVER: the days up to DATA read again, written
    // only when their punches changed.
    std::optional<ReviewSpan> review = {};
};

// Why a run has no range: the text it would come from is not a date.
enum class RangeProblem {
    BadLastExported, // DATA, for a catch-up run
    BadManualDay,    // the date field's text
};

// From the day after `lastExported` up to yesterday; or the one day of
// `manualDay` when it is not empty (`lastExported` is then not looked at).
std::variant<DayRange, RangeProblem> WorkOutRange(const LastExported& lastExported,
                                                  const std::string& manualDay, TDateTime today);

// REVER as a number of days, or the message after "Erro: " for a value that
// is not a whole number from 0 to kMaxRever. Empty reads as 0.
std::variant<int, std::string> ReadReviewDays(const std::string& rever);

// The `reviewDays` days up to `lastExported`, but none after yesterday: a
// day not over yet is not read again (a DATA in the future was written by a
// clock that ran ahead). Nothing for 0 days.
std::optional<ReviewSpan> ReviewedDays(int lastExported, int reviewDays, TDateTime today);

// The warning of a manual-day run over `day`, today or a day still to come:
// its file may be incomplete.
std::string DayNotOverWarning(int day);

// The one day `day`, asked for apart from the date field: a manual-day run.
DayRange ManualDayRange(TDateTime day);

// What a run that exported every day does next. Only a catch-up run moves
// DATA (a manual day never does). The date field is emptied and hidden when
// it still holds the text the run began with; a text typed while the export
// ran is the operator's next request and stays, and a day asked for apart
// from the field leaves the field alone.
struct AfterCompletion {
    bool writeData;
    bool clearDateField;
};
AfterCompletion StepsAfterCompletedRun(const DayRange& run, const std::string& dateFieldNow);

enum class ExportOutcome { Failed, Interrupted, Completed };
std::string OutcomeMessage(ExportOutcome outcome, const std::string& error);

} // namespace tivano
