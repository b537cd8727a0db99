/*
 * Converts a channel between JSON and its struct, nesting its stream links as LinkModel records.
 */
#include "shared/models/channel_model.h"

namespace tarvo {

using namespace tarvo::json;

ChannelModel ChannelModel::fromJson(const Json &object)
{
    requireObject(object, "channel");
    // The identifier: "_id" when present, else "id". It is not part of the JSON form.
    ChannelModel c;
    c.id = optText(object, "_id");
    if (!c.id) {
        c.id = optText(object, "id");
    }
    c.logo = optText(object, "logo");
    c.name = optText(object, "name");
    c.sort = optInt(object, "sort");
    // These values are read and dropped so a value of the wrong type still fails the parse; none
    // of them is kept.
    optInt(object, "total_link");
    optInt(object, "__v");
    optText(object, "createdAt");
    optText(object, "updatedAt");
    c.streams = optRecordList<LinkModel>(object, "streams", &LinkModel::fromJson);
    return c;
}

// The identifier, total_link, __v and timestamps are not written; only logo, name, sort and
// streams are.
OrderedJson ChannelModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["logo"] = textOrNull(logo);
    o["name"] = textOrNull(name);
    o["sort"] = intOrNull(sort);
    o["streams"] = recordListOrNull(streams);
    return o;
}

} // namespace tarvo
