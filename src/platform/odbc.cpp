#include "platform/odbc.h"

#include "platform/codepage.h"
#include "platform/connectionstring.h"
#include "platform/secret.h"
#include "platform/text.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

namespace tivano::odbc {

namespace {

// --- Text -------------------------------------------------------------------
// Connection strings, SQL, messages and column names go through the narrow
// ("ANSI") calls as UTF-8 bytes: the SQLite and ANSI PostgreSQL drivers have
// no wide calls, and the driver manager's own conversion to them depends on
// the locale and mangles non-Latin text. Unicode drivers connected this way
// also report column types as an ANSI program sees them (SQL_VARCHAR rather
// than SQL_WVARCHAR). FreeTDS is the exception: it reads a narrow connection
// string as Latin-1 whatever the locale, so it gets the wide call there.
// Values are read as UTF-16 (SQL_C_WCHAR), which the driver itself converts
// (unixODBC's SQLWCHAR is one UTF-16 code unit), but where the connection
// says narrow text is UTF-8 already.

// UTF-8 to UTF-16, ending with a zero.
std::vector<SQLWCHAR> Utf8ToWide(std::string_view text) {
    std::u16string utf16 = Utf8ToUtf16(text);
    std::vector<SQLWCHAR> wide;
    wide.reserve(utf16.size() + 1);
    wide.assign(utf16.begin(), utf16.end());
    wide.push_back(0);
    explicit_bzero(utf16.data(), utf16.size() * sizeof(char16_t)); // a password, perhaps
    return wide;
}

// ODBC takes input text through pointers to non-const; it does not write to it.
SQLCHAR* Text(const std::string& text) {
    return const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(text.c_str()));
}

std::string_view AsText(const std::vector<SQLCHAR>& buffer, std::size_t length) {
    return {reinterpret_cast<const char*>(buffer.data()), std::min(length, buffer.size() - 1)};
}

// --- Return codes -------------------------------------------------------------

// Drivers break their texts into lines and indent them ("...failed: Connection
// refused\n\tIs the server running...?\n"); shown in one label, a message
// reads as one line: every run of blanks, tabs and line breaks becomes one
// blank, none at either end.
std::string OneLine(std::string_view text) {
    std::string line;
    bool blank = false;
    for (char c : Trim(text, " \t\r\n\v\f")) {
        const bool isBlank =
            c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
        if (isBlank && !blank)
            line += ' ';
        else if (!isBlank)
            line += c;
        blank = isBlank;
    }
    return line;
}

struct Diagnostics {
    std::string state;
    std::string message;
};

// The handle's diagnostic records: the first one's SQLSTATE, and the texts of
// all of them (each distinct one once) joined by "; ".
Diagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnostics result;
    std::vector<std::string> texts;
    for (SQLSMALLINT record = 1; record <= 20; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLCHAR> text(1024);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRec(handleType, handle, record, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!SQL_SUCCEEDED(rc))
            break;
        if (record == 1)
            result.state = reinterpret_cast<const char*>(state);
        std::string message = OneLine(AsText(text, static_cast<std::size_t>(length)));
        if (std::find(texts.begin(), texts.end(), message) == texts.end())
            texts.push_back(std::move(message));
    }
    for (const std::string& text : texts)
        result.message += (result.message.empty() ? "" : "; ") + text;
    return result;
}

[[noreturn]] void Throw(const Diagnostics& diagnostics, SQLRETURN rc, const Secrets& secrets) {
    std::string message = diagnostics.message;
    if (message.empty())
        message = rc == SQL_INVALID_HANDLE
                      ? "ODBC call on an invalid handle"
                      : "ODBC call failed (return code " + std::to_string(rc) + ")";
    throw Error(HideSecrets(std::move(message), secrets), diagnostics.state);
}

