/*
 * Declares the match record. Every field is optional so that a reply can omit any key. The struct
 * only carries data between fromJson and toJson.
 */
#pragma once

#include "shared/models/league_model.h"
#include "shared/models/link_model.h"
#include "shared/util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo {

// One match or highlight of a tab's list.
struct MatchModel {
    std::optional<LeagueModel> league;
    std::optional<QString> leagueName;
    std::optional<QString> leagueLogo;
    std::optional<QString> homeTeam;
    std::optional<QString> awayTeam;
    std::optional<QString> homeLogo;
    std::optional<QString> awayLogo;
    std::optional<QString> poster;
    std::optional<bool> liveNow;
    std::optional<bool> isHighlight;
    std::optional<QString> stadium;
    std::optional<QString> referee;
    std::optional<QString> h2h;
    std::optional<QString> teamForm;
    std::optional<QString> prediction;
    std::optional<QString> time;
    std::optional<QString> score;
    // Read from "total_link" but never written by toJson.
    std::optional<qint64> totalLink;
    std::optional<QString> id;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    // The "__v" value of the reply; it is read but not written back.
    std::optional<qint64> v;
    // Missing or null gives none; an empty array gives an empty list.
    std::optional<QList<LinkModel>> streams;
    std::optional<QString> type;
    std::optional<QStringList> streamers;

    static MatchModel fromJson(const json::Json &object);
    // The league is written as its identifier only.
    json::OrderedJson toJson() const;
};

} // namespace tarvo
