#pragma once

#include "shared/util/json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

namespace tarvo {

// Records travel to QML as plain maps with the backend's keys, and come back the same way.
inline QVariantMap toVariantMap(const json::OrderedJson &object)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object().toVariantMap();
}

// A map from QML as JSON; anything that is not an object gives an empty object.
inline json::Json fromVariantMap(const QVariantMap &map)
{
    const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    return json::parse(text).value_or(json::Json::object());
}

} // namespace tarvo