// The one place where a return code is judged: success (with or without
// information) passes, anything else throws the handle's diagnostics.
void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const Secrets& secrets) {
    if (SQL_SUCCEEDED(rc))
        return;
    Diagnostics diagnostics;
    if (rc != SQL_INVALID_HANDLE && handle != SQL_NULL_HANDLE)
        diagnostics = ReadDiagnostics(handleType, handle);
    Throw(diagnostics, rc, secrets);
}

[[noreturn]] void ThrowAlreadyRead(int index) {
    throw EMisuse("Column " + std::to_string(index) + " of the row was already read");
}

// --- Handles ------------------------------------------------------------------

SQLHENV Environment() {
    // Made once and kept until the process ends.
    static const SQLHENV environment = [] {
        SQLHENV handle = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            throw Error("Cannot allocate the ODBC environment", "");
        const SQLRETURN rc = SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION,
                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(rc)) {
            const Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_ENV, handle);
            SQLFreeHandle(SQL_HANDLE_ENV, handle);
            Throw(diagnostics, rc, {});
        }
        return handle;
    }();
    return environment;
}

class Handle final {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent, SQLSMALLINT parentType, const Secrets& secrets)
        : type_(type) {
        Check(SQLAllocHandle(type, parent, &handle_), parentType, parent, secrets);
    }
    ~Handle() { SQLFreeHandle(type_, handle_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    // The test of success here, where the compiler sees it: a row's values
    // pass a dozen return codes.
    void check(SQLRETURN rc, const Secrets& secrets) const {
        if (!SQL_SUCCEEDED(rc))
            Check(rc, type_, handle_, secrets);
    }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

SQLPOINTER IntegerAttribute(int value) {
    return reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(value, 0)));
}

// --- Date-times ---------------------------------------------------------------
// TDateTime counts days from 1899-12-30; before that day the time of day
// still counts forward (-1.25 is 1899-12-29 06:00).

SQL_TIMESTAMP_STRUCT ToTimestamp(TDateTime value) {
    // The days of years 1 to 9999.
    constexpr double kFirstDay = -693593, kEndDay = 2958466;
    if (!(value > kFirstDay - 1 && value < kEndDay))
        throw Error("The date-time value " + std::to_string(value) + " is out of range", "22008");
    const DateParts date = DecodeDate(value);
    const TimeParts time = DecodeTime(value);
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(date.year);
    ts.month = static_cast<SQLUSMALLINT>(date.month);
    ts.day = static_cast<SQLUSMALLINT>(date.day);
    ts.hour = static_cast<SQLUSMALLINT>(time.hour);
    ts.minute = static_cast<SQLUSMALLINT>(time.minute);
    ts.second = static_cast<SQLUSMALLINT>(time.second);
    ts.fraction = static_cast<SQLUINTEGER>(time.msec * 1000000);
    return ts;
}

TDateTime FromTimestamp(const SQL_TIMESTAMP_STRUCT& ts) {
    const std::optional<TDateTime> date = TryEncodeDate(ts.year, ts.month, ts.day);
    if (!date)
        throw Error("The driver gave a date that does not exist", "22007");
    const double seconds = ts.hour * 3600.0 + ts.minute * 60.0 + ts.second + ts.fraction / 1e9;
    const double time = seconds / 86400.0;
    return *date >= 0 ? *date + time : *date - time;
}

// --- Values from their text -----------------------------------------------------
// Only the forms that a driver's own conversion reads one way: anything else
// is left to the driver.

