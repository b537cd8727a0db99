/*
 * Small helpers the player server's route files share: JSON strings from QString and QUrl,
 * plain-text and JSON replies, a wake-up armed at most once per writability wait, and a browser
 * user agent added to headers that carry a referer but none of their own.
 */
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"

#include "desktop/features/player/rivex_player/upstream_error.h"

namespace tarvo::player_server {

namespace {

const QString kFallbackUserAgent =
    QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/126.0.0.0 Safari/537.36");

} // namespace

json::OrderedJson text(const QString &value) {
    return value.toStdString();
}

json::OrderedJson urlText(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Only an UpstreamError answers with its own message(); any other exception goes through
// errorText.
QString errorMessage(const std::exception &error) {
    if (const auto *upstream = dynamic_cast<const UpstreamError *>(&error))
        return upstream->message();
    return errorText(error);
}

void sendText(http::HttpResponse &response, int status, const QString &body) {
    response.send(status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.toUtf8());
}

void writeJson(http::HttpResponse &response, const json::OrderedJson &value) {
    response.send(200, {{"Content-Type", "application/json; charset=utf-8"}}, json::dump(value));
}

void wakeWhenWritable(http::HttpResponse &response, const Wakeup &wakeup, const std::shared_ptr<bool> &armed) {
    if (*armed)
        return;
    *armed = true;
    // The flag is cleared before notify, so the woken code may arm again at once.
    response.whenWritable([wakeup, armed] {
        *armed = false;
        wakeup.notify();
    });
}

HeaderMap withHlsProxyFallbacks(const HeaderMap &headers) {
    // Both tests ignore case: no referer, or any user agent already set, returns the headers
    // unchanged.
    if (!headers.containsIgnoringCase(QStringLiteral("referer")) ||
        headers.containsIgnoringCase(QStringLiteral("user-agent")))
        return headers;
    HeaderMap copy = headers;
    copy.set(QStringLiteral("user-agent"), kFallbackUserAgent);
    return copy;
}

} // namespace tarvo::player_server
