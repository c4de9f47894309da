#pragma once
// An export over a range of days as those who start it see it: the days it
// can count with, and what it wrote. ExportDays itself is the data
// module's (_dm.h).

#include "export/dayreview.h"

#include <optional>
#include <string>
#include <vector>

namespace tivano {

// The day numbers an export can count with: 1899-12-30 to 2079-06-04.
inline constexpr int kFirstExportDay = 0;
inline constexpr int kLastExportDay = 65535;

// What one export wrote: the days begun (the last of them too), the days
// whose file was put in place, the punch lines in those, the days read
// again whose file was written again, and why the record of the days
// written could not be kept.
struct ExportCounts {
    int daysBegun = 0;
    int daysWritten = 0;
    int punches = 0;
    std::optional<int> lastDayBegun;
    // The days read again whose file was written again.
    std::vector<RewrittenDay> rewritten;
    // Why the record of the days written could not be written.
    std::optional<std::string> recordProblem;
    // What the failure's message has no room for: the file and the system's
    // reason, when a file failed.
    std::string failureDetail;
};

} // namespace tivano
