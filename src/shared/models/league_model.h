/*
 * Declares a league record whose fields are all optional and whose equality compares every field.
 */
#pragma once

#include "shared/util/json.h"

#include <QString>

#include <optional>

namespace tarvo {

// Absent keys leave fields empty, and two leagues are equal only if all six fields match.
struct LeagueModel {
    std::optional<QString> id;
    std::optional<QString> logo;
    std::optional<QString> name;
    std::optional<QString> subName;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    static LeagueModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
    bool operator==(const LeagueModel &) const = default;
};

} // namespace tarvo
