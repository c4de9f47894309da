/*
 * Names the data layer's field types and ODBC column types, and decides which columns may feed
 * which field. The three functions share no state: each maps its arguments to an answer through a
 * switch. ColumnFits works on the ODBC type codes themselves, not on the names, so a change to a
 * name leaves the matching as it is.
 */
#include "export/fieldtypes.h"

#include "platform/odbc.h"

namespace tivano {

const char* FieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::Integer:
        return "Integer";
    case FieldType::DateTime:
        return "DateTime";
    case FieldType::String:
        return "String";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can point out an enumerator added without a name.
    return "Unknown";
}

// Finer than the three field types: an Integer field accepts columns named "Integer", "SmallInt"
// and "Word". Several codes may share a name, as Numeric and Decimal do with "BCD", so the name
// does not lead back to the code.
std::string ColumnTypeName(const odbc::ColumnInfo& column) {
    namespace t = odbc::sqltype;
    switch (column.dataType) {
    case t::Integer:
        return "Integer";
    case t::SmallInt:
        return "SmallInt";
    case t::TinyInt:
        return "Word";
    case t::BigInt:
        return "LargeInt";
    case t::Bit:
        return "Boolean";
    case t::Numeric:
    case t::Decimal:
        return "BCD";
    case t::Float:
    case t::Double:
        return "Float";
    case t::Real:
        return "Single";
    case t::Char:
        return "FixedChar";
    case t::Varchar:
        return "String";
    case t::WChar:
        return "FixedWideChar";
    case t::WVarchar:
        return "WideString";
    case t::LongVarchar:
        return "Memo";
    case t::WLongVarchar:
        return "WideMemo";
    case t::TypeDate:
    case t::DateTime:
        return "Date";
    case t::TypeTime:
    case t::Time:
    case t::SsTime2:
        return "Time";
    case t::TypeTimestamp:
    case t::Timestamp:
    case t::SsTimestampOffset:
        return "DateTime";
    case t::Binary:
        return "Bytes";
    case t::VarBinary:
        return "VarBytes";
    case t::LongVarBinary:
        return "Blob";
    case t::Guid:
        return "Guid";
    default:
        return "Unknown";
    }
}

bool ColumnFits(FieldType type, const odbc::ColumnInfo& column, const odbc::Capabilities& caps) {
    namespace t = odbc::sqltype;
    const int c = column.dataType;
    const bool boundedText = c == t::Char || c == t::Varchar || c == t::WVarchar;
    // Long text counts only when the connection's capabilities say so: with
    // unboundedTextIsOrdinary false, a LongVarchar column feeds no field at all.
    const bool ordinaryText = boundedText || (caps.unboundedTextIsOrdinary &&
                                              (c == t::LongVarchar || c == t::WLongVarchar));
    switch (type) {
    case FieldType::Integer:
        // Wider or fractional numbers are refused, not narrowed: BigInt, Numeric and Double give
        // false here.
        return c == t::Integer || c == t::SmallInt || c == t::TinyInt;
    case FieldType::DateTime:
        // Text only where the database has no date type (there a date-time
        // computed by an expression, MIN(dataval), comes as text, which the
        // driver converts); elsewhere a text column is a mistake that would
        // fail later, or not at all.
        return c == t::TypeDate || c == t::TypeTime || c == t::TypeTimestamp || c == t::DateTime ||
               c == t::Time || c == t::Timestamp || c == t::SsTime2 || c == t::SsTimestampOffset ||
               (ordinaryText && !caps.hasDateType);
    case FieldType::String:
        return ordinaryText;
    }
    return false;
}

} // namespace tivano
