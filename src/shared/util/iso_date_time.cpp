/*
 * Parses the backend's ISO 8601 timestamps with one anchored regular expression. Each captured
 * field is then checked through QDate, QTime and the offset bounds before the result is built.
 */
#include "shared/util/iso_date_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tarvo {

std::optional<QDateTime> parseIsoDateTime(QStringView text)
{
    // Groups: 1 year, 2 month, 3 day, 4–6 hour, minute and second, 7 fraction, 8 the whole zone, 9
    // offset sign, 10–11 offset hours and minutes; for "Z", group 8 matches and group 9 stays
    // empty.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                      // date
        R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    // Rejecting long input bounds the matching work, since the fraction group accepts any number
    // of digits.
    if (text.size() > 64) {
        return std::nullopt;
    }
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const auto number = [&](int group, int fallback) {
        // Groups 2 and 3 always capture when the pattern matches, so the fallback only serves the
        // optional time and offset groups.
        return m.capturedView(group).isEmpty() ? fallback : m.capturedView(group).toInt();
    };
    const int year = m.capturedView(1).toInt();
    const QDate date(year, number(2, 0), number(3, 0));
    if (!date.isValid()) {
        return std::nullopt;
    }
    const int hour = number(4, 0);
    const int minute = number(5, 0);
    const int second = number(6, 0);
    int millis = 0;
    if (m.hasCaptured(7)) {
        // Only milliseconds are kept; further digits are dropped, not rounded.
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        millis = fraction.toInt();
    }
    const QTime time(hour, minute, second, millis);
    if (!time.isValid()) {
        return std::nullopt;
    }
    if (!m.hasCaptured(8)) {
        return QDateTime(date, time, Qt::LocalTime);
    }
    int offsetSeconds = 0;
    if (m.hasCaptured(9)) {
        const int offsetHours = number(10, 0);
        const int offsetMinutes = number(11, 0);
        if (offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // Example: "+05:30" gives (5*60+30)*60 = 19800 seconds, and "-05:30" gives -19800; "Z"
        // keeps 0, that is UTC.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
        if (m.capturedView(9) == u"-") {
            offsetSeconds = -offsetSeconds;
        }
    }
    // The instant is converted to local time, so zoned and unzoned inputs both return local times.
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toLocalTime();
}

} // namespace tarvo
