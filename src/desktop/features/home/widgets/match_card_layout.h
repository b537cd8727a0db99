#pragma once

#include "shared/models/match_model.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo {

enum class MatchCardLayoutType { team, poster, singleTitle };

// How a match card lays out its body and what it calls the match, plus the card's labels.
// Times are local; `now` is the clock the card is drawn at.
class MatchCardLayout {
public:
    // team when both team names have text, else poster when there is a poster, else
    // singleTitle.
    static MatchCardLayoutType resolve(const MatchModel &match);
    static QString layoutName(MatchCardLayoutType type);
    // The first of home team, away team and league name with text, trimmed; else "Match".
    static QString title(const MatchModel &match);

    // live_now, else never for highlights, else kick-off has passed.
    static bool isLive(const MatchModel &match, const QDateTime &now);
    // The kick-off in local time, when `time` reads as an ISO 8601 date-time.
    static std::optional<QDateTime> kickoff(const MatchModel &match);
    // "5 Mar · 9:05 PM", or "" without a kick-off time.
    static QString timeLabel(const MatchModel &match);
    // "5 Mar 2025", or "" without a kick-off time.
    static QString dateLabel(const MatchModel &match);
    // "Jan" to "Dec" for months 1 to 12, whatever the system's language.
    static QString monthAbbreviation(int month);
    // "" for none; "http…" as is; else assets_url + "/" + the trimmed path.
    static QString imageUrl(const std::optional<QString> &path, const std::optional<QString> &assetsUrl);
};

} // namespace tarvo
