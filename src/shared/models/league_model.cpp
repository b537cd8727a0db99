/*
 * Converts a league between JSON and its struct with the same keys both ways, writing null for
 * each absent field.
 */
#include "shared/models/league_model.h"

namespace tarvo {

using namespace tarvo::json;

LeagueModel LeagueModel::fromJson(const Json &object)
{
    // Fails unless the value is an object.
    requireObject(object, "league");
    LeagueModel l;
    l.id = optText(object, "_id");
    l.logo = optText(object, "logo");
    l.name = optText(object, "name");
    l.subName = optText(object, "sub_name");
    l.createdAt = optText(object, "createdAt");
    l.updatedAt = optText(object, "updatedAt");
    return l;
}

OrderedJson LeagueModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // Every key read by fromJson is written back, so a parsed league round-trips.
    o["_id"] = textOrNull(id);
    o["logo"] = textOrNull(logo);
    o["name"] = textOrNull(name);
    o["sub_name"] = textOrNull(subName);
    o["createdAt"] = textOrNull(createdAt);
    o["updatedAt"] = textOrNull(updatedAt);
    return o;
}

} // namespace tarvo
