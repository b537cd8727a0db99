/*
 * Reads a promotional slide from backend JSON and writes it back in a fixed key order. The
 * identifier comes from "id" or, failing that, "_id". Creation time, change time and version are
 * only validated, not stored, so a malformed value still rejects the slide.
 */
#include "shared/models/slider_model.h"

#include "shared/util/errors.h"
#include "shared/util/iso_date_time.h"

namespace tarvo {

using namespace tarvo::json;

namespace {

// The times are not kept, but a slide whose time does not parse is malformed.
void requireDate(const Json &object, std::string_view key)
{
    const std::optional<QString> text = optText(object, key);
    // A missing or null time passes; only a present string that parseIsoDateTime refuses throws,
    // with the offending text on the line after the message.
    if (text && !parseIsoDateTime(*text)) {
        throw FormatException(QStringLiteral("Invalid date format\n") + *text);
    }
}

} // namespace

SliderModel SliderModel::fromJson(const Json &object)
{
    requireObject(object, "slide");
    SliderModel s;
    s.id = optText(object, "id");
    // "id" wins when both keys are present; an explicit null "id" also falls through to "_id".
    if (!s.id) {
        s.id = optText(object, "_id");
    }
    s.cover = optText(object, "cover");
    s.url = optText(object, "url");
    s.title = optText(object, "title");
    s.subtitle = optText(object, "subtitle");
    s.badge = optText(object, "badge");
    s.buttonText = optText(object, "button_text");
    s.enabled = optBool(object, "enabled");
    s.sort = optInt(object, "sort");
    requireDate(object, "createdAt");
    requireDate(object, "updatedAt");
    // The result is discarded; the call only makes a non-integer "__v" throw TypeError.
    optInt(object, "__v");
    return s;
}

OrderedJson SliderModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["id"] = textOrNull(id);
    o["cover"] = textOrNull(cover);
    o["url"] = textOrNull(url);
    o["title"] = textOrNull(title);
    o["subtitle"] = textOrNull(subtitle);
    o["badge"] = textOrNull(badge);
    o["button_text"] = textOrNull(buttonText);
    o["enabled"] = boolOrNull(enabled);
    o["sort"] = intOrNull(sort);
    return o;
}

} // namespace tarvo
