// The connection file on arbitrary bytes, as 8-bit text and as the UTF-16
// Windows writes. The only failure it may report is EConnectionFileError;
// the same text reads alike in both encodings; a SQL Server connection
// string it builds holds each key once, from a fixed set, and reads alike
// to unixODBC and to FreeTDS, so no value can smuggle in another key.

#include "fuzzcheck.h"
#include "platform/attributes.h"
#include "platform/codepage.h"
#include "platform/udl.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace tivano;

const std::string kFileName = "Tivano.UDL";

// The connection string, or the error's message after "error: ".
std::string Outcome(std::string_view bytes) {
    try {
        return ConnectionStringFromBytes(bytes, kFileName);
    } catch (const EConnectionFileError& error) {
        return std::string("error: ") + error.what();
    }
}

std::string AsUtf16File(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The text of a file that starts with a UTF-16LE byte order mark.
std::string Utf16Text(std::string_view bytes) {
    if (!bytes.starts_with("\xFF\xFE"))
        return {};
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    return Utf16ToUtf8(units);
}

bool SameAttributes(const std::vector<odbc::Attribute>& a, const std::vector<odbc::Attribute>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const odbc::Attribute& x, const odbc::Attribute& y) {
                          return x.key == y.key && x.value == y.value;
                      });
}

void CheckSqlServerString(const std::string& connection) {
    const auto odbc = odbc::ParseAttributes(connection, odbc::Quoting::OdbcBraces);
    const auto freetds = odbc::ParseAttributes(connection, odbc::Quoting::FreeTdsBraces);
    fuzz::Require(SameAttributes(odbc, freetds), "unixODBC and FreeTDS read the same attributes",
                  connection);
    const std::set<std::string> allowed = {"Driver", "Server", "Port", "Database", "UID", "PWD"};
    std::set<std::string> seen;
    for (const odbc::Attribute& attribute : odbc) {
        fuzz::Require(allowed.count(attribute.key) == 1, "only the keys the reader writes",
                      connection);
        fuzz::Require(seen.insert(attribute.key).second, "each key once", connection);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string plain = Outcome(bytes);
    // A connection string in the file itself is passed on as it is.
    const bool passedOn = bytes.find(plain) != std::string_view::npos ||
                          Cp1252ToUtf8(bytes).find(plain) != std::string::npos ||
                          Utf16Text(bytes).find(plain) != std::string::npos;
    if (plain.starts_with("Driver=FreeTDS;") && !passedOn)
        CheckSqlServerString(plain);

    // The same text as Windows writes it: a byte order mark and UTF-16LE.
    if (IsValidUtf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF")) {
        const std::string wide = Outcome(AsUtf16File(bytes));
        fuzz::Require(wide == plain, "UTF-16 and UTF-8 files read alike", wide + " / " + plain);
    }
    return 0;
}
