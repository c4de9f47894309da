#pragma once
// The connection description: an OLE DB data link file (.UDL) as Windows
// writes it, or a plain ODBC connection string, turned into the connection
// string handed to the ODBC driver manager.
//
// Data link files: UTF-16LE with a byte order mark (or 8-bit text), an
// "[oledb]" line, ";" comment lines, then the OLE DB init string.
// - Provider SQLOLEDB, SQLNCLI* or MSOLEDBSQL*: the FreeTDS ODBC driver, with
//   Data Source (host, host\instance or host,port), Initial Catalog, User ID
//   and Password carried over. Windows authentication is refused with a
//   message that says so.
// - Provider MSDASQL: its Extended Properties (or its Data Source as a DSN).
// A file whose text has a Driver= or DSN= key is an ODBC connection string
// already and is passed on as it is.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tivano {

// A missing, unreadable or meaningless connection description. The message
// names the file and never holds a password.
class EConnectionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ConnectionStringFromFile(const std::string& fileName);

// The warning for a connection file that holds a password and that users
// other than its owner may read (its group's or others' read bit set);
// nothing when it holds none, is private, or cannot be read at all. The
// password itself is never in it.
std::optional<std::string> ReadablePasswordWarning(const std::string& fileName);
// The same for the file's bytes; `fileName` only names it in messages.
std::string ConnectionStringFromBytes(std::string_view bytes, const std::string& fileName);

} // namespace tivano
