#pragma once

#include "http_server/http_server.h"
#include "reference_backend/api_reply.h"
#include "reference_backend/content_catalog.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tarvo::backend {

// The content API under /v1, served from the content files:
//   GET  /v1/config/get?platform=...      config.json, with the chosen one of its
//                                         "app_messages" as "app_message"
//   POST /v1/matches/<tab>  {"date"}      matches/<tab>.json (a list, or {"matches": [...]})
//   POST /v1/match/streams  {"match_id"}  streams/match.json, keyed by match id
//   POST /v1/highlight/streams            streams/highlight.json, keyed by match id
//   POST /v1/auto/streams {"type", "streamers", "id"}
//                                         streams/auto.json: type -> streamer -> links,
//                                         "${ID}" in a link text becomes the match id
//   GET  /v1/channel/get                  channels/default.json
//   GET  /v1/channels/<tab>[?source=key]  channels/<tab>.json; a file of the form
//                                         {"sources": {key: [...]}} needs "source"
class ContentApi {
public:
    // `appMessage` names the entry of config.json's "app_messages" to serve, or is "none".
    // `startedAt` is the moment relative times count from (default: now).
    ContentApi(const ContentCatalog &catalog, QString baseUrl, QString appMessage = QStringLiteral("plain"),
               QDateTime startedAt = QDateTime::currentDateTimeUtc());

    ApiReply handle(const http::HttpRequest &request) const;

    // Puts the message `name` of the configuration's "app_messages" (a map of names to
    // messages) in its place as "app_message"; "none" leaves no message. A configuration
    // without "app_messages" keeps its own "app_message" for "plain". Empty on success, else
    // what is wrong.
    static QString chooseAppMessage(json::OrderedJson &config, const QString &name);

    // The moment relative times ("+12m") count from: the start of the run, not the time of
    // each request, so a match has one kick-off in every answer of a run. Counted from each
    // request, "+12m" rounded to a later minute once the clock passed one, and the same match
    // showed different times on two screens. Replaceable in tests.
    std::function<QDateTime()> now;

private:
    ApiReply route(const http::HttpRequest &request) const;
    ApiReply config(const http::HttpRequest &request) const;
    ApiReply matchList(const http::HttpRequest &request, const QString &tab) const;
    ApiReply streamsOf(const http::HttpRequest &request, const QString &file) const;
    ApiReply autoStreams(const http::HttpRequest &request) const;
    ApiReply channelList(const http::HttpRequest &request, const QString &tab) const;
    json::OrderedJson load(const QString &relativePath) const;

    const ContentCatalog &m_catalog;
    QString m_baseUrl;
    QString m_appMessage;
};

} // namespace tarvo::backend
