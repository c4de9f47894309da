#include "app/statuscommand.h"

#include "control/statuscheck.h"
#include "export/settings.h"
#include "platform/inifile.h"
#include "platform/ioerror.h"
#include "platform/regional.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tivano::app {

namespace {

// A file that is missing is read as every key missing, as the runs read it;
// one that is there and cannot be read leaves DATA unknown.
std::optional<std::string> SettingsProblem() {
    const int fd = ::open(kSettingsFileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return std::nullopt;
        return std::string(kSettingsFileName) + " não se lê (" + ErrnoText(err) + ")";
    }
    char byte = 0;
    const bool readable = ::read(fd, &byte, 1) >= 0;
    const int err = errno;
    ::close(fd);
    if (readable)
        return std::nullopt;
    return std::string(kSettingsFileName) + " não se lê (" + ErrnoText(err) + ")";
}

} // namespace

int PrintStatus() {
    LoadRegionalFromEnvironment();
    StatusFacts facts;
    facts.record = LoadRunRecord();
    facts.settingsProblem = SettingsProblem();
    if (!facts.settingsProblem) {
        const IniFile settings(kSettingsFileName);
        try {
            facts.data = ReadSetting(settings, kData);
            facts.dataRecord = ReadSetting(settings, kDataRecord);
            facts.inicio = ReadSetting(settings, kInicio);
        } catch (const EUnusableSetting& e) {
            // The runs do not take it either.
            facts.settingsProblem = e.what();
        }
    }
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
