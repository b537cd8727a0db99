#pragma once

#include "shared/models/link_model.h"
#include "shared/util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarvo {

// One TV channel.
struct ChannelModel {
    std::optional<QString> logo;
    std::optional<QString> name;
    std::optional<qint64> sort;
    std::optional<QList<LinkModel>> streams;

    static ChannelModel fromJson(const json::Json &object);
    json::OrderedJson toJson() const;
};

} // namespace tarvo
