#pragma once
// The data layer of the data module: a connection described by a connection
// file, read-only queries with named parameters, and typed field objects
// bound to the result's columns by name.

#include "export/fieldtypes.h"
#include "export/sqlparameters.h"
#include "export/statementcanceller.h"
#include "platform/datetime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tivano {

namespace odbc {
class Connection;
class Statement;
struct Capabilities;
} // namespace odbc

class TField {
public:
    TField(std::string fieldName, FieldType type);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return fieldName_; }
    FieldType DataType() const { return type_; }

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    // Decimal for integers, the date and time for date-times, the text as
    // stored; empty for NULL.
    std::string AsString() const;
    // A text field's text as stored; empty for NULL and for other types.
    std::string_view Text() const;
    // An integer field's value; nothing for NULL and for other types.
    std::optional<std::int64_t> AsInteger() const;
    // 0 for NULL.
    TDateTime AsDateTime() const;

    // Takes the current row's value from the statement's column.
    void Load(odbc::Statement& statement, int column);
    void Clear() { value_ = std::monostate{}; }

private:
    std::string fieldName_;
    FieldType type_;
    std::variant<std::monostate, std::int64_t, TDateTime, std::string> value_;
};

// One connection description, opened when a query opens and, unless
// KeepConnection is set, closed again when no query on it is open or
// prepared: every query opening then connects anew, and no connection
// outlives the queries.
class TADOConnection {
public:
    // `connectionFile` is read at every opening.
    explicit TADOConnection(std::string connectionFile);
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    const std::string& ConnectionFile() const { return connectionFile_; }

    // "Cannot connect to the database of ./Tivano.UDL (server h, port p,
    // database d): " followed by `reason`: what the connection file names,
    // so that the operator knows which database did not answer.
    std::string CannotConnect(const std::string& reason) const;

    // Kept open when no query uses it, for the next to find.
    bool KeepConnection = false;
    bool Connected() const { return connection_ != nullptr; }
    // Closes a connection that no query uses.
    void Close() noexcept;

    // For the queries: the open connection, made if none is (or anew, when
    // the one kept was lost); and the release that closes it once the last
    // query lets go, unless it is kept.
    odbc::Connection& Acquire();
    void Release() noexcept;
    // The open connection, for a query that holds it.
    odbc::Connection& Current() { return *connection_; }
    // Whether the open connection is known lost: a query's result that could
    // not be closed, or what the driver tells without asking the server.
    bool Lost() const;
    void MarkLost() noexcept { lost_ = true; }

private:
    std::string CannotConnectTo(const std::string& where, const std::string& reason) const;

    std::string connectionFile_;
    std::unique_ptr<odbc::Connection> connection_;
    int users_ = 0;
    bool lost_ = false;
};

// The steps of opening a query, in their order: the connect, the query's
// execution, the first row's fetch, and the read of its values.
enum class OpeningStep { Connect, Execute, FetchFirstRow, ReadFirstRow };
// Called on the opening thread as each step begins.
using OpeningStepHook = std::function<void(OpeningStep)>;

// A read-only, forward-only query whose persistent fields must all be found
// in its result, each of a fitting type.
class TADOQuery {
public:
    TADOQuery(std::string name, TADOConnection& connection, std::string_view sql,
              std::vector<TField*> fields);
    ~TADOQuery();
    TADOQuery(const TADOQuery&) = delete;
    TADOQuery& operator=(const TADOQuery&) = delete;

    // Sets a parameter to a date-time value (sent as a timestamp).
    void SetParameter(const std::string& name, TDateTime value);

    // Kept prepared on its connection between openings: opened again, it
    // runs with the new values, its result's columns known already. It keeps
    // its connection meanwhile, until Unprepare().
    bool Prepared = false;
    void Unprepare() noexcept;

    // Connects, runs the query and reads the first row. Errors are thrown
    // with the query's name in front ("q_marcacoes: ..."). Interrupted, it
    // returns with the query closed.
    void Open(const OpeningStepHook& beforeStep = {});
    // From another thread while Open() runs, any number of times: asks it to
    // stop. Open() begins no further step; the query running on the server
    // is cancelled, and so is the first row's fetch where the connection
    // allows it (elsewhere the row is read whole first). A request before
    // Open() began, or after it returned, is not kept: the caller asks again
    // while it runs.
    void Interrupt() noexcept;
    void Close() noexcept;
    bool Active() const { return active_; }
    bool Eof() const { return eof_; }
    void Next();

private:
    struct Binding {
        TField* field;
        int column;
    };
    std::string SqlWithValues() const;
    void Execute(odbc::Connection& connection, const OpeningStepHook& beforeStep);
    void GiveUpOpening() noexcept;
    // Lets go of the statement, and of the connection with it.
    void DropStatement() noexcept;
    // Throws the type mismatch that explains a failed execute, if any.
    void ExplainFailedExecute(odbc::Connection& connection, const odbc::Capabilities& caps);
    // The fields to the statement's columns, by name; throws when one is
    // missing or of a type that does not fit.
    void BindFields(odbc::Statement& statement, const odbc::Capabilities& caps);
    // Moves to the next row; false, and the fields cleared, at the end.
    bool FetchRow();
    // The current row's values into the fields.
    void LoadRow();
    [[noreturn]] void Fail(const std::string& message) const;
    // Runs a step of the driver's, its errors thrown with the query's name
    // in front.
    void Prefixed(const std::function<void()>& step) const;

    std::string name_;
    TADOConnection& connection_;
    ParsedSql parsed_;
    std::vector<TField*> fields_;
    std::vector<std::optional<TDateTime>> parameterValues_;
    // The fields' columns in the statement's result, found once for it.
    std::vector<Binding> bindings_;
    // Holds its connection while it is there: run (active), or prepared.
    std::unique_ptr<odbc::Statement> statement_;
    bool fieldsBound_ = false;
    bool holdsConnection_ = false;
    bool active_ = false;
    bool eof_ = true;
    StatementCanceller interruption_;
};

} // namespace tivano
