#include "platform/udl.h"

#include "platform/attributes.h"
#include "platform/codepage.h"
#include "platform/connectionstring.h"
#include "platform/ioerror.h"
#include "platform/regularfile.h"
#include "platform/secret.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace tivano {

namespace {

// Far above any data link file (one connection string of a few hundred
// characters, in UTF-16), and small enough to read whole.
constexpr std::size_t kLargestConnectionFile = 1024 * 1024;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return Lower(text.substr(0, prefix.size())) == prefix;
}

// Windows writes data link files in UTF-16LE with a byte order mark; a file
// made by hand may be UTF-8 or Windows-1252.
std::string DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        std::string text = Utf16ToUtf8(units);
        explicit_bzero(units.data(), units.size() * sizeof(char16_t));
        return text;
    }
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

// The first line that is not blank, "[oledb]" or a ";" comment.
std::string_view ConnectionText(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.front() != ';' && Lower(line) != "[oledb]")
            return line;
    }
    return {};
}

// --- OLE DB init strings ----------------------------------------------------------

using InitString = std::vector<odbc::Attribute>; // keys in lower case

// "key=value;..." where a value may be quoted with " or ', the quote doubled
// inside standing for itself.
InitString ParseInitString(std::string_view text) {
    InitString attributes = odbc::ParseAttributes(text, odbc::Quoting::OleDbQuotes);
    for (odbc::Attribute& attribute : attributes)
        attribute.key = Lower(attribute.key);
    return attributes;
}

// The value of the first `key` (lower case); nothing when absent or empty.
std::optional<std::string> Find(const InitString& attributes, std::string_view key) {
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [&](const odbc::Attribute& a) { return a.key == key; });
    if (it == attributes.end() || it->value.empty())
        return std::nullopt;
    return it->value;
}

// The connection string being written for the file `fileName`.
struct Output {
    const std::string& fileName;
    std::string text;
};

// Adds key=value when there is a value; `name` is what the file calls it.
void Append(Output& out, std::string_view key, const std::optional<std::string>& value,
            std::string_view name) {
    if (!value || value->empty())
        return;
    std::optional<std::string> quoted = odbc::QuoteValue(*value);
    if (!quoted)
        throw EConnectionFileError("The connection file " + out.fileName + " has a " +
                                   std::string(name) +
                                   " that the ODBC driver cannot be given safely: it holds \"}\" "
                                   "together with \";\", a leading \"{\" or blanks at either end");
    out.text.append(key).append(1, '=').append(*quoted).append(1, ';');
    Wipe(*quoted);
}

// The password, its copy wiped once written.
void AppendPassword(Output& out, const InitString& attributes) {
    std::optional<std::string> password = Find(attributes, "password");
    Append(out, "PWD", password, "Password");
    if (password)
        Wipe(*password);
}

struct Server {
    std::string name;
    std::optional<std::string> port;
};

// "host", "host\instance" or "host,port", perhaps after "tcp:". FreeTDS asks
// the SQL Browser for a named instance's port; a port given wins over the
// instance, as with the Windows client.
Server ServerOf(std::string_view dataSource) {
    dataSource = Trim(dataSource);
    if (StartsWith(dataSource, "tcp:"))
        dataSource = Trim(dataSource.substr(4));
    const auto comma = dataSource.find(',');
    std::string_view host = Trim(dataSource.substr(0, comma));
    const auto backslash = host.find('\\');
    const std::string_view machine = Trim(host.substr(0, backslash));
    const std::string local = Lower(machine);
    Server server{local == "(local)" || local == "." || local == "localhost"
                      ? std::string("127.0.0.1")
                      : std::string(machine),
                  std::nullopt};
    if (comma != std::string_view::npos)
        server.port = std::string(Trim(dataSource.substr(comma + 1)));
    else if (backslash != std::string_view::npos)
        server.name += std::string(host.substr(backslash));
    else
        server.port = "1433";
    return server;
}

bool UsesWindowsAuthentication(const InitString& attributes) {
    const std::string integrated = Lower(Find(attributes, "integrated security").value_or(""));
    const std::string trusted = Lower(Find(attributes, "trusted_connection").value_or(""));
    return integrated == "sspi" || integrated == "true" || integrated == "yes" ||
           trusted == "yes" || trusted == "true";
}

