/*
 * Works out a match card's layout kind, title, live state, labels and image addresses from a
 * MatchModel, through static functions that share no state. The text fields go through hasText, so
 * whitespace-only names count as absent. kickoff parses the model's time string on each call, and
 * isLive, timeLabel and dateLabel all build on it.
 */
#include "desktop/features/home/widgets/match_card_layout.h"

#include "shared/util/iso_date_time.h"

#include <array>

namespace tarvo {

namespace {

// An empty optional and a whitespace-only string both count as no text.
bool hasText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

// Indexed by month minus one: month 3 reads index 2, "Mar".
const std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

MatchCardLayoutType MatchCardLayout::resolve(const MatchModel &match) {
    if (hasText(match.homeTeam) && hasText(match.awayTeam)) {
        return MatchCardLayoutType::team;
    }
    if (hasText(match.poster)) {
        return MatchCardLayoutType::poster;
    }
    return MatchCardLayoutType::singleTitle;
}

QString MatchCardLayout::layoutName(MatchCardLayoutType type) {
    switch (type) {
    case MatchCardLayoutType::team:
        return QStringLiteral("team");
    case MatchCardLayoutType::poster:
        return QStringLiteral("poster");
    case MatchCardLayoutType::singleTitle:
        return QStringLiteral("singleTitle");
    }
    // Reached only for a value outside the three enumerators; it falls back to the last case.
    return QStringLiteral("singleTitle");
}

QString MatchCardLayout::title(const MatchModel &match) {
    for (const std::optional<QString> *text : {&match.homeTeam, &match.awayTeam, &match.leagueName}) {
        if (hasText(*text)) {
            return (*text)->trimmed();
        }
    }
    return QStringLiteral("Match");
}

std::optional<QDateTime> MatchCardLayout::kickoff(const MatchModel &match) {
    return parseIsoDateTime(match.time.value_or(QString()));
}

bool MatchCardLayout::isLive(const MatchModel &match, const QDateTime &now) {
    // An explicit live flag wins over the highlight flag and the clock.
    if (match.liveNow == true) {
        return true;
    }
    if (match.isHighlight == true) {
        return false;
    }
    const std::optional<QDateTime> start = kickoff(match);
    // A time that does not parse means not live. The comparison is strict, so at exactly kick-off
    // the match is not yet live.
    return start && now > *start;
}

QString MatchCardLayout::timeLabel(const MatchModel &match) {
    const std::optional<QDateTime> start = kickoff(match);
    if (!start) {
        return {};
    }
    const QDateTime local = start->toLocalTime();
    const int hour = local.time().hour();
    // Examples: hour 0 gives 12 AM, hour 12 stays 12 PM, and hour 21 gives 9 PM.
    const int hour12 = hour == 0 ? 12 : (hour <= 12 ? hour : hour - 12);
    return QStringLiteral("%1 %2 \u00B7 %3:%4 %5")
        .arg(local.date().day())
        .arg(monthAbbreviation(local.date().month()))
        .arg(hour12)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString MatchCardLayout::dateLabel(const MatchModel &match) {
    const std::optional<QDateTime> start = kickoff(match);
    if (!start) {
        return {};
    }
    // Day before month, as in the time label beside it on the card ("5 Mar · 9:05 PM").
    const QDate date = start->toLocalTime().date();
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(monthAbbreviation(date.month())).arg(date.year());
}

QString MatchCardLayout::monthAbbreviation(int month) {
    // at() throws std::out_of_range for a month outside 1 to 12.
    return QString::fromLatin1(kMonths.at(std::size_t(month - 1)));
}

QString MatchCardLayout::imageUrl(const std::optional<QString> &path,
                                  const std::optional<QString> &assetsUrl) {
    const QString text = path.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // Any text starting with http, https included, is kept whole. Otherwise a missing assetsUrl
    // gives "/" plus the path.
    if (text.startsWith(QLatin1String("http"))) {
        return text;
    }
    return assetsUrl.value_or(QString()) + QLatin1Char('/') + text;
}

} // namespace tarvo
