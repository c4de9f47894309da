/*
 * Prepares the process for a measured export and supplies its date parsing, clock and memory
 * readings; the setup object must outlive the export.
 */
#include "benchsupport.h"

#include "export/settings.h"
#include "platform/regional.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace tivano::bench {

ExportSetup::ExportSetup(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0)
        throw std::runtime_error("cannot change into " + folder);
    UseUtf8CharacterType();
    LoadRegionalFromEnvironment();
    module_ = std::make_unique<Tdm>();
    settings_ = std::make_unique<IniFile>(kSettingsFileName);
    // Made last because it is built from the other two; members are destroyed in reverse order, so
    // it also goes first.
    globals_ = std::make_unique<SharedGlobals>(*module_, settings_.get());
}

ExportSetup::~ExportSetup() = default;

TDateTime IsoDate(const std::string& text) {
    int year = 0, month = 0, day = 0;
    // Padding is optional: "2024-1-5" reads as 2024, 1, 5.
    if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) == 3)
        if (const auto date = TryEncodeDate(year, month, day))
            return *date;
    throw std::runtime_error("not a date: " + text);
}

double Seconds() {
    using namespace std::chrono;
    // The clock's zero is arbitrary, so only differences mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in KiB; it never falls, so setup counts too.
    return usage.ru_maxrss;
}

} // namespace tivano::bench
