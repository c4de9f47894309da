#pragma once
// The data layer's field types: their names, the names of the types an ODBC
// column would get, and which columns can feed which field.

#include <string>

namespace tivano {

namespace odbc {
struct Capabilities;
struct ColumnInfo;
} // namespace odbc

enum class FieldType { Integer, DateTime, String };

// The data layer's name of a field type ("Integer", "DateTime", "String").
const char* FieldTypeName(FieldType type);
// The data layer's name of the field type an ODBC column would get
// ("LargeInt" for SQL_BIGINT, "WideString", "Memo", ...).
std::string ColumnTypeName(const odbc::ColumnInfo& column);
// Whether a column can feed a field of the given type on a connection with
// these capabilities.
bool ColumnFits(FieldType type, const odbc::ColumnInfo& column, const odbc::Capabilities& caps);

} // namespace tivano
