#include "control/scheduler.h"

#include "export/_dm.h"
#include "export/backgroundcall.h"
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

std::optional<DayRange> WorkOutRange(const std::string& lastExported, const std::string& manualDay,
                                     TDateTime today) {
    if (!manualDay.empty()) {
        const std::optional<TDateTime> day = TryStrToDate(manualDay);
        if (!day)
            return std::nullopt;
        return DayRange{*day, *day, manualDay};
    }
    const std::optional<TDateTime> last = TryStrToDate(lastExported);
    if (!last)
        return std::nullopt;
    return DayRange{*last + 1, static_cast<TDateTime>(DayNumber(today) - 1), {}};
}

AfterCompletion StepsAfterCompletedRun(const DayRange& run, const std::string& dateFieldNow) {
    // The same day written another way (the field rewrites an abbreviated
    // date when it is left) is the same request.
    const std::optional<TDateTime> dayNow = TryStrToDate(dateFieldNow);
    const bool sameRequest =
        dateFieldNow == run.manualDay || (dayNow && !run.CatchUp() && *dayNow == run.first);
    return {run.CatchUp(), sameRequest};
}

std::string DeriveLastExported(Tdm& module, TDateTime today) {
    TADOQuery& q = module.q_mindata;
    struct CloseOnExit {
        TADOQuery& q;
        ~CloseOnExit() { q.Close(); }
    } closer{q};
    // A MIN over a large table can take a while: the window keeps answering.
    RunPumping([&q] { q.Open(); }, exportHooks().processMessages, exportHooks().pumpInterval);
    if (q.Eof() || module.q_mindatadata.IsNull())
        return DateToStr(DayNumber(today) - 1);
    return DateToStr(DayNumber(module.q_mindatadata.AsDateTime()) - 1);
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
