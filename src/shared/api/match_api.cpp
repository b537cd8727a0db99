/*
 * Sends the match API's POST requests through the shared client and turns their JSON replies into
 * model lists stored in the reply's data. get posts today's date and accepts either a bare array
 * or an object holding "matches"; the two stream calls build a worker address from the client's
 * endpoints and pass the reply to mapLinks. A failed reply comes back with its data left as the
 * client set it.
 */
#include "shared/api/match_api.h"

namespace tarvo {

using json::OrderedJson;

QCoro::Task<ResponseModel> MatchApi::get(QString address)
{
    OrderedJson body = OrderedJson::object();
    // The date comes from the replaceable today function, formatted as a four-digit year,
    // two-digit month and two-digit day joined by dashes.
    body["date"] = today().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    ResponseModel reply = co_await m_client.post(address, std::move(body));
    if (!reply.status) {
        co_return reply;
    }
    // A reply without JSON becomes null, which ends with an empty match list below.
    json::Json payload = reply.json() ? *reply.json() : json::Json(nullptr);
    if (payload.is_object()) {
        const auto matches = payload.find("matches");
        // An object lacking "matches" also becomes null, so both {"matches": [...]} and a bare
        // [...] are read the same way.
        payload = matches == payload.end() ? json::Json(nullptr) : json::Json(*matches);
    }
    QList<MatchModel> matches;
    // Anything other than an array gives an empty list, yet data is still replaced by it.
    if (payload.is_array()) {
        matches.reserve(static_cast<qsizetype>(payload.size()));
        for (const json::Json &element : payload) {
            matches.append(MatchModel::fromJson(element));
        }
    }
    reply.data = std::move(matches);
    co_return reply;
}

QCoro::Task<ResponseModel> MatchApi::mainStreams(QString matchId, bool highlight)
{
    OrderedJson body = OrderedJson::object();
    body["match_id"] = matchId.toStdString();
    // With highlight set this ends in "/highlight/streams", otherwise in "/match/streams".
    const QString address = m_client.endpoints().workerApiUrl() + QLatin1Char('/') +
                            (highlight ? QStringLiteral("highlight") : QStringLiteral("match")) +
                            QStringLiteral("/streams");
    ResponseModel reply = co_await m_client.post(address, std::move(body));
    co_return mapLinks(std::move(reply));
}

QCoro::Task<ResponseModel> MatchApi::streams(QString id, QStringList sourceNames, QString type)
{
    OrderedJson body = OrderedJson::object();
    body["type"] = type.toStdString();
    body["streamers"] = json::textListOrNull(sourceNames);
    body["id"] = id.toStdString();
    const QString address = m_client.endpoints().workerApiUrl() + QLatin1String("/auto/streams");
    ResponseModel reply = co_await m_client.post(address, std::move(body));
    co_return mapLinks(std::move(reply));
}

// Fills data with links only when the reply succeeded and its JSON is an array; otherwise the
// reply is returned unchanged.
ResponseModel MatchApi::mapLinks(ResponseModel reply)
{
    const json::Json *payload = reply.json();
    if (reply.status && payload && payload->is_array()) {
        QList<LinkModel> links;
        links.reserve(static_cast<qsizetype>(payload->size()));
        for (const json::Json &element : *payload) {
            links.append(LinkModel::fromJson(element));
        }
        reply.data = std::move(links);
    }
    return reply;
}

} // namespace tarvo
