// A catch-up as plain as ODBC allows, for bench/latency.sh to hold the
// program against: unixODBC and the driver only, none of the program's code.
// One connection for the whole run (or, with --connection-per-day, one a
// day), the day query prepared once per connection and executed for each
// day with the day as a bound timestamp, every value read as text.
//   bare_catchup CONNECTION FIRST LAST [--write FOLDER] [--connection-per-day]
// FIRST and LAST are YYYY-MM-DD. With --write each day's rows go to
// FOLDER/MARCACOES-YYYYMMDD.csv as ";"-separated lines, made durable as the
// program makes a day file: written to a temporary file, that file synced,
// renamed over the day file, and the folder synced.
// Prints "seconds=S days=D rows=N connects=C peak_kib=K"; exits 1 with the
// driver's error.

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    SQLCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(text));
}

sys_days IsoDay(const std::string& text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d) != 3)
        throw std::runtime_error("not a YYYY-MM-DD day: " + text);
    const year_month_day day{year{y}, month{m}, std::chrono::day{d}};
    if (!day.ok())
        throw std::runtime_error("not a day: " + text);
    return day;
}

// The connection and the day query prepared on it.
class Session {
public:
    Session(SQLHENV env, const std::string& connection) {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc_);
        std::string text = connection;
        Check(SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc_, "connect");
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
        std::string sql = "SELECT * FROM marcacoes WHERE dataval = ? ORDER BY datahora, sentido";
        Check(SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_HANDLE_STMT,
              stmt_, "prepare");
        Check(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP,
                               23, 3, &day_, sizeof day_, &indicator_),
              SQL_HANDLE_STMT, stmt_, "bind");
    }
    ~Session() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The day's rows, each value as text followed by ";", a line each;
    // the number of rows.
    long Read(const year_month_day& day, std::string& lines) {
        day_ = SQL_TIMESTAMP_STRUCT{};
        day_.year = static_cast<SQLSMALLINT>(static_cast<int>(day.year()));
        day_.month = static_cast<SQLUSMALLINT>(static_cast<unsigned>(day.month()));
        day_.day = static_cast<SQLUSMALLINT>(static_cast<unsigned>(day.day()));
        Check(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "execute");
        if (columns_ == 0)
            SQLNumResultCols(stmt_, &columns_);
        long rows = 0;
        char buffer[512];
        for (SQLRETURN rc; (rc = SQLFetch(stmt_)) != SQL_NO_DATA; ++rows) {
            Check(rc, SQL_HANDLE_STMT, stmt_, "fetch");
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns_); ++c) {
                SQLLEN length = 0;
                Check(SQLGetData(stmt_, c, SQL_C_CHAR, buffer, sizeof buffer, &length),
                      SQL_HANDLE_STMT, stmt_, "get data");
                if (length != SQL_NULL_DATA)
                    lines.append(buffer, std::strlen(buffer));
                lines += ';';
            }
            lines += "\r\n";
        }
        SQLCloseCursor(stmt_);
        return rows;
    }

private:
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    SQL_TIMESTAMP_STRUCT day_{};
    SQLLEN indicator_ = sizeof(SQL_TIMESTAMP_STRUCT);
    SQLSMALLINT columns_ = 0;
};

void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

// The day file replaced durably by `lines`.
void WriteDay(const std::string& folder, int folderFd, const year_month_day& day,
              const std::string& lines) {
    char name[32];
    std::snprintf(name, sizeof name, "MARCACOES-%04d%02u%02u.csv", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    const std::string path = folder + "/" + name, temporary = folder + "/." + name + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("open " + temporary + ": " + std::strerror(errno));
    WriteAll(fd, lines);
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temporary.c_str(), path.c_str()) != 0 ||
        fsync(folderFd) != 0)
        throw std::runtime_error("making " + path + " durable: " + std::strerror(errno));
}

struct Options {
    std::string connection, folder;
    sys_days first, last;
    bool perDay = false;
};

int Run(const Options& options) {
    const auto start = steady_clock::now();
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    int folderFd = -1;
    if (!options.folder.empty() &&
        (folderFd = open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0)
        throw std::runtime_error("open " + options.folder + ": " + std::strerror(errno));
    long days = 0, rows = 0, connects = 0;
    {
        std::unique_ptr<Session> session;
        std::string lines;
        for (sys_days day = options.first; day <= options.last; day += std::chrono::days{1}) {
            if (!session || options.perDay) {
                session.reset();
                session = std::make_unique<Session>(env, options.connection);
                ++connects;
            }
            lines =
                "id;terminal;dataval;datahora;obs;sentido;empid;empname;sentidochar;diasemana\r\n";
            rows += session->Read(year_month_day{day}, lines);
            if (folderFd >= 0)
                WriteDay(options.folder, folderFd, year_month_day{day}, lines);
            ++days;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.6f days=%ld rows=%ld connects=%ld peak_kib=%ld\n",
                duration<double>(steady_clock::now() - start).count(), days, rows, connects,
                usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 4)
            throw std::invalid_argument("");
        Options options{argv[1], "", IsoDay(argv[2]), IsoDay(argv[3])};
        for (int i = 4; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--write" && i + 1 < argc)
                options.folder = argv[++i];
            else if (arg == "--connection-per-day")
                options.perDay = true;
            else
                throw std::invalid_argument("");
        }
        return Run(options);
    } catch (const std::invalid_argument&) {
        std::fprintf(stderr,
                     "usage: %s CONNECTION FIRST LAST [--write FOLDER] [--connection-per-day]\n",
                     argv[0]);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
