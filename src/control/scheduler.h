#pragma once
// The scheduler's decisions, apart from the window: whether a tick goes on,
// and over which days it exports.

#include "platform/datetime.h"

#include <optional>
#include <string>

namespace tivano {

class Tdm;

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

// The days of one run and the kind of run, decided once when the run begins:
// the date field may change while the export runs, and what the run does at
// its end must follow what it exported.
struct DayRange {
    TDateTime first;
    TDateTime last;
    // The date field's text the run began with; empty for a catch-up run.
    std::string manualDay;

    bool CatchUp() const { return manualDay.empty(); }
};

// From the day after `lastExported` up to yesterday; or the one day of
// `manualDay` when it is not empty. Nothing when a text is not a date.
std::optional<DayRange> WorkOutRange(const std::string& lastExported, const std::string& manualDay,
                                     TDateTime today);

// What a run that exported every day does next. Only a catch-up run moves
// DATA (a manual day never does). The date field is emptied and hidden when
// it still holds the text the run began with; a text typed while the export
// ran is the operator's next request and stays.
struct AfterCompletion {
    bool writeData;
    bool clearDateField;
};
AfterCompletion StepsAfterCompletedRun(const DayRange& run, const std::string& dateFieldNow);

// The last exported day when none is recorded: the day before the earliest
// punch, or yesterday when there is no punch; as a date text.
std::string DeriveLastExported(Tdm& module, TDateTime today);

// Why a run does not begin when DATA is not a date: the setting, the file
// and the text, for the outcome label after "Erro: ".
std::string BadLastExportedMessage(const std::string& lastExported);

enum class ExportOutcome { Failed, Interrupted, Completed };
std::string OutcomeMessage(ExportOutcome outcome, const std::string& error);

} // namespace tivano
