#include "reference_backend/relative_time.h"

#include <QRegularExpression>

namespace tarvo::backend {

std::optional<qint64> RelativeTime::parseOffset(const QString &text) {
    static const QRegularExpression whole(QStringLiteral("^\\s*([+-])((?:\\d{1,6}[dhms])+)\\s*$"));
    static const QRegularExpression part(QStringLiteral("(\\d{1,6})([dhms])"));
    const QRegularExpressionMatch match = whole.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    qint64 seconds = 0;
    auto parts = part.globalMatch(match.captured(2));
    while (parts.hasNext()) {
        const QRegularExpressionMatch p = parts.next();
        const qint64 amount = p.captured(1).toLongLong();
        switch (p.captured(2).at(0).toLatin1()) {
        case 'd':
            seconds += amount * 86400;
            break;
        case 'h':
            seconds += amount * 3600;
            break;
        case 'm':
            seconds += amount * 60;
            break;
        default:
            seconds += amount;
            break;
        }
    }
    return match.captured(1) == QStringLiteral("-") ? -seconds : seconds;
}

std::optional<QString> RelativeTime::resolve(const QString &text, const QDateTime &now) {
    const std::optional<qint64> offset = parseOffset(text);
    if (!offset) {
        return std::nullopt;
    }
    // Whole minutes read better on the cards and keep a list stable within a minute. A
    // text that names seconds ("+45s") asks for a kick-off closer than that, so it keeps
    // its seconds: rounded down to the minute it could already be past.
    QDateTime at = now.toUTC().addSecs(*offset);
    const QTime time = at.time();
    const bool seconds = text.contains(QLatin1Char('s'));
    at.setTime(QTime(time.hour(), time.minute(), seconds ? time.second() : 0));
    return at.toString(Qt::ISODateWithMs);
}

} // namespace tarvo::backend
