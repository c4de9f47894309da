#pragma once
// What a tick of the scheduler shows, and the minute timer it runs on: the
// window's controls, or, in a program without a window, the journal's lines
// and a timer of its own.

#include <string>

namespace tivano {

struct RunReport;

class TickView {
public:
    virtual ~TickView() = default;

    // The outcome label `tentativa` with the outcome's text; the outcome
    // goes to the journal too (and the window tells the desktop of a
    // failure).
    virtual void ShowOutcome(const RunReport& report) = 0;
    virtual void HideOutcome() = 0;
    // `lbcurrentmode`, "Exportação em curso, aguarde...", drawn at once.
    virtual void ShowInProgress(bool shown) = 0;
    // "Interromper...", `btstop`.
    virtual void ShowStopButton(bool shown) = 0;

    // The manual date field `dataforce`; its text and its visibility are
    // independent states.
    virtual std::string DateFieldText() const = 0;
    virtual void SetDateFieldText(const std::string& text) = 0;
    // Whether the field's label `lbdataforce` is shown.
    virtual bool DateFieldShown() const = 0;
    // Shows or hides the field and its label; a field shown takes the
    // keyboard focus.
    virtual void ShowDateField(bool shown) = 0;

    // The minute timer `tt`: off while a tick runs, its interval a minute
    // from then on; on again at the tick's end.
    virtual void StopMinuteTimer() = 0;
    virtual void StartMinuteTimer() = 0;

    // The program's end, asked for while an export ran, is due now that the
    // tick is over.
    virtual void EndProgram() = 0;
};

} // namespace tivano
