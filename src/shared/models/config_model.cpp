/*
 * Converts the remote configuration and its parts (tabs, contact links, scripts, the in-app
 * message and the news line) between JSON and optional-field structs. ConfigModel::fromJson drives
 * the parse, handing each list element or nested object to its type's own fromJson, and toJson
 * mirrors it. In the output an absent list is written as an empty array and an absent nested
 * object as null. The message and news-line types also get hash functions that agree with their
 * defaulted equality.
 */
#include "shared/models/config_model.h"

#include "shared/util/hashing.h"

namespace tarvo {

using namespace tarvo::json;

namespace {

// Writes [] for an absent list and the records otherwise, so a list key in the output is never
// null.
template <class Record>
OrderedJson listOrEmpty(const std::optional<QList<Record>> &list)
{
    return list ? recordListOrNull(list) : OrderedJson::array();
}

} // namespace

TabModel TabModel::fromJson(const Json &object)
{
    requireObject(object, "tab");
    TabModel t;
    t.name = optText(object, "name");
    t.url = optText(object, "url");
    t.sourceType = optText(object, "source_type");
    t.sourceKey = optText(object, "source_key");
    t.enabled = optBool(object, "enabled");
    return t;
}

OrderedJson TabModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["name"] = textOrNull(name);
    o["url"] = textOrNull(url);
    o["source_type"] = textOrNull(sourceType);
    o["source_key"] = textOrNull(sourceKey);
    o["enabled"] = boolOrNull(enabled);
    return o;
}

// Fails unless the value is an object; each field stays empty when its key is absent.
ContactLink ContactLink::fromJson(const Json &object)
{
    requireObject(object, "contact link");
    ContactLink c;
    c.id = optText(object, "id");
    c.type = optText(object, "type");
    c.label = optText(object, "label");
    c.url = optText(object, "url");
    c.enabled = optBool(object, "enabled");
    c.sort = optInt(object, "sort");
    return c;
}

OrderedJson ContactLink::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["id"] = textOrNull(id);
    o["type"] = textOrNull(type);
    o["label"] = textOrNull(label);
    o["url"] = textOrNull(url);
    o["enabled"] = boolOrNull(enabled);
    o["sort"] = intOrNull(sort);
    return o;
}

CustomScript CustomScript::fromJson(const Json &object)
{
    requireObject(object, "custom script");
    CustomScript s;
    s.key = optText(object, "key");
    s.value = optText(object, "value");
    return s;
}

OrderedJson CustomScript::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["key"] = textOrNull(key);
    o["value"] = textOrNull(value);
    return o;
}

AppMessage AppMessage::fromJson(const Json &object)
{
    // The label in the type check matches the JSON key this object is read from.
    requireObject(object, "app_message");
    AppMessage m;
    m.title = optText(object, "title");
    m.cover = optText(object, "cover");
    m.content = optText(object, "content");
    m.version = optText(object, "version");
    m.isUpdate = optBool(object, "is_update");
    m.showImage = optBool(object, "show_image");
    m.showStatus = optBool(object, "show_status");
    m.actionUrl = optText(object, "action_url");
    m.actionText = optText(object, "action_text");
    m.id = optText(object, "_id");
    return m;
}

OrderedJson AppMessage::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["title"] = textOrNull(title);
    o["cover"] = textOrNull(cover);
    o["content"] = textOrNull(content);
    o["version"] = textOrNull(version);
    o["is_update"] = boolOrNull(isUpdate);
    o["show_image"] = boolOrNull(showImage);
    o["show_status"] = boolOrNull(showStatus);
    o["action_url"] = textOrNull(actionUrl);
    o["action_text"] = textOrNull(actionText);
    o["_id"] = textOrNull(id);
    return o;
}

// Hashes all ten fields, the same ones the defaulted equality compares, so equal messages hash
// alike.
size_t qHash(const AppMessage &m, size_t seed)
{
    seed = hashOptionals(seed, m.title, m.cover, m.content, m.version);
    seed = hashOptionals(seed, m.isUpdate, m.showImage, m.showStatus);
    return hashOptionals(seed, m.actionUrl, m.actionText, m.id);
}

MarqueeText MarqueeText::fromJson(const Json &object)
{
    requireObject(object, "marquee_text");
    MarqueeText t;
    t.content = optText(object, "content");
    t.url = optText(object, "url");
    t.id = optText(object, "_id");
    return t;
}

// The "_id" read in fromJson is not written back here, unlike AppMessage.
OrderedJson MarqueeText::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["content"] = textOrNull(content);
    o["url"] = textOrNull(url);
    return o;
}

// Includes id, as the defaulted equality does, although toJson leaves it out.
size_t qHash(const MarqueeText &t, size_t seed)
{
    return hashOptionals(seed, t.content, t.url, t.id);
}

ConfigModel ConfigModel::fromJson(const Json &object)
{
    requireObject(object, "config");
    ConfigModel c;
    // Read only for its type check; the value is dropped.
    optText(object, "_id");
    c.assetsUrl = optText(object, "assets_url");
    c.nsUrl = optText(object, "ns_url");
    c.showFootball = optBool(object, "show_football");
    c.allowZone = optTextList(object, "allow_zone");
    c.customScripts = optRecordList<CustomScript>(object, "custom_scripts", &CustomScript::fromJson);
    c.liveTabs = optRecordList<TabModel>(object, "live_tabs", &TabModel::fromJson);
    c.highlightTabs = optRecordList<TabModel>(object, "highlight_tabs", &TabModel::fromJson);
    c.channelTabs = optRecordList<TabModel>(object, "channel_tabs", &TabModel::fromJson);
    c.adSlides = optRecordList<SliderModel>(object, "ad_slides", &SliderModel::fromJson);
    c.carouselSliders = optRecordList<SliderModel>(object, "carousel_sliders", &SliderModel::fromJson);
    c.contactLinks = optRecordList<ContactLink>(object, "contact_links", &ContactLink::fromJson);
    // The nested message is parsed only when the key holds an object.
    if (const Json *message = optObject(object, "app_message")) {
        c.appMessage = AppMessage::fromJson(*message);
    }
    if (const Json *marquee = optObject(object, "marquee_text")) {
        c.marqueeText = MarqueeText::fromJson(*marquee);
    }
    // Timestamps and __v are type-checked and then dropped.
    optText(object, "createdAt");
    optText(object, "updatedAt");
    optInt(object, "__v");
    return c;
}

OrderedJson ConfigModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["show_football"] = boolOrNull(showFootball);
    // An absent zone list becomes [] rather than null, like the record lists below.
    o["allow_zone"] = allowZone ? textListOrNull(allowZone) : OrderedJson::array();
    // An absent message is written as null, not left out.
    o["app_message"] = appMessage ? appMessage->toJson() : OrderedJson(nullptr);
    o["assets_url"] = textOrNull(assetsUrl);
    o["ns_url"] = textOrNull(nsUrl);
    o["marquee_text"] = marqueeText ? marqueeText->toJson() : OrderedJson(nullptr);
    o["custom_scripts"] = listOrEmpty(customScripts);
    o["live_tabs"] = listOrEmpty(liveTabs);
    o["highlight_tabs"] = listOrEmpty(highlightTabs);
    o["channel_tabs"] = listOrEmpty(channelTabs);
    o["ad_slides"] = listOrEmpty(adSlides);
    o["carousel_sliders"] = listOrEmpty(carouselSliders);
    o["contact_links"] = listOrEmpty(contactLinks);
    return o;
}

} // namespace tarvo
