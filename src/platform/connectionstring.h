#pragma once
// What the ODBC layer and the connection file's reader share about
// connection strings: how a value is written so that it stays one value,
// and how the passwords they hold are kept out of every message.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tivano::odbc {

// `value` as it may stand after "key=" and stay one value: as it is when it
// can, braced when it holds ";", starts with "{" or has blanks at either end.
// Nothing when it would need braces and holds "}" too: unixODBC reads "}}"
// inside braces as "}", FreeTDS reads it as "}}" and ends the value at the
// first "};", so no form of it reads alike in both.
std::optional<std::string> QuoteValue(std::string_view value);

// Texts to keep out of messages.
using Secrets = std::vector<std::string>;

// The passwords of a connection string (keys PWD and Password) as either
// kind of reader takes them, longest first so that no part of one is left
// behind.
Secrets PasswordsOf(std::string_view connectionString);

// `message` with every one of `secrets` replaced by "***".
std::string HideSecrets(std::string message, const Secrets& secrets);

// `message` with every password of `connectionString` replaced by "***".
std::string HidePasswords(std::string message, std::string_view connectionString);

} // namespace tivano::odbc
