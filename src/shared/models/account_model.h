#pragma once

#include "shared/util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvo {

// One device signed in to an account.
struct Devices {
    std::optional<QString> platform;
    std::optional<QString> deviceId;
    std::optional<QString> deviceModel;
    std::optional<QString> lastActive;

    // Throws TypeError on a value of the wrong type.
    static Devices fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

// The signed-in account.
struct AccountModel {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<qint64> deviceLimit;
    std::optional<bool> isBanned;
    std::optional<bool> showAdult;
    std::optional<QList<Devices>> devices;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    static AccountModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

} // namespace tarvo
