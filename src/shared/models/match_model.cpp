/*
 * Builds a match record from backend JSON and writes it back. fromJson reads each key strictly,
 * builds the league with LeagueModel::fromJson and each element of "streams" with
 * LinkModel::fromJson, so a type error inside any stream aborts the whole match. toJson emits a
 * fixed key order with absent values as null, leaves out totalLink and the version, and passes the
 * league's identifier to textOrNull instead of writing the league object.
 */
#include "shared/models/match_model.h"

namespace tarvo {

using namespace tarvo::json;

MatchModel MatchModel::fromJson(const Json &object)
{
    requireObject(object, "match");
    MatchModel m;
    // A league key that is null or missing leaves league empty; any other non-object value throws
    // TypeError rather than being skipped.
    if (const Json *league = optObject(object, "league")) {
        m.league = LeagueModel::fromJson(*league);
    }
    m.leagueName = optText(object, "league_name");
    m.leagueLogo = optText(object, "league_logo");
    m.homeTeam = optText(object, "home_team");
    m.awayTeam = optText(object, "away_team");
    m.homeLogo = optText(object, "home_logo");
    m.awayLogo = optText(object, "away_logo");
    m.poster = optText(object, "poster");
    m.liveNow = optBool(object, "live_now");
    m.isHighlight = optBool(object, "is_highlight");
    m.stadium = optText(object, "stadium");
    m.referee = optText(object, "referee");
    m.h2h = optText(object, "h2h");
    m.teamForm = optText(object, "team_form");
    m.prediction = optText(object, "prediction");
    m.time = optText(object, "time");
    m.score = optText(object, "score");
    m.totalLink = optInt(object, "total_link");
    m.id = optText(object, "id");
    m.createdAt = optText(object, "createdAt");
    m.updatedAt = optText(object, "updatedAt");
    m.v = optInt(object, "__v");
    // Each element must be an object; an empty array gives an engaged, empty list, which is not
    // the same as the empty optional a missing key leaves.
    m.streams = optRecordList<LinkModel>(object, "streams", &LinkModel::fromJson);
    m.type = optText(object, "type");
    m.streamers = optTextList(object, "streamers");
    return m;
}

OrderedJson MatchModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // With no league the key is written as null.
    o["league"] = league ? textOrNull(league->id) : OrderedJson(nullptr);
    o["type"] = textOrNull(type);
    o["streamers"] = textListOrNull(streamers);
    // Each stream goes through LinkModel::toJson, so stream identifiers, times and versions do not
    // appear in this output.
    o["streams"] = recordListOrNull(streams);
    o["league_name"] = textOrNull(leagueName);
    o["league_logo"] = textOrNull(leagueLogo);
    o["home_team"] = textOrNull(homeTeam);
    o["away_team"] = textOrNull(awayTeam);
    o["home_logo"] = textOrNull(homeLogo);
    o["away_logo"] = textOrNull(awayLogo);
    o["poster"] = textOrNull(poster);
    o["live_now"] = boolOrNull(liveNow);
    o["is_highlight"] = boolOrNull(isHighlight);
    o["stadium"] = textOrNull(stadium);
    o["referee"] = textOrNull(referee);
    o["h2h"] = textOrNull(h2h);
    o["team_form"] = textOrNull(teamForm);
    o["prediction"] = textOrNull(prediction);
    o["time"] = textOrNull(time);
    o["score"] = textOrNull(score);
    o["id"] = textOrNull(id);
    o["createdAt"] = textOrNull(createdAt);
    o["updatedAt"] = textOrNull(updatedAt);
    return o;
}

} // namespace tarvo
