#pragma once
// A query's ":name" parameters, turned into ODBC's "?" markers outside
// quoted text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tivano {

struct ParsedSql {
    std::string text;
    std::vector<std::string> parameters;
    // Where each parameter's "?" stands in `text`.
    std::vector<std::size_t> markers;
};
ParsedSql ParseParameters(std::string_view sql);

} // namespace tivano