bool Digits(std::string_view text, std::size_t from, std::size_t count, unsigned& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// "-123", "0": no sign but "-", no leading zero, no blank, at most 18 digits.
bool ParseInteger(std::string_view text, std::int64_t& value) {
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && digits.size() > 1) ||
        (negative && digits == "0"))
        return false;
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.fff", as drivers and most
// programs write timestamps into SQLite.
std::optional<SQL_TIMESTAMP_STRUCT> ParseTimestamp(std::string_view text) {
    if ((text.size() != 19 && text.size() != 23) || text[4] != '-' || text[7] != '-' ||
        text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
        (text.size() == 23 && text[19] != '.'))
        return std::nullopt;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
        !Digits(text, 11, 2, hour) || !Digits(text, 14, 2, minute) ||
        !Digits(text, 17, 2, second) || (text.size() == 23 && !Digits(text, 20, 3, msec)))
        return std::nullopt;
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = static_cast<SQLSMALLINT>(year);
    ts.month = static_cast<SQLUSMALLINT>(month);
    ts.day = static_cast<SQLUSMALLINT>(day);
    ts.hour = static_cast<SQLUSMALLINT>(hour);
    ts.minute = static_cast<SQLUSMALLINT>(minute);
    ts.second = static_cast<SQLUSMALLINT>(second);
    ts.fraction = static_cast<SQLUINTEGER>(msec * 1000000);
    return ts;
}

} // namespace

std::string TimestampLiteral(TDateTime value) {
    const SQL_TIMESTAMP_STRUCT ts = ToTimestamp(value);
    char text[64];
    std::snprintf(text, sizeof text, "{ts '%04d-%02u-%02u %02u:%02u:%02u.%03u'}", ts.year, ts.month,
                  ts.day, ts.hour, ts.minute, ts.second,
                  static_cast<unsigned>(ts.fraction / 1000000));
    return text;
}

// --- Connection -------------------------------------------------------------------

struct Connection::Impl {
    explicit Impl(Secrets passwords)
        : secrets(std::move(passwords)),
          dbc(SQL_HANDLE_DBC, Environment(), SQL_HANDLE_ENV, secrets) {}
    ~Impl() {
        if (connected)
            SQLDisconnect(dbc.get());
        forgetPasswords();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void connect(std::string& connectionString, DriverKind kind);
    void forgetPasswords() noexcept {
        for (std::string& secret : secrets)
            Wipe(secret);
        secrets.clear();
    }

    Secrets secrets;
    Handle dbc;
    bool connected = false;
    int querySeconds = 30;
    Capabilities capabilities;
};

void Connection::Impl::connect(std::string& connectionString, DriverKind kind) {
    SQLRETURN rc = SQL_ERROR;
    if (kind == DriverKind::FreeTds) {
        std::vector<SQLWCHAR> wide = Utf8ToWide(connectionString);
        rc = SQLDriverConnectW(dbc.get(), nullptr, wide.data(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
        Wipe(wide);
    } else {
        rc = SQLDriverConnect(dbc.get(), nullptr, Text(connectionString), SQL_NTS, nullptr, 0,
                              nullptr, SQL_DRIVER_NOPROMPT);
    }
    Wipe(connectionString);
    dbc.check(rc, secrets);
    connected = true;
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Connection Connection::open(const std::string& connectionString, Timeouts timeouts) {
    return open(std::string(connectionString), timeouts);
}

Connection Connection::open(std::string&& connectionString, Timeouts timeouts) {
    WipeOnExit wipeGiven(connectionString);
    auto impl = std::make_unique<Impl>(PasswordsOf(connectionString));
    impl->querySeconds = timeouts.querySeconds;
    SQLHDBC dbc = impl->dbc.get();
    impl->dbc.check(
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, IntegerAttribute(timeouts.loginSeconds), 0),
        impl->secrets);
    // Not every driver knows this one; the login timeout is what matters.
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, IntegerAttribute(timeouts.loginSeconds), 0);
    const DriverTarget target = TargetOf(connectionString);
    std::string withOptions =
        WithDriverOptions(connectionString, target.kind, target.dataSourceSets);
    Wipe(connectionString);
    impl->connect(withOptions, target.kind);
    // The passwords were kept to hide them from the messages of a failed
    // connect; statements' messages do not carry them.
    impl->forgetPasswords();

    char driver[256] = {};
    SQLSMALLINT length = 0;
    const bool named =
        SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DRIVER_NAME, driver, sizeof driver, &length));
    impl->capabilities =
        CapabilitiesOf(named && driver[0] ? KindOfDriverFile(driver) : target.kind);
    Connection connection(std::move(impl));
    connection.limitQueriesOnServer();
    return connection;
}

