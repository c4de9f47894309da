#pragma once
// What the measuring programs share: a working folder set up as the window
// sets it up (regional formats, data module, settings file), and dates.

#include "export/_dm.h"
#include "platform/inifile.h"

#include <memory>
#include <string>

namespace tivano::bench {

// Changes into `folder` (which holds Tivano.UDL and TivanoMarcacoes.ini) and
// creates the data module and the settings object behind the globals.
class ExportSetup {
public:
    explicit ExportSetup(const std::string& folder);
    ~ExportSetup();
    ExportSetup(const ExportSetup&) = delete;
    ExportSetup& operator=(const ExportSetup&) = delete;

private:
    std::unique_ptr<Tdm> module_;
    std::unique_ptr<IniFile> settings_;
    std::unique_ptr<SharedGlobals> globals_;
};

// "YYYY-MM-DD"; throws when it is not a date.
TDateTime IsoDate(const std::string& text);

// Seconds on the steady clock.
double Seconds();

// The process's peak resident memory, KiB.
long PeakRssKiB();

} // namespace tivano::bench
