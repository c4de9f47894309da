#include "export/dataset.h"

#include "platform/connectionstring.h"
#include "platform/dateformat.h"
#include "platform/odbc.h"
#include "platform/text.h"
#include "platform/udl.h"

#include <algorithm>
#include <stdexcept>

namespace tivano {

// --- TField ----------------------------------------------------------------

TField::TField(std::string fieldName, FieldType type)
    : fieldName_(std::move(fieldName)), type_(type) {}

std::string TField::AsString() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_))
        return std::to_string(*i);
    if (const auto* d = std::get_if<TDateTime>(&value_))
        return DateTimeToStr(*d);
    if (const auto* s = std::get_if<std::string>(&value_))
        return *s;
    return {};
}

TDateTime TField::AsDateTime() const {
    if (const auto* d = std::get_if<TDateTime>(&value_))
        return *d;
    if (IsNull())
        return 0;
    throw std::runtime_error("'" + AsString() + "' is not a valid date and time");
}

std::string_view TField::Text() const {
    if (const auto* s = std::get_if<std::string>(&value_))
        return *s;
    return {};
}

std::optional<std::int64_t> TField::AsInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_))
        return *i;
    return std::nullopt;
}

void TField::Load(odbc::Statement& statement, int column) {
    switch (type_) {
    case FieldType::Integer:
        if (auto v = statement.getInteger(column))
            value_ = *v;
        else
            value_ = std::monostate{};
        break;
    case FieldType::DateTime:
        if (auto v = statement.getTimestamp(column))
            value_ = *v;
        else
            value_ = std::monostate{};
        break;
    case FieldType::String: {
        // The previous row's text lends its room. A text longer than the
        // column's declared size is kept whole.
        std::string* text = std::get_if<std::string>(&value_);
        if (!text)
            text = &value_.emplace<std::string>();
        if (!statement.getText(column, *text))
            value_ = std::monostate{};
        break;
    }
    }
}

// --- TADOConnection --------------------------------------------------------

TADOConnection::TADOConnection(std::string connectionFile)
    : connectionFile_(std::move(connectionFile)) {}

TADOConnection::~TADOConnection() = default;

namespace {

// " (server h, port p, database d)": where the connection string leads, for
// the message of a failed connection; empty when it names none of these.
std::string Destination(const std::string& connectionString) {
    std::string where;
    for (const char* key : {"Server", "Port", "Database", "DSN"}) {
        std::string value;
        for (const odbc::Attribute& attribute : odbc::ParseConnectionString(connectionString))
            if (SameIgnoringCase(attribute.key, key))
                value = attribute.value; // the driver takes the last one
        if (!value.empty())
            where += (where.empty() ? "" : ", ") + Lower(key) + " " + value;
    }
    return where.empty() ? where : " (" + where + ")";
}

} // namespace

std::string TADOConnection::CannotConnect(const std::string& reason) const {
    std::string where;
    try {
        const std::string connectionString = ConnectionStringFromFile(connectionFile_);
        where = odbc::HidePasswords(Destination(connectionString), connectionString);
    } catch (const std::exception&) {
        // The file changed since: its name alone.
    }
    return CannotConnectTo(where, reason);
}

std::string TADOConnection::CannotConnectTo(const std::string& where,
                                            const std::string& reason) const {
    return "Cannot connect to the database of " + connectionFile_ + where + ": " + reason;
}

odbc::Connection& TADOConnection::Acquire() {
    // A connection kept, lost since, goes once no query holds it.
    if (users_ == 0 && Lost())
        Close();
    if (!connection_) {
        std::string connectionString = ConnectionStringFromFile(connectionFile_);
        // Where it leads, for the message of a failed connect; the connect
        // wipes the connection string.
        const std::string where =
            odbc::HidePasswords(Destination(connectionString), connectionString);
        try {
            connection_ = std::make_unique<odbc::Connection>(
                odbc::Connection::open(std::move(connectionString)));
        } catch (const odbc::Error& e) {
            // The driver's text seldom says which database it could not reach.
            throw odbc::Error(CannotConnectTo(where, e.what()), e.sqlState());
        }
    }
    ++users_;
    return *connection_;
}

void TADOConnection::Release() noexcept {
    if (users_ > 0 && --users_ == 0 && !KeepConnection)
        Close();
}

