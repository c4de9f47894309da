#pragma once
// The data module: the punch database's connection and queries, the globals
// shared by the window and the export, and the day export itself.

#include "export/dataset.h"
#include "platform/atomicfile.h"
#include "platform/datetime.h"

#include <chrono>
#include <functional>
#include <string>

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
    TField q_marcacoesid{"q_marcacoesid", "id", FieldType::Integer};
    TField q_marcacoesdataval{"q_marcacoesdataval", "dataval", FieldType::DateTime};
    TField q_marcacoesdatahora{"q_marcacoesdatahora", "datahora", FieldType::DateTime};
    TField q_marcacoessentido{"q_marcacoessentido", "sentido", FieldType::Integer};
    TField q_marcacoesempid{"q_marcacoesempid", "empid", FieldType::Integer};
    TField q_marcacoesempname{"q_marcacoesempname", "empname", FieldType::String, 50};
    TField q_marcacoessentidochar{"q_marcacoessentidochar", "sentidochar", FieldType::String, 10};
    TField q_marcacoesdiasemana{"q_marcacoesdiasemana", "diasemana", FieldType::String, 10};
    TADOQuery q_marcacoes;

    // The day of the earliest punch.
    TField q_mindatadata{"q_mindatadata", "data", FieldType::DateTime};
    TADOQuery q_mindata;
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

// What the export needs of its surroundings: the window's message loop, run
// now and then so that the window stays alive and "Interromper..." can set
// `stopped`; and where day files are written.
struct ExportHooks {
    std::function<void()> processMessages;
    // How long the loop may wait while lines are written.
    std::chrono::milliseconds pumpInterval{20};
    FileSinkFactory createFile = CreateAtomicFile;
    // Called on the thread that opens a day's query as each step of the
    // opening begins (tests hold the opening there).
    OpeningStepHook beforeOpeningStep;
};
ExportHooks& exportHooks();

// Writes one day file for each day from `first` to `last` (day numbers, both
// included). True when every day was written or the export was interrupted;
// false when a failure ended it, its message in `lasterror`. A day's file is
// replaced only once that day is complete.
bool ExportDays(TDateTime first, TDateTime last);

} // namespace tivano
