/*
 * Copies a query while replacing each ":name" outside quotes by "?", noting the names and
 * positions in the same order.
 */
#include "export/sqlparameters.h"

#include <cctype>

namespace tivano {

namespace {

bool IsIdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

// "a = :d1 AND b" gives the text "a = ? AND b", the parameter "d1" and the marker 4. A name used
// twice is listed twice, one entry for each "?".
ParsedSql ParseParameters(std::string_view sql) {
    ParsedSql parsed;
    parsed.text.reserve(sql.size());
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote) {
            // A doubled quote inside a text closes it and opens it again at once, so what follows
            // is still quoted.
            if (c == quote)
                quote = 0;
            parsed.text += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            parsed.text += c;
        } else if (c == ':' && i + 1 < sql.size() && IsIdentifierChar(sql[i + 1]) &&
                   (i == 0 || sql[i - 1] != ':')) {
            std::size_t end = i + 1;
            while (end < sql.size() && IsIdentifierChar(sql[end]))
                ++end;
            parsed.parameters.emplace_back(sql.substr(i + 1, end - i - 1));
            parsed.markers.push_back(parsed.text.size());
            parsed.text += '?';
            i = end - 1;
        } else {
            parsed.text += c;
        }
    }
    return parsed;
}

} // namespace tivano
