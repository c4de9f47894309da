#pragma once
// key=value;... lists: ODBC connection strings and OLE DB init strings, which
// differ only in how a value is quoted.

#include <string.h>

#include <string>
#include <string_view>
#include <vector>

namespace tivano::odbc {

// One key=value pair: the key trimmed, the value trimmed or, when quoted,
// without its quotes. The value may be a password: it is wiped when the
// pair goes.
struct Attribute {
    Attribute() = default;
    Attribute(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
    Attribute(const Attribute&) = default;
    Attribute(Attribute&&) noexcept = default;
    Attribute& operator=(const Attribute&) = default;
    Attribute& operator=(Attribute&&) noexcept = default;
    ~Attribute() { explicit_bzero(value.data(), value.size()); }

    std::string key;
    std::string value;
};

enum class Quoting {
    OdbcBraces,    // {value}, "}}" inside standing for "}" (ODBC and unixODBC)
    FreeTdsBraces, // {value} up to the first "}" before ";" or the end
    OleDbQuotes,   // "value" or 'value', the quote doubled inside standing for itself
};

// Made without reallocation, so that no value is left behind in memory
// given back.
std::vector<Attribute> ParseAttributes(std::string_view text, Quoting quoting);

// An ODBC connection string, braces read as the driver manager reads them.
inline std::vector<Attribute> ParseConnectionString(std::string_view text) {
    return ParseAttributes(text, Quoting::OdbcBraces);
}

} // namespace tivano::odbc