void TADOConnection::Close() noexcept {
    if (users_ > 0)
        return; // a query's statement still stands on it
    connection_.reset();
    lost_ = false;
}

bool TADOConnection::Lost() const {
    return connection_ && (lost_ || connection_->dead());
}

// --- TADOQuery -------------------------------------------------------------

namespace {

// The driver's error with the query's name in front.
odbc::Error Named(const std::string& query, const odbc::Error& e) {
    return odbc::Error(query + ": " + e.what(), e.sqlState());
}

} // namespace

TADOQuery::TADOQuery(std::string name, TADOConnection& connection, std::string_view sql,
                     std::vector<TField*> fields)
    : name_(std::move(name)), connection_(connection), parsed_(ParseParameters(sql)),
      fields_(std::move(fields)), parameterValues_(parsed_.parameters.size()) {}

TADOQuery::~TADOQuery() {
    Unprepare();
}

void TADOQuery::SetParameter(const std::string& name, TDateTime value) {
    bool found = false;
    for (std::size_t i = 0; i < parsed_.parameters.size(); ++i) {
        if (SameIgnoringCase(parsed_.parameters[i], name)) {
            parameterValues_[i] = value;
            found = true;
        }
    }
    if (!found)
        Fail("Parameter '" + name + "' not found");
}

void TADOQuery::Fail(const std::string& message) const {
    throw std::runtime_error(name_ + ": " + message);
}

void TADOQuery::Open(const OpeningStepHook& beforeStep) {
    if (Active())
        return;
    for (std::size_t i = 0; i < parameterValues_.size(); ++i)
        if (!parameterValues_[i])
            Fail("No value for parameter '" + parsed_.parameters[i] + "'");

    interruption_.Reset();
    try {
        if (beforeStep)
            beforeStep(OpeningStep::Connect);
        interruption_.ThrowIfRequested();
        // A statement kept on a connection lost since is no use.
        if (statement_ && connection_.Lost())
            DropStatement();
        if (!holdsConnection_) {
            connection_.Acquire();
            holdsConnection_ = true;
        }
        Prefixed([&] { Execute(connection_.Current(), beforeStep); });
    } catch (const EOpeningInterrupted&) {
        GiveUpOpening();
    } catch (...) {
        GiveUpOpening();
        // A step that failed because it was cancelled was interrupted.
        if (!interruption_.Cancelled())
            throw;
    }
}

// A failed or interrupted opening keeps nothing: not even the statement
// prepared, whose state the failure may have left anyhow.
void TADOQuery::GiveUpOpening() noexcept {
    active_ = false;
    eof_ = true;
    for (TField* field : fields_)
        field->Clear();
    DropStatement();
}

void TADOQuery::DropStatement() noexcept {
    statement_.reset();
    fieldsBound_ = false;
    bindings_.clear();
    if (holdsConnection_) {
        holdsConnection_ = false;
        connection_.Release();
    }
}

void TADOQuery::Execute(odbc::Connection& connection, const OpeningStepHook& beforeStep) {
    // A driver that reads the whole result of a statement with parameters
    // into memory before the first row (a million punches, hundreds of
    // megabytes), while it steps through one without them row by row, gets
    // the values as timestamp literals, and so a statement of its own for
    // each opening. Every other driver gets them bound, which no server's
    // date settings can read another way (a login whose language reads
    // dates day first would take a literal 2026-12-01 for 12 January), and
    // its statement prepared once runs again with new values.
    const odbc::Capabilities& caps = connection.capabilities();
    if (statement_ && caps.valuesAsLiterals) {
        statement_.reset();
        fieldsBound_ = false;
    }
    if (!statement_)
        statement_ = std::make_unique<odbc::Statement>(
            connection.prepare(caps.valuesAsLiterals ? SqlWithValues() : parsed_.text));
    if (!caps.valuesAsLiterals)
        for (std::size_t i = 0; i < parameterValues_.size(); ++i)
            statement_->bindTimestamp(static_cast<int>(i + 1), *parameterValues_[i]);
    if (beforeStep)
        beforeStep(OpeningStep::Execute);
    {
        const StatementCanceller::Step executing(interruption_, statement_.get());
        try {
            statement_->execute();
        } catch (const odbc::Error&) {
            if (caps.describesPrepared && !interruption_.Cancelled())
                ExplainFailedExecute(connection, caps);
            throw;
        }
    }
    active_ = true;
    // Described once for a statement: the driver may ask the server for it.
    if (!fieldsBound_) {
        BindFields(*statement_, caps);
        fieldsBound_ = true;
    }
    if (beforeStep)
        beforeStep(OpeningStep::FetchFirstRow);
    {
        // A driver that does not survive a cancel under a fetch reads the
        // row whole; the stop is seen after it.
        const StatementCanceller::Step fetching(
            interruption_, caps.fetchWhileCancelSafe ? statement_.get() : nullptr);
        eof_ = false;
        if (FetchRow()) {
            if (beforeStep)
                beforeStep(OpeningStep::ReadFirstRow);
            LoadRow();
        }
    }
    interruption_.ThrowIfRequested();
}

