#pragma once
// key=value;... lists: ODBC connection strings and OLE DB init strings, which
// differ only in how a value is quoted.

#include <string>
#include <string_view>
#include <vector>

namespace tivano::odbc {

// One key=value pair: the key trimmed, the value trimmed or, when quoted,
// without its quotes.
struct Attribute {
    std::string key;
    std::string value;
};

enum class Quoting {
    OdbcBraces,    // {value}, "}}" inside standing for "}" (ODBC and unixODBC)
    FreeTdsBraces, // {value} up to the first "}" before ";" or the end
    OleDbQuotes,   // "value" or 'value', the quote doubled inside standing for itself
};

std::vector<Attribute> ParseAttributes(std::string_view text, Quoting quoting);

// An ODBC connection string, braces read as the driver manager reads them.
inline std::vector<Attribute> ParseConnectionString(std::string_view text) {
    return ParseAttributes(text, Quoting::OdbcBraces);
}

} // namespace tivano::odbc
