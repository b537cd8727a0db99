/*
 * Converts the account and its signed-in devices between JSON and optional-field structs. Reading
 * uses the same keys that writing produces, so a record survives a round trip; each device goes
 * through Devices::fromJson.
 */
#include "shared/models/account_model.h"

namespace tarvo {

using namespace tarvo::json;

Devices Devices::fromJson(const Json &object)
{
    // Fails unless the value is a JSON object.
    requireObject(object, "device");
    Devices d;
    d.platform = optText(object, "platform");
    d.deviceId = optText(object, "device_id");
    d.deviceModel = optText(object, "device_model");
    d.lastActive = optText(object, "last_active");
    return d;
}

OrderedJson Devices::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["platform"] = textOrNull(platform);
    o["device_id"] = textOrNull(deviceId);
    o["device_model"] = textOrNull(deviceModel);
    o["last_active"] = textOrNull(lastActive);
    return o;
}

AccountModel AccountModel::fromJson(const Json &object)
{
    requireObject(object, "account");
    AccountModel a;
    a.id = optText(object, "_id");
    a.name = optText(object, "name");
    a.email = optText(object, "email");
    a.deviceLimit = optInt(object, "device_limit");
    a.isBanned = optBool(object, "is_banned");
    a.showAdult = optBool(object, "show_adult");
    // Each element of "devices" is parsed by Devices::fromJson; the field stays empty when the key
    // is absent.
    a.devices = optRecordList<Devices>(object, "devices", &Devices::fromJson);
    a.createdAt = optText(object, "createdAt");
    a.updatedAt = optText(object, "updatedAt");
    return a;
}

// Every key is written, an absent field as null, so the output always has all nine keys.
OrderedJson AccountModel::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["_id"] = textOrNull(id);
    o["name"] = textOrNull(name);
    o["email"] = textOrNull(email);
    o["device_limit"] = intOrNull(deviceLimit);
    o["is_banned"] = boolOrNull(isBanned);
    o["show_adult"] = boolOrNull(showAdult);
    o["devices"] = recordListOrNull(devices);
    o["createdAt"] = textOrNull(createdAt);
    o["updatedAt"] = textOrNull(updatedAt);
    return o;
}

} // namespace tarvo
