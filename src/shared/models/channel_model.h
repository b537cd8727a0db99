#pragma once

#include "shared/models/link_model.h"
#include "shared/util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvo {

// One TV channel.
struct ChannelModel {
    // The channel's identifier ("_id", else "id"). Kept for this machine's own lists (its
    // favourites); the record's JSON form carries no identifier.
    std::optional<QString> id;
    std::optional<QString> logo;
    std::optional<QString> name;
    std::optional<qint64> sort;
    std::optional<QList<LinkModel>> streams;

    static ChannelModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

} // namespace tarvo
