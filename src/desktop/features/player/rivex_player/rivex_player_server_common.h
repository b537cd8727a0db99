#pragma once

// Helpers shared by the player server's route files; not part of its interface.

#include "desktop/features/player/header_map.h"
#include "desktop/features/player/rivex_player/wakeup.h"
#include "http_server/http_server.h"
#include "shared/util/errors.h"
#include "shared/util/json.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace tarvo::player_server {

// Playlists nested deeper than this are served flat: their child playlists are not followed.
constexpr int kMaxTreeDepth = 4;
constexpr int kFlatDepth = 5;
// How long one rewrite may keep the event loop before it lets other work run: the server
// shares its thread with the app's window.
constexpr qint64 kRewriteSliceMs = 4;

// Thrown into a coroutine whose server closed while it waited: it must not touch the tables.
class ServerClosedError : public StateError {
public:
    ServerClosedError()
        : StateError(QStringLiteral("Rivex Player server was closed")) {}
};

json::OrderedJson text(const QString &value);
json::OrderedJson urlText(const QUrl &url);
// The error's message for an answer: an upstream failure without its URL.
QString errorMessage(const std::exception &error);
void sendText(http::HttpResponse &response, int status, const QString &body);
void writeJson(http::HttpResponse &response, const json::OrderedJson &value);
// Arms one wake-up for when the player's connection can take more bytes again; `armed`
// keeps a second one from being queued while the first is pending.
void wakeWhenWritable(http::HttpResponse &response, const Wakeup &wakeup, const std::shared_ptr<bool> &armed);
// A referer without a user agent looks like a script to many stream hosts: add a browser's.
HeaderMap withHlsProxyFallbacks(const HeaderMap &headers);

} // namespace tarvo::player_server
