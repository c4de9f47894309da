/*
 * Answers, from the setting texts and the clock passed in, whether a tick starts a run, which days
 * it covers and what follows once it completes. The DayRange fixed at the start is what
 * StepsAfterCompletedRun later compares with the date field. Nothing is stored here between calls,
 * so the caller must remember the last scheduled day.
 */
#include "control/scheduler.h"

#include "export/settings.h"
#include "platform/dateformat.h"

#include <algorithm>

namespace tivano {

StartDecision DecideStart(bool forcedRun, const std::string& inicio, TDateTime now) {
    if (forcedRun)
        return StartDecision::Go;
    if (inicio.empty())
        return StartDecision::NoStartTime;
    const std::optional<TDateTime> start = TryStrToTime(inicio);
    if (!start)
        return StartDecision::BadStartTime;
    // With INICIO 07:30 every tick from 07:30:00 to 07:30:59 gives Go: it is for the caller to
    // start only one run in that minute.
    const TimeParts at = DecodeTime(*start);
    const TimeParts current = DecodeTime(now);
    return at.hour == current.hour && at.minute == current.minute ? StartDecision::Go
                                                                  : StartDecision::NotNow;
}

std::variant<bool, std::string> ReadMakeUp(const std::string& recuperar) {
    if (recuperar.empty() || recuperar == "0")
        return false;
    if (recuperar == "1")
        return true;
    return std::string(kRecuperar.name) + " in " + kSettingsFileName + ": '" + recuperar +
           "' is not 1 (on) or 0 (off)";
}

bool StartMinuteMissed(const std::string& inicio, TDateTime now,
                       std::optional<int> lastScheduledDay) {
    const std::optional<TDateTime> start = TryStrToTime(inicio);
    // An empty lastScheduledDay equals no day number, so a program started after the minute still
    // finds it missed.
    if (!start || lastScheduledDay == DayNumber(now))
        return false;
    const TimeParts at = DecodeTime(*start);
    const TimeParts current = DecodeTime(now);
    // Strictly later: for 07:30 (450) the tick at 07:30 gives false, at 07:31 (451) true. After
    // midnight the count restarts, so yesterday's minute no longer counts.
    return current.hour * 60 + current.minute > at.hour * 60 + at.minute;
}

bool DaysLeftBehind(std::optional<int> lastExported, TDateTime today) {
    return !lastExported || *lastExported < DayNumber(today) - 1;
}

std::variant<DayRange, RangeProblem> WorkOutRange(const LastExported& lastExported,
                                                  const std::string& manualDay, TDateTime today) {
    if (!manualDay.empty()) {
        const std::optional<TDateTime> day = TryStrToDate(manualDay);
        if (!day)
            return RangeProblem::BadManualDay;
        return DayRange{*day, *day, false, manualDay};
    }
    const int* last = std::get_if<int>(&lastExported);
    if (!last)
        return RangeProblem::BadLastExported;
    // DATA at day 97 and today 100 give 98 to 99. DATA at 99 gives 100 to 99: first after last
    // means no day to export, and is not a RangeProblem.
    return DayRange{
        static_cast<TDateTime>(*last + 1), static_cast<TDateTime>(DayNumber(today) - 1), true, {}};
}

std::variant<int, std::string> ReadReviewDays(const std::string& rever) {
    if (rever.empty())
        return 0;
    // The length is checked before std::stoi runs, so a long row of digits gets the message, not
    // an exception.
    const bool digits = rever.size() <= 3 && std::all_of(rever.begin(), rever.end(), [](char c) {
                            return c >= '0' && c <= '9';
                        });
    if (digits && std::stoi(rever) <= kMaxRever)
        return std::stoi(rever);
    return std::string(kRever.name) + " in " + kSettingsFileName + ": '" + rever +
           "' is not a number of days from 0 to " + std::to_string(kMaxRever);
}

std::optional<ReviewSpan> ReviewedDays(int lastExported, int reviewDays, TDateTime today) {
    // DATA at 99 with 3 days gives 97 to 99; if today is 99 too, the end drops to 98. A DATA far
    // ahead puts first after last: no span.
    const int first = std::max(lastExported - reviewDays + 1, 0);
    const int last = std::min(lastExported, DayNumber(today) - 1);
    if (reviewDays <= 0 || first > last)
        return std::nullopt;
    return ReviewSpan{first, last};
}

std::string DayNotOverWarning(int day) {
    return "Aviso: o dia " + IsoDate(day) +
           " ainda não acabou: o seu ficheiro pode não ter todas as marcações do dia";
}

DayRange ManualDayRange(TDateTime day) {
    const auto whole = static_cast<TDateTime>(DayNumber(day));
    return DayRange{whole, whole, false, {}};
}

AfterCompletion StepsAfterCompletedRun(const DayRange& run, const std::string& dateFieldNow) {
    if (!run.catchUp && run.manualDay.empty())
        return {false, false};
    // The same day written another way (the field rewrites an abbreviated
    // date when it is left) is the same request.
    const std::optional<TDateTime> dayNow = TryStrToDate(dateFieldNow);
    // A catch-up run has an empty manualDay, so only a field still empty matches it.
    const bool sameRequest =
        dateFieldNow == run.manualDay || (dayNow && !run.catchUp && *dayNow == run.first);
    return {run.catchUp, sameRequest};
}

std::string OutcomeMessage(ExportOutcome outcome, const std::string& error) {
    switch (outcome) {
    case ExportOutcome::Failed:
        return text::kErrorPrefix + error;
    case ExportOutcome::Interrupted:
        return text::kInterrupted;
    case ExportOutcome::Completed:
        return text::kCompleted;
    }
    return {};
}

} // namespace tivano
