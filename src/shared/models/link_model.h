#pragma once

#include "shared/util/json.h"

#include <QString>

#include <optional>

namespace tarvo {

// One playable stream (or a page that embeds one).
struct LinkModel {
    std::optional<QString> url;
    std::optional<QString> name;
    std::optional<QString> type;
    std::optional<QString> referer;
    std::optional<QString> userAgent;
    std::optional<QString> id;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> customScript;
    std::optional<QString> kid;
    std::optional<QString> key;
    std::optional<qint64> v;

    static LinkModel fromJson(const json::Json &object);
    // Without the identifier, the two times and the version.
    json::OrderedJson toJson() const;

    // A copy in which each given value replaces its field; none keeps the old one.
    LinkModel copyWith(std::optional<QString> url = std::nullopt, std::optional<QString> type = std::nullopt,
                       std::optional<QString> referer = std::nullopt,
                       std::optional<QString> userAgent = std::nullopt) const;

    bool operator==(const LinkModel &) const = default;
};
size_t qHash(const LinkModel &link, size_t seed = 0);

} // namespace tarvo
