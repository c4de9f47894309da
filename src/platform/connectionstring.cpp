/*
 * Braces a connection string value only where it would otherwise be cut or trimmed, and masks
 * passwords in messages. For masking, the passwords are collected under both brace readings,
 * sorted, then replaced one by one. The replacing relies on the collecting for texts that are not
 * empty and come longest first.
 */
#include "platform/connectionstring.h"

#include "platform/attributes.h"
#include "platform/text.h"

#include <algorithm>

namespace tivano::odbc {

std::optional<std::string> QuoteValue(std::string_view value) {
    const bool needsBraces = value.find(';') != std::string_view::npos || value.starts_with('{') ||
                             Trim(value).size() != value.size();
    if (!needsBraces)
        return std::string(value);
    if (value.find('}') != std::string_view::npos)
        return std::nullopt;
    std::string braced;
    braced.reserve(value.size() + 2);
    braced.append(1, '{').append(value).append(1, '}');
    return braced;
}

Secrets PasswordsOf(std::string_view connectionString) {
    Secrets secrets;
    // PWD={a}}b} gives a}b under the first reading and a}}b under the second; both are kept.
    for (Quoting quoting : {Quoting::OdbcBraces, Quoting::FreeTdsBraces}) {
        for (const Attribute& attribute : ParseAttributes(connectionString, quoting)) {
            const bool password = SameIgnoringCase(attribute.key, "PWD") ||
                                  SameIgnoringCase(attribute.key, "Password");
            if (password && !attribute.value.empty() &&
                std::find(secrets.begin(), secrets.end(), attribute.value) == secrets.end())
                secrets.push_back(attribute.value);
        }
    }
    // If abc were masked before abcd, the message would still show ***d.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

std::string HideSecrets(std::string message, const Secrets& secrets) {
    for (const std::string& secret : secrets) {
        // The search resumes behind the mask; a secret of * would otherwise be found in it
        // forever.
        for (auto at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + 3))
            message.replace(at, secret.size(), "***");
    }
    return message;
}

std::string HidePasswords(std::string message, std::string_view connectionString) {
    return HideSecrets(std::move(message), PasswordsOf(connectionString));
}

} // namespace tivano::odbc
