/*
 * Converts one stream record between backend JSON and the struct, copies it with some fields
 * replaced, and hashes it for Qt containers. fromJson reads each key strictly through the json
 * helpers, so a value of the wrong type throws TypeError while a missing or null key leaves the
 * field empty. toJson writes back a subset of the fields, with empty ones as null.
 */
#include "shared/models/link_model.h"

#include "shared/util/hashing.h"

namespace tarvo {

using namespace tarvo::json;

LinkModel LinkModel::fromJson(const Json &object)
{
    // Checking the object first means the optText calls below never look up keys in a non-object.
    requireObject(object, "link");
    LinkModel l;
    l.url = optText(object, "url");
    l.name = optText(object, "name");
    l.type = optText(object, "type");
    l.referer = optText(object, "referer");
    l.userAgent = optText(object, "user_agent");
    l.id = optText(object, "_id");
    l.createdAt = optText(object, "createdAt");
    l.updatedAt = optText(object, "updatedAt");
    l.customScript = optText(object, "custom_script");
    l.kid = optText(object, "kid");
    l.key = optText(object, "key");
    l.v = optInt(object, "__v");
    return l;
}

OrderedJson LinkModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["url"] = textOrNull(url);
    o["name"] = textOrNull(name);
    o["type"] = textOrNull(type);
    o["referer"] = textOrNull(referer);
    o["user_agent"] = textOrNull(userAgent);
    o["custom_script"] = textOrNull(customScript);
    o["kid"] = textOrNull(kid);
    o["key"] = textOrNull(key);
    return o;
}

LinkModel LinkModel::copyWith(std::optional<QString> newUrl, std::optional<QString> newType,
                              std::optional<QString> newReferer, std::optional<QString> newUserAgent) const
{
    // Starting from a full copy keeps name, id, the two times, script, kid, key and version
    // unchanged.
    LinkModel copy = *this;
    if (newUrl) {
        copy.url = std::move(newUrl);
    }
    if (newType) {
        copy.type = std::move(newType);
    }
    if (newReferer) {
        copy.referer = std::move(newReferer);
    }
    if (newUserAgent) {
        copy.userAgent = std::move(newUserAgent);
    }
    return copy;
}

size_t qHash(const LinkModel &l, size_t seed)
{
    // The fields are folded in declaration order over two calls, with the version last; every
    // field that operator== compares enters the hash, so equal links hash equal.
    seed = hashOptionals(seed, l.url, l.name, l.type, l.referer, l.userAgent, l.id);
    seed = hashOptionals(seed, l.createdAt, l.updatedAt, l.customScript, l.kid, l.key);
    return hashOptional(l.v, seed);
}

} // namespace tarvo