// A server may refuse the query for the very column that does not fit a
// field (one that compares no text dataval with the day's timestamp):
// the query is described without its values, and a column that does not
// fit is the failure to report. Anything else leaves the server's message.
void TADOQuery::ExplainFailedExecute(odbc::Connection& connection, const odbc::Capabilities& caps) {
    std::unique_ptr<odbc::Statement> unbound;
    try {
        unbound = std::make_unique<odbc::Statement>(connection.prepare(parsed_.text));
        unbound->columnCount();
    } catch (const odbc::Error&) {
        return;
    }
    BindFields(*unbound, caps);
}

void TADOQuery::Interrupt() noexcept {
    interruption_.Request();
}

// The text with each value as an ODBC timestamp literal.
std::string TADOQuery::SqlWithValues() const {
    std::string sql;
    std::size_t from = 0;
    for (std::size_t i = 0; i < parsed_.markers.size(); ++i) {
        sql.append(parsed_.text, from, parsed_.markers[i] - from);
        sql += odbc::TimestampLiteral(*parameterValues_[i]);
        from = parsed_.markers[i] + 1;
    }
    sql.append(parsed_.text, from);
    return sql;
}

void TADOQuery::BindFields(odbc::Statement& statement, const odbc::Capabilities& caps) {
    const int count = statement.columnCount();
    std::vector<odbc::ColumnInfo> columns;
    columns.reserve(static_cast<std::size_t>(count));
    for (int c = 1; c <= count; ++c)
        columns.push_back(statement.describeColumn(c));

    bindings_.clear();
    for (TField* field : fields_) {
        auto it = std::find_if(columns.begin(), columns.end(), [&](const odbc::ColumnInfo& col) {
            return SameIgnoringCase(col.name, field->FieldName());
        });
        if (it == columns.end())
            Fail("Field '" + field->FieldName() + "' not found");
        if (!ColumnFits(field->DataType(), *it, caps))
            Fail("Type mismatch for field '" + field->FieldName() + "', expecting: " +
                 FieldTypeName(field->DataType()) + " actual: " + ColumnTypeName(*it));
        bindings_.push_back({field, static_cast<int>(it - columns.begin()) + 1});
    }
    // Drivers hand out a row's values in column order only.
    std::sort(bindings_.begin(), bindings_.end(),
              [](const Binding& a, const Binding& b) { return a.column < b.column; });
}

bool TADOQuery::FetchRow() {
    if (statement_->fetch())
        return true;
    eof_ = true;
    for (TField* field : fields_)
        field->Clear();
    return false;
}

void TADOQuery::LoadRow() {
    for (const Binding& binding : bindings_)
        binding.field->Load(*statement_, binding.column);
}

void TADOQuery::Next() {
    if (!Active() || eof_)
        return;
    // As Prefixed, without a std::function made for every row.
    try {
        if (FetchRow())
            LoadRow();
    } catch (const odbc::Error& e) {
        throw Named(name_, e);
    }
}

void TADOQuery::Prefixed(const std::function<void()>& step) const {
    try {
        step();
    } catch (const odbc::Error& e) {
        throw Named(name_, e);
    }
}

void TADOQuery::Close() noexcept {
    if (active_) {
        active_ = false;
        eof_ = true;
        for (TField* field : fields_)
            field->Clear();
        // A result that cannot be closed: its connection was lost.
        if (Prepared && !statement_->closeResult()) {
            connection_.MarkLost();
            DropStatement();
        }
    }
    if (!Prepared)
        DropStatement();
}

void TADOQuery::Unprepare() noexcept {
    Close();
    DropStatement();
}

} // namespace tivano
