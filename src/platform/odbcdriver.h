#pragma once
// What differs between the ODBC drivers the program knows, decided once for
// each connection: the options a connection string gets so that the driver
// streams a day's rows instead of loading them whole, and what the rest of
// the program may ask of the connection.

#include <functional>
#include <string>
#include <string_view>

namespace tivano::odbc {

enum class DriverKind { SQLite, PostgreSQL, FreeTds, Other };

// What a connection can and cannot do.
struct Capabilities {
    // The database has date and time types of its own. SQLite has none: a
    // date-time computed by an expression (MIN(dataval)) comes as text,
    // which the driver converts when asked for a timestamp.
    bool hasDateType = true;
    // Values go into a statement's text as literals rather than bound:
    // SQLite's driver steps through the rows only of a statement without
    // parameters, and reads the whole result of any other into memory.
    bool valuesAsLiterals = false;
    // SQLCancel from another thread is safe while this one fetches a row or
    // reads its values (it is safe during the execute with every driver).
    // SQLite's driver frees the row under the read: the program died of it.
    // psqlODBC locks the statement and sends the server a cancel request;
    // the fetch or the read then fails. FreeTDS is not counted on: it has a
    // day's first row in hand when its execute returns.
    bool fetchWhileCancelSafe = false;
    // The columns of a prepared query can be described before it runs:
    // SQLite's driver has compiled it, psqlODBC asks the server to parse it
    // (a wait that its SQLCancel does not reach, so only after a failed
    // execute). FreeTDS would have the server run it with SET FMTONLY ON.
    bool describesPrepared = false;
    // Text read as SQL_C_CHAR comes as UTF-8 whatever the locale (SQLite's
    // driver hands out what the database holds): read so, it costs the
    // driver no conversion to UTF-16, and the program none back. Other
    // drivers convert narrow text to the locale's or their own character
    // set, and are read as UTF-16.
    bool narrowTextIsUtf8 = false;
    // The database's ordinary text type has no bound (SQLite's and
    // PostgreSQL's text), and the driver reports it as a long text type:
    // a text field takes it. On SQL Server the long text types (text,
    // ntext, varchar(max)) are another thing, and stay a mismatch.
    bool unboundedTextIsOrdinary = false;
    // The driver holds every value as text and converts it anew for each
    // request (SQLite's): integers and timestamps are read as their text and
    // converted by the program when they have their usual form (a tenth of
    // the driver's cost); the driver is asked again for any other.
    bool convertsFromText = false;
    // The driver carries out a statement's query timeout by setting the
    // server's own before each query and clearing it after (psqlODBC's SET
    // statement_timeout): two more round trips a query. The connection sets
    // the server's once instead, as it opens, and its statements carry none.
    bool timeoutOnServer = false;
};

Capabilities CapabilitiesOf(DriverKind kind);

// The kind of a driver from its library's file name, with or without a
// folder ("/usr/lib/.../libsqlite3odbc.so", "psqlodbcw.so").
DriverKind KindOfDriverFile(std::string_view fileName);

// Whether the data source (DSN) that a connection string names sets `key`
// itself; always false for a string without a DSN.
using DataSourceSets = std::function<bool(std::string_view key)>;

// `connectionString` with the options added that neither it nor its data
// source sets (keys compared as the drivers compare them, without regard
// to case, abbreviations included):
// - SQLite: StepAPI=1, rows stepped through instead of read whole;
// - psqlODBC: UseDeclareFetch=1 and Fetch=kPostgresFetchRows, rows through
//   a server-side cursor, so many at a time;
// - FreeTDS (which streams by itself): TDS_Version=7.4, unless a freetds.conf
//   entry (Servername) is named, so that the login timeout holds.
// An option the operator wrote always wins.
std::string WithDriverOptions(std::string_view connectionString, DriverKind kind,
                              const DataSourceSets& dataSourceSets = {});

// Rows a psqlODBC cursor fetches at a time. Each fetch is a round trip,
// which over a network is a wait (20 ms to another site: a 100,000-punch day
// took 2 s of its 3.4 s in round trips at 1,000 rows); the client's work is
// the same from 100 rows on, and 10,000 rows of punches are about 2 MiB in
// the driver's hands.
inline constexpr int kPostgresFetchRows = 10000;

// Where a connection string leads: the kind of driver it names, directly or
// through its DSN (looked up in odbc.ini and odbcinst.ini), and what that
// DSN sets.
struct DriverTarget {
    DriverKind kind = DriverKind::Other;
    DataSourceSets dataSourceSets;
};
DriverTarget TargetOf(std::string_view connectionString);

} // namespace tivano::odbc
