// One export in one process, for its time and its peak memory:
//   bench_export FOLDER FIRST LAST      exports the days FIRST..LAST (YYYY-MM-DD)
//   bench_export FOLDER --connect N     opens and closes the connection N times
// Prints "seconds=S peak_kib=K pumps=P" on success; exits 1 with the error.

#include "benchsupport.h"

#include "platform/odbc.h"
#include "platform/udl.h"

#include <cstdio>
#include <exception>
#include <string>

using namespace tivano;

namespace {

int Connect(int count) {
    const std::string connectionString = ConnectionStringFromFile(kConnectionFileName);
    const double start = bench::Seconds();
    for (int i = 0; i < count; ++i)
        odbc::Connection::open(connectionString);
    std::printf("seconds=%.6f peak_kib=%ld\n", bench::Seconds() - start, bench::PeakRssKiB());
    return 0;
}

int Export(const std::string& first, const std::string& last) {
    long pumps = 0;
    // The hook's own cost, without a window behind it.
    dm->processMessages = [&pumps] { ++pumps; };
    const double start = bench::Seconds();
    const bool ok = ExportDays(bench::IsoDate(first), bench::IsoDate(last));
    const double seconds = bench::Seconds() - start;
    if (!ok) {
        std::fprintf(stderr, "export failed: %s\n", lasterror.c_str());
        return 1;
    }
    std::printf("seconds=%.6f peak_kib=%ld pumps=%ld\n", seconds, bench::PeakRssKiB(), pumps);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER FIRST LAST | FOLDER --connect N\n", argv[0]);
        return 2;
    }
    try {
        bench::ExportSetup setup(argv[1]);
        if (std::string(argv[2]) == "--connect")
            return Connect(std::stoi(argv[3]));
        return Export(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
