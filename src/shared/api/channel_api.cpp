/*
 * Fetches a channel list and orders it. The payload may be a bare array or an object that holds
 * the array under "channels". Any other payload in a successful reply gives an empty list.
 */
#include "shared/api/channel_api.h"

#include <algorithm>

namespace tarvo {

QCoro::Task<ResponseModel> ChannelApi::get(QString address)
{
    QString target = address.trimmed();
    if (target.isEmpty()) {
        // A blank or white-space-only address falls back to the worker's default list.
        target = m_client.endpoints().workerApiUrl() + QStringLiteral("/channel/get");
    }
    ResponseModel reply = co_await m_client.get(target);
    if (!reply.status) {
        // A failed reply is returned with its data untouched.
        co_return reply;
    }
    json::Json payload = reply.json() ? *reply.json() : json::Json(nullptr);
    if (payload.is_object()) {
        const auto channels = payload.find("channels");
        payload = channels == payload.end() ? json::Json(nullptr) : json::Json(*channels);
    }
    QList<std::pair<qint64, ChannelModel>> keyed;
    if (payload.is_array()) {
        keyed.reserve(static_cast<qsizetype>(payload.size()));
        qint64 position = 0;
        for (const json::Json &element : payload) {
            ChannelModel channel = ChannelModel::fromJson(element);
            // A channel without sort takes its index as key: sorts 5, none and 0 give keys 5, 1
            // and 0, so the third channel comes first, then the second, then the first.
            const qint64 key = channel.sort.value_or(position);
            keyed.append({key, std::move(channel)});
            ++position;
        }
    }
    // stable_sort keeps the received order among equal keys.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ChannelModel> channels;
    channels.reserve(keyed.size());
    for (auto &entry : keyed) {
        channels.append(std::move(entry.second));
    }
    // data becomes the list even when it is empty, replacing the raw JSON.
    reply.data = std::move(channels);
    co_return reply;
}

} // namespace tarvo
