#pragma once

#include "http_server/http_server.h"
#include "reference_backend/api_reply.h"
#include "reference_backend/content_catalog.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tarvo::backend {

// The content API under /v1, served from the content files:
//   GET  /v1/config/get?platform=...      config.json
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
    ContentApi(const ContentCatalog &catalog, QString baseUrl);

    ApiReply handle(const http::HttpRequest &request) const;

    // The server's clock; replaceable in tests.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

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
};

} // namespace tarvo::backend