std::string SqlServerConnection(const InitString& attributes, const std::string& fileName,
                                std::size_t length) {
    if (UsesWindowsAuthentication(attributes))
        throw EConnectionFileError(
            "The connection file " + fileName +
            " asks for Windows authentication (Integrated Security), which is not supported "
            "here; the file must carry a User ID and Password");
    Output out{fileName, "Driver=FreeTDS;"};
    out.text.reserve(length + 64); // the password is not copied as the text grows
    if (const auto dataSource = Find(attributes, "data source")) {
        const Server server = ServerOf(*dataSource);
        Append(out, "Server", server.name, "Data Source");
        Append(out, "Port", server.port, "Data Source");
    }
    Append(out, "Database", Find(attributes, "initial catalog"), "Initial Catalog");
    Append(out, "UID", Find(attributes, "user id"), "User ID");
    AppendPassword(out, attributes);
    // A link that asks for encryption must not connect in the clear.
    const std::string encrypt = Lower(Find(attributes, "use encryption for data").value_or(""));
    if (encrypt == "true" || encrypt == "yes")
        out.text += "Encryption=require;";
    return out.text;
}

[[noreturn]] void ThrowMeaningless(const std::string& fileName) {
    throw EConnectionFileError("The connection file " + fileName +
                               " does not describe a database connection");
}

// OLE DB over ODBC: the ODBC connection string is in Extended Properties.
std::string OdbcProviderConnection(const InitString& attributes, const std::string& fileName,
                                   std::size_t length) {
    if (const auto extended = Find(attributes, "extended properties"))
        return *extended;
    const auto dataSource = Find(attributes, "data source");
    if (!dataSource)
        ThrowMeaningless(fileName);
    Output out{fileName, {}};
    out.text.reserve(length + 64);
    Append(out, "DSN", dataSource, "Data Source");
    Append(out, "UID", Find(attributes, "user id"), "User ID");
    AppendPassword(out, attributes);
    return out.text;
}

std::string ProviderConnection(const InitString& attributes, const std::string& provider,
                               const std::string& fileName, std::size_t length) {
    // The version suffix (".1") does not matter.
    const std::string name = Lower(Trim(provider.substr(0, provider.find('.'))));
    if (name == "sqloledb" || name.starts_with("sqlncli") || name.starts_with("msoledbsql"))
        return SqlServerConnection(attributes, fileName, length);
    if (name == "msdasql")
        return OdbcProviderConnection(attributes, fileName, length);
    throw EConnectionFileError("The connection file " + fileName + " names the OLE DB provider " +
                               provider + ", which is not supported");
}

bool IsOdbcConnectionString(std::string_view text) {
    const auto attributes = odbc::ParseConnectionString(text);
    return std::any_of(attributes.begin(), attributes.end(), [](const odbc::Attribute& a) {
        const std::string key = Lower(a.key);
        return key == "driver" || key == "dsn" || key == "filedsn";
    });
}

} // namespace

std::string ConnectionStringFromFile(const std::string& fileName) {
    std::optional<std::string> bytes;
    try {
        bytes = ReadRegularFile(fileName, kLargestConnectionFile);
    } catch (const EInOutError& e) {
        throw EConnectionFileError("Cannot read the connection file " + e.Detail());
    }
    if (!bytes)
        throw EConnectionFileError("Cannot read the connection file " + fileName + ": " +
                                   ErrnoText(ENOENT));
    const WipeOnExit wipeBytes(*bytes);
    return ConnectionStringFromBytes(*bytes, fileName);
}

std::string ConnectionStringFromBytes(std::string_view bytes, const std::string& fileName) {
    std::string text = DecodeText(bytes);
    const WipeOnExit wipeText(text);
    const std::string_view connection = ConnectionText(text);
    // A NUL byte belongs to no connection: it would end the text early for
    // the driver and hide what follows.
    if (connection.find('\0') != std::string_view::npos)
        ThrowMeaningless(fileName);
    const InitString attributes = ParseInitString(connection);
    if (const auto provider = Find(attributes, "provider"))
        return ProviderConnection(attributes, *provider, fileName, connection.size());
    if (IsOdbcConnectionString(connection))
        return std::string(connection);
    ThrowMeaningless(fileName);
}

std::optional<std::string> ReadablePasswordWarning(const std::string& fileName) {
    struct stat info {};
    if (::stat(fileName.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return std::nullopt;
    std::string connection;
    try {
        connection = ConnectionStringFromFile(fileName);
    } catch (const EConnectionFileError&) {
        return std::nullopt; // the run says what is wrong with it
    }
    const auto attributes = odbc::ParseConnectionString(connection);
    const bool holdsPassword =
        std::any_of(attributes.begin(), attributes.end(), [](const odbc::Attribute& a) {
            const std::string key = Lower(a.key);
            return (key == "pwd" || key == "password") && !a.value.empty();
        });
    if (!holdsPassword)
        return std::nullopt;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "Warning: " + fileName + " holds the database password and users other than its " +
           "owner may read it (permissions " + mode + "); make it private: chmod 600 " + fileName;
}

} // namespace tivano
