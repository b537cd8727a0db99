#include "shared/models/channel_model.h"

namespace tarvo {

using namespace tarvo::json;

ChannelModel ChannelModel::fromJson(const Json &object)
{
    requireObject(object, "channel");
    // The identifier is checked, not kept: "_id" when present, else "id".
    if (!optText(object, "_id")) {
        optText(object, "id");
    }
    ChannelModel c;
    c.logo = optText(object, "logo");
    c.name = optText(object, "name");
    c.sort = optInt(object, "sort");
    optInt(object, "total_link");
    optInt(object, "__v");
    optText(object, "createdAt");
    optText(object, "updatedAt");
    c.streams = optRecordList<LinkModel>(object, "streams", &LinkModel::fromJson);
    return c;
}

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
