#pragma once

#include "shared/util/json.h"

#include <QString>

#include <optional>

namespace tarvo {

// One promotional slide.
struct SliderModel {
    std::optional<QString> id;
    std::optional<QString> cover;
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> badge;
    std::optional<QString> buttonText;
    std::optional<bool> enabled;
    std::optional<qint64> sort;

    // Throws TypeError on a value of the wrong type, FormatException on a creation or
    // change time that is not a date.
    static SliderModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

} // namespace tarvo
