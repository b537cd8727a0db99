#pragma once

#include "shared/models/account_model.h"
#include "shared/models/channel_model.h"
#include "shared/models/config_model.h"
#include "shared/models/link_model.h"
#include "shared/models/match_model.h"
#include "shared/util/json.h"

#include <QList>
#include <QString>

#include <variant>

namespace tarvo {

// The payload of a reply: nothing, the JSON (or text) as received, or the records the
// API classes made of it.
using ResponseData = std::variant<std::monostate, json::Json, AccountModel, ConfigModel, QList<MatchModel>,
                                  QList<LinkModel>, QList<ChannelModel>>;

// The envelope of every backend reply.
struct ResponseModel {
    ResponseData data;
    QString message;
    bool status = false;

    bool hasData() const { return !std::holds_alternative<std::monostate>(data); }
    // The raw JSON payload, or nullptr when data is something else.
    const json::Json *json() const { return std::get_if<json::Json>(&data); }
    template <class T>
    const T *get() const
    {
        return std::get_if<T>(&data);
    }
};

} // namespace tarvo
