/*
 * Splits a connection string into key and value pairs, in their order in the text and with
 * repeated keys kept. ParseAttributes finds each key and hands a value that opens with a quote to
 * ReadQuoted, which moves the shared position past any semicolons inside the quotes; the search
 * for the next pair resumes from there.
 */
#include "platform/attributes.h"

#include "platform/text.h"

#include <algorithm>

namespace tivano::odbc {

namespace {

bool OpensQuote(char c, Quoting quoting) {
    return quoting == Quoting::OleDbQuotes ? c == '"' || c == '\'' : c == '{';
}

// The quoted value whose opening quote is text[at]; leaves `at` on the closing
// quote (or at the end when there is none).
std::string ReadQuoted(std::string_view text, std::size_t& at, Quoting quoting) {
    // With OleDbQuotes the closing quote is the one that opened, so the other kind is plain text
    // inside.
    const char close = quoting == Quoting::OleDbQuotes ? text[at] : '}';
    std::string value;
    value.reserve(text.size() - at);
    for (++at; at < text.size(); ++at) {
        const bool last = at + 1 >= text.size();
        const char next = last ? ';' : text[at + 1];
        if (text[at] == close) {
            // FreeTdsBraces closes only before a semicolon or the end, and keeps doubled braces:
            // {a}}b} gives a}}b there, but a}b with the doubling rule.
            if (quoting == Quoting::FreeTdsBraces ? next == ';' : last || next != close)
                break;
            if (quoting != Quoting::FreeTdsBraces)
                ++at; // a doubled quote stands for one
        }
        value += text[at];
    }
    return value;
}

} // namespace

std::vector<Attribute> ParseAttributes(std::string_view text, Quoting quoting) {
    std::vector<Attribute> attributes;
    attributes.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')));
    std::size_t i = 0;
    while (i < text.size()) {
        const auto equals = text.find_first_of("=;", i);
        if (equals == std::string_view::npos)
            break;
        if (text[equals] == ';') { // a word without a value
            i = equals + 1;
            continue;
        }
        Attribute attribute{std::string(Trim(text.substr(i, equals - i))), {}};
        std::size_t at = text.find_first_not_of(" \t", equals + 1);
        if (at != std::string_view::npos && OpensQuote(text[at], quoting))
            attribute.value = ReadQuoted(text, at, quoting);
        else if (at != std::string_view::npos)
            attribute.value = Trim(text.substr(at, text.find(';', at) - at));
        // Text between a closing quote and the next semicolon is dropped; an unclosed quote ends
        // the parse.
        const auto end = at == std::string_view::npos ? at : text.find(';', at);
        i = end == std::string_view::npos ? text.size() : end + 1;
        if (!attribute.key.empty())
            attributes.push_back(std::move(attribute));
    }
    return attributes;
}

} // namespace tivano::odbc
