#pragma once
// A thin layer over ODBC (unixODBC). Handles are move-only and released on
// every path; every call is checked in one place, and a failed one becomes
// an odbc::Error carrying the driver's message - never the connection string
// or a password. ODBC's own headers stay out of this one.

#include "platform/attributes.h"
#include "platform/datetime.h"
#include "platform/odbcdriver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tivano::odbc {

class Error : public std::runtime_error {
public:
    Error(const std::string& message, std::string sqlState)
        : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
    // Five characters, "HY000" and alike; empty when the driver gave none.
    const std::string& sqlState() const noexcept { return sqlState_; }

private:
    std::string sqlState_;
};

// A call that breaks this layer's rules (a column of the row read twice):
// a fault of the program, apart from the driver's errors.
class EMisuse : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The SQL type codes of ODBC that the program tells apart (the values of
// SQL_INTEGER, SQL_TYPE_TIMESTAMP, ... in sql.h and sqlext.h).
namespace sqltype {
constexpr int Char = 1, Numeric = 2, Decimal = 3, Integer = 4, SmallInt = 5, Float = 6, Real = 7,
              Double = 8, DateTime = 9, Varchar = 12, TypeDate = 91, TypeTime = 92,
              TypeTimestamp = 93, LongVarchar = -1, Binary = -2, VarBinary = -3, LongVarBinary = -4,
              BigInt = -5, TinyInt = -6, Bit = -7, WChar = -8, WVarchar = -9, WLongVarchar = -10,
              Guid = -11, Time = 10, Timestamp = 11, SsTime2 = -154, SsTimestampOffset = -155;
} // namespace sqltype

struct ColumnInfo {
    std::string name;
    int dataType = 0;     // one of sqltype
    std::size_t size = 0; // characters for text, digits for numbers
    bool nullable = true;
};

struct Timeouts {
    int loginSeconds = 15;
    int querySeconds = 30;
};

// The ODBC escape of a timestamp literal, "{ts 'YYYY-MM-DD HH:MM:SS.fff'}",
// which every driver turns into its own form. Throws Error (22008) outside
// the years 1 to 9999.
std::string TimestampLiteral(TDateTime value);

class Statement;

class Connection {
public:
    // Connects without ever prompting, the driver's streaming options added
    // (WithDriverOptions); where the driver would set the server's statement
    // timeout around every query, the connection sets it once instead
    // (Capabilities::timeoutOnServer). Every copy of the connection string,
    // and so of its password, is wiped once the driver has it,
    // `connectionString` included. Throws Error.
    static Connection open(std::string&& connectionString, Timeouts timeouts = {});
    static Connection open(const std::string& connectionString, Timeouts timeouts = {});

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A statement on this connection; it must not outlive the connection.
    Statement prepare(const std::string& sql);
    // Decided once, from the driver that the driver manager reports.
    const Capabilities& capabilities() const;
    // Whether the driver knows the connection lost (a server that hung up
    // on it): asked of the driver alone, without a word to the server.
    // False where the driver cannot tell.
    bool dead() const;

private:
    struct Impl;
    explicit Connection(std::unique_ptr<Impl> impl);
    // The server's statement timeout, where the driver would set it around
    // every query (Capabilities::timeoutOnServer).
    void limitQueriesOnServer();
    std::unique_ptr<Impl> impl_;
};

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Binds parameter `index` (from 1) as an SQL timestamp with millisecond
    // precision; the value is kept by the statement until it is destroyed.
    void bindTimestamp(int index, TDateTime value);
    // Runs the statement, closing the result of an earlier run first: a
    // prepared statement runs again without being prepared anew.
    void execute();
    // Closes the result, the statement kept for another execute(). False
    // when the driver failed to (a connection lost meanwhile).
    bool closeResult() noexcept;
    // From another thread while execute() runs there (or, where the
    // connection's capabilities allow it, fetch() or a get...()): asks the
    // driver to stop, which makes that call fail.
    void cancel() noexcept;

    int columnCount();
    // Column `index` from 1.
    ColumnInfo describeColumn(int index);

    // Moves to the next row; false at the end.
    bool fetch();
    // Values of the current row, column `index` from 1, each read once and in
    // ascending column order (a column read again throws EMisuse). Nothing
    // for NULL.
    std::optional<std::string> getText(int index); // UTF-8, any length
    // The same into `value` (its room reused); false, and `value` empty, for NULL.
    bool getText(int index, std::string& value);
    std::optional<std::int64_t> getInteger(int index);
    std::optional<TDateTime> getTimestamp(int index);

private:
    friend class Connection;
    struct Impl;
    explicit Statement(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tivano::odbc
