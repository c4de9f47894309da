#include "control/scheduler.h"

#include "export/settings.h"
#include "platform/dateformat.h"

namespace tivano {

StartDecision DecideStart(bool forcedRun, const std::string& inicio, TDateTime now) {
    if (forcedRun)
        return StartDecision::Go;
    if (inicio.empty())
        return StartDecision::NoStartTime;
    const std::optional<TDateTime> start = TryStrToTime(inicio);
    if (!start)
        return StartDecision::BadStartTime;
    const TimeParts at = DecodeTime(*start);
    const TimeParts current = DecodeTime(now);
    return at.hour == current.hour && at.minute == current.minute ? StartDecision::Go
                                                                  : StartDecision::NotNow;
}

std::variant<DayRange, RangeProblem> WorkOutRange(const std::string& lastExported,
                                                  const std::string& manualDay, TDateTime today) {
    if (!manualDay.empty()) {
        const std::optional<TDateTime> day = TryStrToDate(manualDay);
        if (!day)
            return RangeProblem::BadManualDay;
        return DayRange{*day, *day, false, manualDay};
    }
    const std::optional<TDateTime> last = TryStrToDate(lastExported);
    if (!last)
        return RangeProblem::BadLastExported;
    return DayRange{*last + 1, static_cast<TDateTime>(DayNumber(today) - 1), true, {}};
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
    const bool sameRequest =
        dateFieldNow == run.manualDay || (dayNow && !run.catchUp && *dayNow == run.first);
    return {run.catchUp, sameRequest};
}

std::string BadLastExportedMessage(const std::string& lastExported) {
    return std::string(kData.name) + " in " + kSettingsFileName + ": '" + lastExported +
           "' is not a valid date";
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
