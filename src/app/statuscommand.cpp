#include "app/statuscommand.h"

#include "control/statuscheck.h"
#include "export/settings.h"
#include "platform/inifile.h"
#include "platform/ioerror.h"
#include "platform/regional.h"

#include <cstdio>
#include <ctime>

namespace tivano::app {

namespace {

// The settings the check needs. A file that is missing is read as every key
// missing, as the runs read it; one that is there and cannot be read (no
// regular file: a FIFO would hold the monitor for ever) leaves DATA unknown.
void ReadSettings(StatusFacts& facts) {
    try {
        const IniFile settings(kSettingsFileName);
        facts.data = ReadSetting(settings, kData);
        facts.dataRecord = ReadSetting(settings, kDataRecord);
        facts.inicio = ReadSetting(settings, kInicio);
    } catch (const EUnusableSetting& e) {
        // The runs do not take it either.
        facts.data.clear();
        facts.dataRecord.clear();
        facts.inicio.clear();
        facts.settingsProblem = e.what();
    } catch (const EInOutError& e) {
        facts.data.clear();
        facts.dataRecord.clear();
        facts.inicio.clear();
        facts.settingsProblem = std::string(kSettingsFileName) + " não se lê (" + e.reason() + ")";
    }
}

} // namespace

int PrintStatus() {
    LoadRegionalFromEnvironment();
    StatusFacts facts;
    facts.record = LoadRunRecord();
    ReadSettings(facts);
    facts.now = Now();
    facts.nowEpoch = std::time(nullptr);
    facts.formats = Regional();
    if (const auto* record = std::get_if<RunRecord>(&facts.record)) {
        facts.formats = FormatsOfRun(*record, facts.formats);
        facts.formatsOfARun = !record->shortDateFormat.empty();
    }
    const StatusReport report = CheckStatus(facts);
    std::printf("%s\n", report.line.c_str());
    std::fflush(stdout);
    return static_cast<int>(report.level);
}

} // namespace tivano::app
