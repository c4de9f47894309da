#pragma once
// What a monitor is told of the export (--status): one line in the
// convention of the monitoring plugins (Nagios, Icinga, Zabbix's
// system.run), decided from the last run's record and the settings alone.
// Pure decisions: the caller reads the files and the clock.

#include "control/runrecord.h"
#include "platform/datetime.h"
#include "platform/regional.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tivano {

// The plugin's exit statuses.
enum class StatusLevel { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// After the start minute the daily run may take this long before the day it
// should have exported counts as behind.
inline constexpr int kStatusGraceMinutes = 15;

struct StatusFacts {
    RecordRead record;
    // Why the settings file cannot be read; nothing when it can (a missing
    // file is read as every key missing, as the runs read it).
    std::optional<std::string> settingsProblem;
    std::string data;       // DATA as written
    std::string dataRecord; // DATAREGISTO, how the program wrote DATA
    std::string inicio;     // INICIO as written
    TDateTime now = 0;      // local
    std::int64_t nowEpoch = 0;
    // For DATA and INICIO: the formats of the run that wrote the record.
    FormatSettings formats;
    // Whether `formats` are a run's, from its record; else they are the
    // reader's own, which tell nothing of how the runs read DATA.
    bool formatsOfARun = false;
};

struct StatusReport {
    StatusLevel level;
    // "TIVANO OK - ... | days_behind=0 punches=812 age=3600s", no line end:
    // printable UTF-8 of at most 1,023 bytes whatever the record holds, its
    // performance data always whole.
    std::string line;
};

// DATA is read as the runs read it: through DATAREGISTO, in the formats of
// the last run; where neither tells the format, in every order of day,
// month and year, and a DATA that reads as two days is UNKNOWN until a run
// confirms it.
// CRITICAL: the last run failed; DATA is not a date; or DATA is behind the
// day the schedule should have exported by now (yesterday, from the start
// minute plus the grace on; the day before until then; without a valid
// INICIO, the day before yesterday at all times). UNKNOWN, unless critical:
// no run recorded, a record or a settings file that cannot be read.
// WARNING: the last run was interrupted or carried warnings; calls given
// up still ran when it was recorded; DATA after yesterday. OK otherwise.
StatusReport CheckStatus(const StatusFacts& facts);

// The last day the schedule should have exported by `now`, a day number.
int DueLastExportedDay(TDateTime now, std::optional<TDateTime> startTime);

} // namespace tivano
