// The limit through ODBC: the day query through the same driver, with the
// same connection string as the program makes of Tivano.UDL, every value of
// every row read as text into one buffer, nothing written.
//   bench_fetch FOLDER DAY [--threaded]   (DAY as YYYY-MM-DD)
//   bench_fetch FOLDER --connection       prints the connection string the driver gets
// --threaded starts (and ends) a thread first, as every program with a
// window has threads: glibc then takes a mutex with atomic instructions,
// which SQLite's driver does a few dozen times a row.
// Prints "seconds=S peak_kib=K rows=N values=V" on success; exits 1 with the error.

#include "benchsupport.h"

#include "platform/odbcdriver.h"
#include "platform/udl.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tivano;

namespace {

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(text));
}

std::string DriverConnectionString(const std::string& folder) {
    const std::string given = ConnectionStringFromFile(folder + "/Tivano.UDL");
    const odbc::DriverTarget target = odbc::TargetOf(given);
    return odbc::WithDriverOptions(given, target.kind, target.dataSourceSets);
}

int Fetch(const std::string& folder, const std::string& day, bool threaded) {
    if (threaded)
        std::thread([] {}).join();
    const std::string connection = DriverConnectionString(folder);
    const bool literal = odbc::TargetOf(connection).kind == odbc::DriverKind::SQLite;
    const double start = bench::Seconds();

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    Check(SQLDriverConnect(dbc, nullptr,
                           reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection.c_str())),
                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);

    // The program's query, its day as the program gives it to this driver.
    const std::string where = literal ? "{ts '" + day + " 00:00:00.000'}" : "?";
    const std::string sql =
        "SELECT * FROM marcacoes WHERE dataval = " + where + " ORDER BY datahora, sentido";
    Check(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS),
          SQL_HANDLE_STMT, stmt, "prepare");
    SQL_TIMESTAMP_STRUCT value{};
    SQLLEN indicator = sizeof value;
    if (!literal) {
        const TDateTime date = bench::IsoDate(day);
        const DateParts parts = DecodeDate(date);
        value.year = static_cast<SQLSMALLINT>(parts.year);
        value.month = static_cast<SQLUSMALLINT>(parts.month);
        value.day = static_cast<SQLUSMALLINT>(parts.day);
        Check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                               23, 3, &value, sizeof value, &indicator),
              SQL_HANDLE_STMT, stmt, "bind");
    }
    Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "execute");
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);

    // Room for the usual value: SQLite's driver fills a buffer to its end
    // with zeros, so a large one costs for every value.
    std::vector<char> buffer(256);
    long rows = 0, values = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, stmt, "fetch");
        ++rows;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            SQLLEN length = 0;
            SQLRETURN part = SQL_SUCCESS_WITH_INFO;
            // A longer value in more parts, to its end.
            for (bool first = true; part == SQL_SUCCESS_WITH_INFO; first = false) {
                part = SQLGetData(stmt, c, SQL_C_CHAR, buffer.data(),
                                  static_cast<SQLLEN>(buffer.size()), &length);
                Check(part, SQL_HANDLE_STMT, stmt, "get data");
                if (first)
                    values += length != SQL_NULL_DATA;
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    std::printf("seconds=%.6f peak_kib=%ld rows=%ld values=%ld\n", bench::Seconds() - start,
                bench::PeakRssKiB(), rows, values);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool threaded = argc == 4 && std::string(argv[3]) == "--threaded";
    if (argc != 3 && !threaded) {
        std::fprintf(stderr, "usage: %s FOLDER DAY [--threaded] | FOLDER --connection\n", argv[0]);
        return 2;
    }
    try {
        if (std::string(argv[2]) == "--connection") {
            std::printf("%s\n", DriverConnectionString(argv[1]).c_str());
            return 0;
        }
        return Fetch(argv[1], argv[2], threaded);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
