/*
 * Turns a four-part file version into a caption with its first two numbers. Parsing stops at the
 * first bad part, and the caption then falls back to 65535 for every number.
 */
#include "ui/version.h"

#include "programinfo.h"

#include <QStringList>

#include <array>
#include <optional>

namespace tivano::ui {

namespace {

constexpr int kParts = 4;
constexpr unsigned kMaxPart = 65535;

// A part of a version: decimal digits only, no sign or blanks.
std::optional<unsigned> ParsePart(const QString& text) {
    // Five digits give at most 99999, so the sum below cannot overflow; "65536" passes here and is
    // refused by the range check.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c.unicode() - u'0');
    }
    if (value > kMaxPart)
        return std::nullopt;
    return value;
}

std::optional<std::array<unsigned, kParts>> ParseVersion(const QString& text) {
    // Empty parts are kept: "1..2.3" counts four, and ParsePart then refuses the empty one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != kParts)
        return std::nullopt;
    std::array<unsigned, kParts> numbers{};
    for (int i = 0; i < kParts; ++i) {
        const auto number = ParsePart(parts[i]);
        if (!number)
            return std::nullopt;
        numbers[static_cast<size_t>(i)] = *number;
    }
    return numbers;
}

} // namespace

QString ProgramFileVersion() {
    return QString::fromUtf8(kFileVersion);
}

QString FileVersionCaption(const QString& fileVersion) {
    const auto numbers =
        ParseVersion(fileVersion)
            .value_or(std::array<unsigned, kParts>{kMaxPart, kMaxPart, kMaxPart, kMaxPart});
    return QStringLiteral("Versão %1.%2").arg(numbers[0]).arg(numbers[1]);
}

} // namespace tivano::ui
