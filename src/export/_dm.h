#pragma once
// The data module: the punch database's connection and queries, the globals
// shared by the window and the export, and the day export itself.

#include "export/backgroundcall.h"
#include "export/dataset.h"
#include "export/dayfile.h"
#include "export/dayreview.h"
#include "export/exportdays.h"
#include "platform/atomicfile.h"
#include "platform/datetime.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tivano {

class IniFile;

inline constexpr const char* kConnectionFileName = "./Tivano.UDL";

class Tdm {
public:
    explicit Tdm(std::string connectionFile = kConnectionFileName);
    Tdm(const Tdm&) = delete;
    Tdm& operator=(const Tdm&) = delete;

    TADOConnection cn;

    // The punches of one day, in the order they are written out.
    TField q_marcacoesid{"id", FieldType::Integer};
    TField q_marcacoesdataval{"dataval", FieldType::DateTime};
    TField q_marcacoesdatahora{"datahora", FieldType::DateTime};
    TField q_marcacoessentido{"sentido", FieldType::Integer};
    TField q_marcacoesempid{"empid", FieldType::Integer};
    TField q_marcacoesempname{"empname", FieldType::String};
    TField q_marcacoessentidochar{"sentidochar", FieldType::String};
    TField q_marcacoesdiasemana{"diasemana", FieldType::String};
    TADOQuery q_marcacoes;

    // The day of the earliest punch.
    TField q_mindatadata{"data", FieldType::DateTime};
    TADOQuery q_mindata;

    // The current punch of q_marcacoes.
    PunchFields Punch() const;

    // What the export needs of its surroundings, set once when the program
    // starts. The message loop, run now and then while the export works so
    // that the program stays alive and "Interromper..." can set `stopped`;
    // none runs the slow steps on this thread.
    std::function<void()> processMessages;
    // How long the loop may wait while lines are written.
    std::chrono::milliseconds pumpInterval{20};
    // Where day files are written.
    FileSinkFactory createFile = CreateAtomicFile;
    // Where the record of the days written is written.
    FileSinkFactory createRecordFile = CreateAtomicFile;
    // Where the reads and the slow steps that run off this thread are
    // counted, for the program's end to wait for; none counts them.
    BackgroundCalls* backgroundCalls = nullptr;
    // A wait for the database (a connect, a query, a row) that lasts this
    // long fails the day, whatever the driver does meanwhile.
    std::chrono::milliseconds noAnswerLimit{kNoAnswerLimit};
    // Called on the thread that reads a day as each step of the query's
    // opening begins (tests hold the opening there).
    OpeningStepHook beforeOpeningStep;
    // Called on the thread that reads a day before it asks for each row
    // after the first, with the number of that row (tests hold it there).
    std::function<void(std::int64_t row)> beforeRow;

    // The database reads of a run (the earliest-day look-up, every day of
    // the export, the days read again) run through one module of their own,
    // made from this one by the run's first read: one connection for the
    // run, the day query prepared on it once. A read given up while its
    // driver still waits keeps that module, and the run ends without it; a
    // failure or a stop ends the run too. A connection lost between two
    // reads is made anew.
    std::shared_ptr<Tdm> ForOneRead();
    // The run is over: its module goes, and its connection is closed off
    // this thread (a server that froze after its last answer does not hold
    // the program), watched as a read is. Between runs the program holds
    // no connection.
    void EndOfRun() noexcept;

    // The query timeout: no answer for this long is no answer.
    static constexpr std::chrono::milliseconds kNoAnswerLimit{30000};

private:
    std::shared_ptr<Tdm> reader_;
};

// Shared by the window and the export; single GUI thread.
inline Tdm* dm = nullptr;
// The tick in progress was asked for by "Processar já".
inline bool forced = false;
// The operator asked to interrupt the export.
inline bool stopped = false;
inline IniFile* ini = nullptr;
// The message of the last failed export.
inline std::string lasterror;

// Puts `module` behind `dm`, and `settings` behind `ini` when given, for the
// object's life, with `forced`, `stopped` and `lasterror` cleared: the
// program's start puts its globals in place this way, and the tests and the
// measuring programs do as it does.
class SharedGlobals final {
public:
    explicit SharedGlobals(Tdm& module, IniFile* settings = nullptr);
    ~SharedGlobals();
    SharedGlobals(const SharedGlobals&) = delete;
    SharedGlobals& operator=(const SharedGlobals&) = delete;

private:
    bool ownsSettings_;
};

// Writes one day file for each day from `first` to `last` (day numbers, both
// included). True when every day was written or the export was interrupted;
// false when a failure ended it, its message in `lasterror`. A day's file is
// replaced only once that day is complete. The days up to `reviewedUpTo`
// are read again: their file is replaced only when their punches changed
// since it was written. What was written goes to `counts`, when given.
bool ExportDays(TDateTime first, TDateTime last, ExportCounts* counts = nullptr,
                std::optional<int> reviewedUpTo = std::nullopt);

// Runs `step` on the file `path` (a file of the program's own written or
// read) off this thread as the reads run, the message loop running
// meanwhile, watched as they are: a stop gives it up after the grace, and a
// disk that does not answer for the no-answer limit fails it. True when it
// ran to its end; false when a stop gave it up; throws what it threw, or
// "<path>: no answer from the disk for 30 s". The files it makes through
// `files`, when given, are given up with it.
bool RunStepOffThread(const Tdm& module, const std::string& path, const std::function<void()>& step,
                      const FilesOfACall* files);

// The last exported day when none is recorded: the day before the earliest
// punch, or yesterday when there is no punch; a day number, which no date
// text with a two-digit year could misread. The message loop runs while
// the query does. Nothing when a stop ended the look-up (`stopped`); a
// database that does not answer fails it.
std::optional<int> DeriveLastExported(Tdm& module, TDateTime today);

} // namespace tivano
