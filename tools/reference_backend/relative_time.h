#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo::backend {

// Kick-off times in the content files are written relative to the server's clock, so the
// demo always has live, upcoming and finished matches: a sign and one or more amounts with
// units, for example "+90m", "-20m", "+1d2h", "-45s". Units: d, h, m, s.
class RelativeTime {
public:
    // The offset in seconds, or none when the text is not of that form.
    static std::optional<qint64> parseOffset(const QString &text);
    // `now` plus the offset, written as ISO 8601 UTC with milliseconds ("...T12:30:00.000Z"),
    // in whole minutes, or in whole seconds when the text has seconds; none when the text
    // is not relative.
    static std::optional<QString> resolve(const QString &text, const QDateTime &now);
};

} // namespace tarvo::backend