const Capabilities& Connection::capabilities() const {
    return impl_->capabilities;
}

bool Connection::dead() const {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc =
        SQLGetConnectAttr(impl_->dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
}

// --- Statement ----------------------------------------------------------------------

struct Statement::Impl {
    Impl(SQLHDBC dbc, Secrets passwords)
        : secrets(std::move(passwords)), stmt(SQL_HANDLE_STMT, dbc, SQL_HANDLE_DBC, secrets) {}
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    struct Parameter {
        SQL_TIMESTAMP_STRUCT value{};
        SQLLEN indicator = sizeof(SQL_TIMESTAMP_STRUCT);
    };

    void check(SQLRETURN rc) const { stmt.check(rc, secrets); }
    SQLHSTMT get() const { return stmt.get(); }

    template <typename T> std::optional<T> getFixed(int index, SQLSMALLINT cType);
    // A value's text when it is short, as the driver holds it.
    struct Text {
        // Zeros beyond the value, where the driver leaves them so.
        char bytes[32] = {};
        std::size_t length = 0;
        bool null = false;
        bool whole = false; // false: longer than the room
        std::string_view value() const { return {bytes, length}; }
    };
    Text getShortText(int index);
    // The value of a timestamp's text in its usual form; nothing otherwise.
    std::optional<TDateTime> timestampFromText(int index, const Text& text);
    // False for NULL.
    bool getText(int index, std::string& value);
    // The rest of a long text after its first part. Some drivers (SQLite's)
    // convert the whole value again for every call: the rest is read in one
    // more call when the driver tells the length, in parts that double the
    // text otherwise, so that the calls stay few and the time linear.
    template <typename Unit>
    void readRest(int index, std::basic_string<Unit>& text, SQLLEN indicator);
    // One SQLGetData call for text, as wide characters until the driver
    // refuses them and as UTF-8 bytes from then on.
    SQLRETURN getTextPart(int index, char* buffer, SQLLEN bytes, SQLLEN& indicator);

    Secrets secrets;
    Handle stmt;
    // Bound values must stay where they are until the statement goes.
    std::map<int, Parameter> parameters;
    // Text is read as UTF-8 bytes: where the driver gives them so, or once
    // it refuses SQL_C_WCHAR.
    bool narrowText = false;
    // Integers and timestamps are read as text, and converted here when in
    // their usual form (Capabilities::convertsFromText).
    bool convertsFromText = false;
    // The first call's room for each column's text, in bytes, a terminating
    // zero included: room for the column's usual value. SQLite's driver
    // fills narrow room to its end with zeros, so a large one costs for
    // every value; it grows, up to a limit, once a value did not fit.
    static constexpr std::size_t kFirstRoom = 64, kMaxFirstRoom = 512;
    std::vector<std::size_t> firstRoom;
    // Kept from one value to the next: a row's texts cost no allocation.
    std::vector<char16_t> part;
    std::u16string wide;
    // The last timestamp each column gave as text, with its value: the date
    // of a day's punches is the same text in every row.
    struct TimestampText {
        Text text; // `length` 0: none yet
        TDateTime value = 0;
    };
    std::vector<TimestampText> timestampTexts;
};

namespace {

// A column's entry in a list kept for each column, grown as columns are
// first read; a new entry starts as `fresh`.
template <typename T> T& ColumnEntry(std::vector<T>& entries, int index, const T& fresh = T{}) {
    const auto at = static_cast<std::size_t>(index);
    if (at >= entries.size())
        entries.resize(at + 1, fresh);
    return entries[at];
}

} // namespace

template <typename T> std::optional<T> Statement::Impl::getFixed(int index, SQLSMALLINT cType) {
    T value{};
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(get(), static_cast<SQLUSMALLINT>(index), cType, &value,
                                    sizeof value, &indicator);
    if (rc == SQL_NO_DATA)
        ThrowAlreadyRead(index);
    check(rc);
    if (indicator == SQL_NULL_DATA)
        return std::nullopt;
    return value;
}

Statement::Impl::Text Statement::Impl::getShortText(int index) {
    Text text;
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(get(), static_cast<SQLUSMALLINT>(index), SQL_C_CHAR, text.bytes,
                                    sizeof text.bytes, &indicator);
    if (rc == SQL_NO_DATA)
        ThrowAlreadyRead(index);
    check(rc);
    text.null = indicator == SQL_NULL_DATA;
    text.whole = !text.null && indicator != SQL_NO_TOTAL &&
                 static_cast<std::size_t>(indicator) < sizeof text.bytes;
    text.length = text.whole ? static_cast<std::size_t>(indicator) : 0;
    return text;
}

std::optional<TDateTime> Statement::Impl::timestampFromText(int index, const Text& text) {
    TimestampText& last = ColumnEntry(timestampTexts, index);
    // The same length and the same bytes, those past the value included:
    // the same text (bytes past it that differ only cost the parse).
    if (last.text.length == text.length && last.text.length != 0 &&
        std::memcmp(last.text.bytes, text.bytes, sizeof text.bytes) == 0)
        return last.value;
    const std::optional<SQL_TIMESTAMP_STRUCT> parsed = ParseTimestamp(text.value());
    // A day that does not exist ("2026-02-30 ...") is left to the driver too.
    if (!parsed || !TryEncodeDate(parsed->year, parsed->month, parsed->day))
        return std::nullopt;
    last.value = FromTimestamp(*parsed);
    last.text = text;
    return last.value;
}

SQLRETURN Statement::Impl::getTextPart(int index, char* buffer, SQLLEN bytes, SQLLEN& indicator) {
    const auto call = [&] {
        return SQLGetData(get(), static_cast<SQLUSMALLINT>(index),
                          narrowText ? SQL_C_CHAR : SQL_C_WCHAR, buffer, bytes, &indicator);
    };
    SQLRETURN rc = call();
    if (rc != SQL_ERROR || narrowText)
        return rc;
    static constexpr std::string_view kRefusals[] = {"HY003", "HYC00", "07006"};
    const std::string state = ReadDiagnostics(SQL_HANDLE_STMT, get()).state;
    if (std::find(std::begin(kRefusals), std::end(kRefusals), state) == std::end(kRefusals))
        return rc;
    narrowText = true;
    return call();
}

namespace {

// How much of a part the driver filled, in units of `Unit`: `indicator`
// tells what was left before the call (or SQL_NO_TOTAL), `room` the units
// the part had, its terminating zero included. False in `whole` when more
// is left.
template <typename Unit>
std::size_t FilledUnits(SQLRETURN rc, SQLLEN indicator, const Unit* part, std::size_t room,
                        bool& whole) {
    const bool told = indicator != SQL_NO_TOTAL;
    whole =
        rc == SQL_SUCCESS || (told && static_cast<std::size_t>(indicator) / sizeof(Unit) < room);
    if (!whole)
        return room - 1;
    if (told)
        return static_cast<std::size_t>(indicator) / sizeof(Unit);
    return static_cast<std::size_t>(std::find(part, part + room, Unit{0}) - part);
}

} // namespace

template <typename Unit>
void Statement::Impl::readRest(int index, std::basic_string<Unit>& text, SQLLEN indicator) {
    SQLLEN left = indicator; // before the part just read, which `text` ends with
    std::size_t lastPart = text.size();
    for (;;) {
        const std::size_t have = text.size();
        // What is left and a terminating zero, or double the text so far.
        const std::size_t room =
            left != SQL_NO_TOTAL && static_cast<std::size_t>(left) / sizeof(Unit) > lastPart
                ? static_cast<std::size_t>(left) / sizeof(Unit) - lastPart + 1
                : std::max<std::size_t>(have, 1) + 1;
        text.resize(have + room);
        char* at = reinterpret_cast<char*>(text.data() + have);
        const SQLRETURN rc = getTextPart(index, at, static_cast<SQLLEN>(room * sizeof(Unit)), left);
        if (rc == SQL_NO_DATA) {
            text.resize(have);
            return;
        }
        check(rc);
        bool whole = false;
        lastPart = FilledUnits(rc, left, text.data() + have, room, whole);
        text.resize(have + lastPart);
        if (whole)
            return;
    }
}

namespace {

// The room that would have held a value of `bytes` (its zero included), as
// the next first room of its column.
std::size_t GrownRoom(std::size_t room, std::size_t bytes, std::size_t limit) {
    return std::max(room, std::min(std::bit_ceil(bytes), limit));
}

} // namespace

bool Statement::Impl::getText(int index, std::string& value) {
    std::size_t& room = ColumnEntry(firstRoom, index, kFirstRoom);
    value.clear();
    wide.clear();
    if (part.size() != kMaxFirstRoom / sizeof(char16_t))
        part.resize(kMaxFirstRoom / sizeof(char16_t));
    // Narrow text goes into the same room, as bytes.
    char* bytes = reinterpret_cast<char*>(part.data());
    SQLLEN indicator = 0;
    const SQLRETURN rc = getTextPart(index, bytes, static_cast<SQLLEN>(room), indicator);
    if (rc == SQL_NO_DATA)
        ThrowAlreadyRead(index);
    check(rc);
    if (indicator == SQL_NULL_DATA)
        return false;
    bool whole = false;
    if (narrowText) {
        value.append(bytes, FilledUnits(rc, indicator, bytes, room, whole));
        if (!whole) {
            readRest(index, value, indicator);
            room = GrownRoom(room, value.size() + 1, kMaxFirstRoom);
        }
        return true;
    }
    const std::size_t units = room / sizeof(char16_t);
    wide.append(part.data(), FilledUnits(rc, indicator, part.data(), units, whole));
    if (!whole) {
        readRest(index, wide, indicator);
        room = GrownRoom(room, (wide.size() + 1) * sizeof(char16_t), kMaxFirstRoom);
    }
    // Converted once at the end: a surrogate pair may straddle two parts.
    AppendUtf16AsUtf8(value, wide);
    return true;
}

Statement::Statement(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Statement Connection::prepare(const std::string& sql) {
    auto statement = std::make_unique<Statement::Impl>(impl_->dbc.get(), impl_->secrets);
    statement->narrowText = impl_->capabilities.narrowTextIsUtf8;
    statement->convertsFromText = impl_->capabilities.convertsFromText;
    const int timeout = impl_->capabilities.timeoutOnServer ? 0 : impl_->querySeconds;
    const SQLRETURN rc =
        SQLSetStmtAttr(statement->get(), SQL_ATTR_QUERY_TIMEOUT, IntegerAttribute(timeout), 0);
    if (rc == SQL_ERROR) {
        const Diagnostics diagnostics = ReadDiagnostics(SQL_HANDLE_STMT, statement->get());
        if (diagnostics.state != "HYC00") // a driver without query timeouts is fine
            Throw(diagnostics, rc, impl_->secrets);
    }
    statement->check(SQLPrepare(statement->get(), Text(sql), SQL_NTS));
    return Statement(std::move(statement));
}

void Connection::limitQueriesOnServer() {
    if (!impl_->capabilities.timeoutOnServer || impl_->querySeconds <= 0)
        return;
    // Once for the connection's life, as its statements get no timeout of
    // their own; sent as it is, not prepared, which would cost the server's
    // parse and the prepared statement's end besides. A server that
    // refuses it fails the connect.
    const Statement::Impl set(impl_->dbc.get(), impl_->secrets);
    const std::string sql = "SET statement_timeout = " + std::to_string(impl_->querySeconds * 1000);
    set.check(SQLExecDirect(set.get(), Text(sql), SQL_NTS));
}

void Statement::cancel() noexcept {
    SQLCancel(impl_->get());
}

void Statement::bindTimestamp(int index, TDateTime value) {
    Impl::Parameter& parameter = impl_->parameters[index];
    parameter.value = ToTimestamp(value);
    impl_->check(SQLBindParameter(impl_->get(), static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT,
                                  SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &parameter.value,
                                  sizeof parameter.value, &parameter.indicator));
}

bool Statement::closeResult() noexcept {
    return SQL_SUCCEEDED(SQLFreeStmt(impl_->get(), SQL_CLOSE));
}

void Statement::execute() {
    SQLFreeStmt(impl_->get(), SQL_CLOSE); // a result of an earlier run, if any
    const SQLRETURN rc = SQLExecute(impl_->get());
    if (rc != SQL_NO_DATA) // a statement that touched no row
        impl_->check(rc);
}

int Statement::columnCount() {
    SQLSMALLINT count = 0;
    impl_->check(SQLNumResultCols(impl_->get(), &count));
    return count;
}

ColumnInfo Statement::describeColumn(int index) {
    std::vector<SQLCHAR> name(256);
    SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    const auto describe = [&] {
        impl_->check(SQLDescribeCol(impl_->get(), static_cast<SQLUSMALLINT>(index), name.data(),
                                    static_cast<SQLSMALLINT>(name.size()), &nameLength, &dataType,
                                    &size, &digits, &nullable));
    };
    describe();
    if (static_cast<std::size_t>(nameLength) >= name.size()) {
        name.resize(static_cast<std::size_t>(nameLength) + 1);
        describe();
    }
    return {std::string(AsText(name, static_cast<std::size_t>(nameLength))), dataType,
            static_cast<std::size_t>(size), nullable != SQL_NO_NULLS};
}

bool Statement::fetch() {
    const SQLRETURN rc = SQLFetch(impl_->get());
    if (rc == SQL_NO_DATA)
        return false;
    impl_->check(rc);
    return true;
}

std::optional<std::string> Statement::getText(int index) {
    std::string value;
    if (!impl_->getText(index, value))
        return std::nullopt;
    return value;
}

bool Statement::getText(int index, std::string& value) {
    return impl_->getText(index, value);
}

std::optional<std::int64_t> Statement::getInteger(int index) {
    if (impl_->convertsFromText) {
        std::int64_t value = 0;
        const Impl::Text text = impl_->getShortText(index);
        if (text.null)
            return std::nullopt;
        if (text.whole && ParseInteger(text.value(), value))
            return value;
    }
    return impl_->getFixed<SQLBIGINT>(index, SQL_C_SBIGINT);
}

std::optional<TDateTime> Statement::getTimestamp(int index) {
    if (!impl_->convertsFromText) {
        const std::optional<SQL_TIMESTAMP_STRUCT> value =
            impl_->getFixed<SQL_TIMESTAMP_STRUCT>(index, SQL_C_TYPE_TIMESTAMP);
        if (!value)
            return std::nullopt;
        return FromTimestamp(*value);
    }
    // A column that keeps any text (SQLite's): the driver's conversion reads
    // the other forms of a date, and gives NULL for a text that is none
    // ("abc", "", a day that does not exist). Only the text tells that
    // from a NULL, which stays one.
    const Impl::Text text = impl_->getShortText(index);
    if (text.null)
        return std::nullopt;
    if (text.whole)
        if (const std::optional<TDateTime> value = impl_->timestampFromText(index, text))
            return value;
    const std::optional<SQL_TIMESTAMP_STRUCT> value =
        impl_->getFixed<SQL_TIMESTAMP_STRUCT>(index, SQL_C_TYPE_TIMESTAMP);
    if (!value || !TryEncodeDate(value->year, value->month, value->day)) {
        // A long text by its start.
        const std::string_view start =
            text.whole ? text.value()
                       : std::string_view(text.bytes, strnlen(text.bytes, sizeof text.bytes));
        const std::string shown = PrintableText(start) + (text.whole ? "" : "...");
        throw Error(describeColumn(index).name + ": '" + shown + "' is not a date", "22007");
    }
    return FromTimestamp(*value);
}

} // namespace tivano::odbc
