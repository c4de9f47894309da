// Exports the days named on its command line (YYYY-MM-DD), one run each, in
// the folder named first, and prints the process's peak resident memory
// (VmHWM, in KiB) after each run, one line a day. The memory test runs it
// as a process of its own, so that the peak is the export's and no other
// test's, under the allocator settings it is started with.

#include "export/_dm.h"
#include "export/settings.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/regional.h"
#include "support/testsupport.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tivano;
    if (argc < 3 || chdir(argv[1]) != 0) {
        std::cerr << "usage: peakchild FOLDER YYYY-MM-DD...\n";
        return 2;
    }
    const ScopedRegional regional(test::LocaleFormats("pt_PT.UTF-8"));
    Tdm module;
    IniFile settings(kSettingsFileName);
    const SharedGlobals globals(module, &settings);
    for (int i = 2; i < argc; ++i) {
        int y = 0, m = 0, d = 0;
        const auto day = std::sscanf(argv[i], "%d-%d-%d", &y, &m, &d) == 3 ? TryEncodeDate(y, m, d)
                                                                           : std::nullopt;
        if (!day) {
            std::cerr << "not a day: " << argv[i] << "\n";
            return 2;
        }
        if (!ExportDays(*day, *day)) {
            std::cerr << lasterror << "\n";
            return 1;
        }
        std::cout << PeakKiB() << std::endl;
    }
    return 0;
}
