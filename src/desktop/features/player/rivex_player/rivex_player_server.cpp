/*
 * Serves one player window's loopback HTTP endpoint. start() binds the listener and fixes the page
 * address, and createSession() registers a session under a random token with its own request
 * group. handleRequest() screens each request by host, origin and fetch site before routing it to
 * assets, session JSON, reports or the proxy writers. Upstream clients are tracked per group, so
 * dropping a session or closing the server fails that group's requests and removes its cached
 * records. start() must succeed before any session is created.
 */
#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/rivex_player_server_history.h"
#include "desktop/features/player/rivex_player/upstream_client.h"

#include <QFile>

namespace tarvo {

using http::HttpHeaders;
using http::HttpResponse;
using namespace player_server;

namespace {

// Only the suffix decides: "player.js", "hls.js" and "shaka.js" get JavaScript, and everything
// else, including the page served for "/", is sent as HTML.
QByteArray contentTypeForAsset(const QString &asset) {
    if (asset.endsWith(u".css"))
        return "text/css; charset=utf-8";
    if (asset.endsWith(u".js"))
        return "application/javascript; charset=utf-8";
    return "text/html; charset=utf-8";
}

// The undecoded path of a request target ("/a/b?x" or, from a proxy, "http://host/a/b?x").
QString rawRequestPath(const QByteArray &target) {
    if (!target.startsWith('/'))
        return QUrl(QString::fromLatin1(target)).path(QUrl::FullyEncoded);
    qsizetype end = target.indexOf('?');
    // The path is cut at the first '?' or '#', whichever comes first, so "/hls_media/ab.ts?x#y"
    // and "/hls_media/ab.ts#y?x" both give "/hls_media/ab.ts"; percent escapes are left as they
    // stand.
    if (const qsizetype hash = target.indexOf('#'); hash >= 0 && (end < 0 || hash < end))
        end = hash;
    return QString::fromLatin1(end < 0 ? target : target.left(end));
}

bool isOwnHost(const QByteArray &value, quint16 port) {
    const QByteArray suffix = ':' + QByteArray::number(port);
    const QByteArray host = value.trimmed().toLower();
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

} // namespace

void RivexPlayerServer::Lifeline::check() const {
    if (!alive())
        throw ServerClosedError();
}

RivexPlayerServer::RivexPlayerServer(RivexPlayerServerPolicy policy, RivexPlayerLog log,
                                     std::shared_ptr<platform::SecureRandom> random, QObject *parent)
    : QObject(parent)
    , m_policy(policy)
    , m_log(std::move(log))
    , m_random(random ? std::move(random) : std::make_shared<platform::SystemSecureRandom>())
    , m_upstream(std::make_unique<UpstreamPool>())
    , m_pageAsset(QStringLiteral("assets/player/external_player.html")) {}

RivexPlayerServer::~RivexPlayerServer() {
    ++m_epoch;
    // Every tracked upstream client, whatever its group, is failed with the closing message before
    // the listener is deleted below.
    failClients(QStringLiteral("Rivex Player server closed"), std::nullopt);
    // Before the tables go: dropping the connections cancels running answers.
    delete std::exchange(m_http, nullptr);
}

quint16 RivexPlayerServer::port() const {
    return m_http ? m_http->port() : 0;
}

RivexPlayerServer::TableSizes RivexPlayerServer::tableSizes() const {
    return {m_sessions.size(),     m_imageRecords.size(), m_manifestTexts.size(), m_manifestSources.size(),
            m_mediaRecords.size(), m_clients.size(),      m_histories.size()};
}

RivexPlayerServer::TrackedClient::TrackedClient(RivexPlayerServer &server, UpstreamClient &client,
                                                quint64 group)
    : m_server(&server)
    , m_client(&client) {
    // The client is registered before the cancel check, so a client started for a group that was
    // already cancelled is failed at once with that group's stored message; the destructor removes
    // it again. Group 0 is never looked up as cancelled.
    server.m_clients.insert(&client, group);
    if (const auto cancelled = server.m_cancelledGroups.constFind(group);
        group != 0 && cancelled != server.m_cancelledGroups.constEnd())
        client.fail(*cancelled);
}

RivexPlayerServer::TrackedClient::~TrackedClient() {
    if (m_server)
        m_server->m_clients.remove(m_client);
}

void RivexPlayerServer::failClients(const QString &message, std::optional<quint64> group) {
    // fail() only schedules the waiting coroutines, so the table does not change meanwhile.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        // With no group given, every client is failed; otherwise only clients registered under
        // that exact group are.
        if (!group || it.value() == *group)
            it.key()->fail(message);
    }
}

void RivexPlayerServer::cancelGroup(quint64 group, const QString &message) {
    // Group 0 is never cancelled, which matches isGroupLive() treating 0 as always live.
    if (group == 0)
        return;
    failClients(message, group);
    m_cancelledGroups.insert(group, message);
    // Groups are numbered upwards; only recent ones can still start requests.
    constexpr quint64 kRemembered = 4096;
    // With m_lastGroup at 5000, entries for groups below 904 are forgotten; while m_lastGroup is
    // 4096 or less, nothing is pruned.
    if (m_lastGroup > kRemembered) {
        const quint64 oldest = m_lastGroup - kRemembered;
        m_cancelledGroups.removeIf(
            [oldest](const QHash<quint64, QString>::iterator &it) { return it.key() < oldest; });
    }
}

QString RivexPlayerServer::newToken() {
    // Random bytes are drawn for many tokens at once: a rewrite registers thousands.
    constexpr qsizetype kTokenBytes = 18;
    // Each token takes 18 bytes from a pool refilled with 18 × 128 bytes, so one call to the
    // random source serves 128 tokens; a leftover tail too short for a token is discarded.
    if (m_tokenPoolPosition + kTokenBytes > m_tokenPool.size()) {
        m_tokenPool = m_random->bytes(kTokenBytes * 128);
        m_tokenPoolPosition = 0;
    }
    const QByteArray bytes = m_tokenPool.mid(m_tokenPoolPosition, kTokenBytes);
    m_tokenPoolPosition += kTokenBytes;
    // Eighteen bytes encode to exactly 24 base64url characters with no padding, drawn from
    // letters, digits, '-' and '_', so a token never contains the '.' that proxy paths strip.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<QUrl> RivexPlayerServer::start(quint16 port) {
    // co_return of a member would be moved from by g++ 12: hand out a copy.
    if (m_pageUri) {
        const QUrl uri = *m_pageUri;
        co_return uri;
    }
    auto *server = new http::HttpServer(
        [this](const http::HttpRequest &request, std::shared_ptr<HttpResponse> response) {
            handleRequest(request, std::move(response));
        },
        {}, this);
    // On failure the listener is deleted and StateError names the port and the reason; m_http
    // stays unset, so createSession() keeps refusing.
    if (!server->listen(port)) {
        const QString reason = server->errorString();
        delete server;
        throw StateError(
            QStringLiteral("Rivex Player server cannot listen on 127.0.0.1:%1: %2").arg(port).arg(reason));
    }
    m_http = server;
    ++m_epoch;
    // The address uses the listener's own port(), not the argument.
    m_pageUri = QUrl(QStringLiteral("http://127.0.0.1:%1/external_player.html").arg(server->port()));
    m_log.write(QStringLiteral("server-start"), {{QStringLiteral("uri"), urlText(*m_pageUri)}});
    const QUrl uri = *m_pageUri;
    co_return uri;
}

QUrl RivexPlayerServer::createSessionUri(const json::OrderedJson &session) {
    // createSession() throws when start() has not run, so the page address is dereferenced only
    // after it exists.
    const QString token = createSession(session);
    QUrl uri = *m_pageUri;
    uri.setQuery(QStringLiteral("token=") + token);
    return uri;
}

void RivexPlayerServer::dropSession(const QString &token) {
    // An unknown or already dropped token returns without logging.
    const auto found = m_sessionGroups.constFind(token);
    if (found == m_sessionGroups.constEnd())
        return;
    const quint64 group = *found;
    m_sessionGroups.erase(found);
    m_sessions.remove(token);
    m_earlyProbes.remove(token);
    m_groupActivity.remove(group);
    // The group is cancelled before its records go, so running requests fail with "Session
    // closed", and any started later for this group fail on creation through TrackedClient.
    cancelGroup(group, QStringLiteral("Session closed"));
    dropGroupRecords(group);
    m_log.write(QStringLiteral("session-drop"),
                {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))}});
}

bool RivexPlayerServer::isGroupLive(quint64 group) const {
    // Dropping a session cancels its group, so one table answers for sessions and checks alike.
    return group == 0 || !m_cancelledGroups.contains(group);
}

void RivexPlayerServer::touchGroup(quint64 group) {
    // Only groups still listed are updated, so a late request for a dropped session does not bring
    // its activity entry back.
    if (const auto it = m_groupActivity.find(group); it != m_groupActivity.end())
        *it = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point>
RivexPlayerServer::sessionLastActivity(const QString &token) const {
    const auto group = m_sessionGroups.constFind(token);
    if (group == m_sessionGroups.constEnd())
        return std::nullopt;
    return m_groupActivity.value(*group);
}

void RivexPlayerServer::touchSession(const QString &token) {
    if (const auto group = m_sessionGroups.constFind(token); group != m_sessionGroups.constEnd())
        touchGroup(*group);
}

void RivexPlayerServer::dropGroupRecords(quint64 group) {
    dropHistoriesOf(group);
    m_listings.removeIf([group](const QHash<QString, std::shared_ptr<Listing>>::iterator &it) {
        return it.value()->group == group;
    });
    m_imageRecords.removeIf([this, group](const QHash<QString, ImageRecord>::iterator &it) {
        if (it->group != group)
            return false;
        // Each cached record is also removed from m_recordIndex under the same context-plus-URL
        // key; manifest URLs are written fully encoded for that key.
        m_recordIndex.remove(it->context + it->url);
        return true;
    });
    m_mediaRecords.removeIf([this, group](const QHash<QString, MediaRecord>::iterator &it) {
        if (it->group != group)
            return false;
        m_recordIndex.remove(it->context + it->url);
        return true;
    });
    for (auto it = m_manifestSources.begin(); it != m_manifestSources.end();) {
        if (it->group == group) {
            m_recordIndex.remove(it->context + it->url.toString(QUrl::FullyEncoded));
            // A manifest's text shares its source's key, so both are removed together.
            m_manifestTexts.remove(it.key());
            it = m_manifestSources.erase(it);
        } else {
            ++it;
        }
    }
}

QString RivexPlayerServer::createSession(const json::OrderedJson &session) {
    // Both the listener and the page address must exist: start() has succeeded and close() has not
    // run since.
    if (!m_http || !m_pageUri)
        throw StateError(QStringLiteral("Rivex Player server is not ready"));
    const QString token = newToken();
    m_sessions.insert(token, session);
    const quint64 group = newGroup();
    m_sessionGroups.insert(token, group);
    // The activity time starts at creation, so a session nobody has fetched still has a
    // last-activity value.
    m_groupActivity.insert(group, std::chrono::steady_clock::now());
    // member() gives null for a non-object session or a missing key, and present() counts only
    // non-blank strings, so kid and key are logged as booleans, never as values.
    const auto member = [&](const char *key) -> json::OrderedJson {
        if (!session.is_object() || !session.contains(key))
            return nullptr;
        return session.at(key);
    };
    const auto present = [&](const char *key) {
        const json::OrderedJson value = member(key);
        return value.is_string() && !json::toQString(value).trimmed().isEmpty();
    };
    m_log.write(QStringLiteral("session-create"),
                {
                    {QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                    {QStringLiteral("manifestUrl"), member("manifestUrl")},
                    {QStringLiteral("headers"), member("headers")},
                    {QStringLiteral("kidPresent"), present("kid")},
                    {QStringLiteral("keyPresent"), present("key")},
                });
    // The probe starts only after the session, its group and its activity time are all registered.
    startEarlyProbe(token, group, session);
    return token;
}

QCoro::Task<> RivexPlayerServer::close() {
    // The listener is taken out first, so port() reports 0 and createSession() refuses while the
    // tables are being emptied.
    http::HttpServer *server = std::exchange(m_http, nullptr);
    m_pageUri.reset();
    ++m_epoch;
    m_sessions.clear();
    m_earlyProbes.clear();
    m_sessionGroups.clear();
    m_groupActivity.clear();
    failClients(QStringLiteral("Rivex Player server closed"), std::nullopt);
    m_imageRecords.clear();
    m_manifestTexts.clear();
    m_manifestSources.clear();
    m_mediaRecords.clear();
    m_recordIndex.clear();
    m_listings.clear();
    for (const std::shared_ptr<History> &history : std::as_const(m_histories))
        stopRecording(*history, {});
    m_histories.clear();
    m_historyOfManifest.clear();
    m_activeHistory.clear();
    m_rewindFolder.reset();
    m_upstream->clear();
    // A second call finds m_http null, skips the listener steps, and clears tables that are
    // already empty.
    if (server) {
        server->close();
        // Later: close() may have been reached from one of its own callbacks.
        server->deleteLater();
    }
    co_return;
}

bool RivexPlayerServer::isTrustedRequest(const http::HttpRequest &request) const {
    // Three tests run in order: Host must name this server, an Origin when sent must be this
    // server over http, and a Sec-Fetch-Site when sent must be same-origin or none. Requests
    // without Origin or Sec-Fetch-Site pass on Host alone.
    const quint16 ownPort = port();
    // DNS rebinding: a foreign name resolving to 127.0.0.1 arrives with that name as Host.
    if (!isOwnHost(request.header("Host"), ownPort))
        return false;
    // Pages of other origins may send requests here; only our own page is served.
    if (request.headers.contains("Origin")) {
        const QByteArray origin = request.header("Origin").trimmed().toLower();
        if (!origin.startsWith("http://") || !isOwnHost(origin.mid(7), ownPort))
            return false;
    }
    if (request.headers.contains("Sec-Fetch-Site")) {
        const QByteArray site = request.header("Sec-Fetch-Site").trimmed().toLower();
        if (site != "same-origin" && site != "none")
            return false;
    }
    return true;
}

void RivexPlayerServer::handleRequest(const http::HttpRequest &request,
                                      std::shared_ptr<HttpResponse> response) {
    // The host check runs before the method check, so a foreign request gets 403 even for methods
    // other than GET or HEAD.
    if (!isTrustedRequest(request)) {
        sendText(*response, 403, QStringLiteral("Forbidden"));
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response->send(405, {{"Allow", "GET, HEAD"}, {"Content-Type", "text/plain; charset=utf-8"}},
                       "Method not allowed");
        return;
    }

    const QString &path = request.path;
    // What a page of this server would fetch; an outside player fetches none of it.
    const bool pageRoutes = !m_policy.handoffRoutesOnly;
    if (path == u"/" && pageRoutes) {
        writeAsset(m_pageAsset, *response);
        return;
    }
    if (pageRoutes && (path == u"/external_player.html" || path == u"/player.css" || path == u"/player.js" ||
                       path == u"/hls.js" || path == u"/shaka.js")) {
        writeAsset(QStringLiteral("assets/player") + path, *response);
        return;
    }
    if (path == u"/hls_probe" && pageRoutes) {
        writeHlsProbeResponse(request, std::move(response));
        return;
    }

    // Segments are split before they are decoded, so an escaped "/" stays inside its segment.
    QStringList segments = rawRequestPath(request.target).split(u'/');
    // A leading '/' yields an empty first segment, which is removed here: "/hls_media/abc.ts"
    // gives ["hls_media", "abc.ts"].
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (segments.size() == 2) {
        const QString route = QUrl::fromPercentEncoding(segments[0].toUtf8());
        const QString token = QUrl::fromPercentEncoding(segments[1].toUtf8());
        // Proxy paths may carry a file extension for players that want one; tokens have no ".".
        const QString proxyToken = token.section(u'.', 0, 0);
        // A player fetching a session's playlist, segments or pictures keeps the session alive
        // (each writer marks it when it finds its record).
        if (route == u"hls_image") {
            writeHlsImageResponse(proxyToken, std::move(response));
            return;
        }
        if (route == u"hls_manifest") {
            writeHlsManifestResponse(proxyToken, std::move(response));
            return;
        }
        if (route == u"hls_media") {
            writeHlsMediaResponse(proxyToken, request, std::move(response));
            return;
        }
        if (route == u"session" && pageRoutes) {
            writeSessionResponse(token, *response);
            return;
        }
    }
    if (segments.size() == 3 && segments[0] == u"session" && pageRoutes) {
        const QString token = QUrl::fromPercentEncoding(segments[1].toUtf8());
        if (segments[2] == u"report") {
            writeReportResponse(token, request, *response);
            return;
        }
        if (segments[2] == u"rewind") {
            writeRewindStatus(token, *response);
            return;
        }
        if (segments[2] == u"record") {
            writeRecordResponse(token, request, *response);
            return;
        }
    }
    if (segments.size() == 3 && segments[0] == u"hls_history") {
        writeHlsHistoryResponse(segments[1], segments[2], std::move(response));
        return;
    }
    // Anything not matched above, including a path with too many or too few segments, answers 404.
    sendText(*response, 404, QStringLiteral("Not found"));
}

void RivexPlayerServer::writeAsset(const QString &asset, HttpResponse &response) const {
    // Assets are read from the application's Qt resources under ":/"; an unreadable one answers
    // 500.
    QFile file(QStringLiteral(":/") + asset);
    if (!file.open(QIODevice::ReadOnly)) {
        sendText(response, 500, QStringLiteral("Asset not available"));
        return;
    }
    response.send(200, {{"Content-Type", contentTypeForAsset(asset)}}, file.readAll());
}

void RivexPlayerServer::writeSessionResponse(const QString &token, HttpResponse &response) {
    const auto it = m_sessions.constFind(token);
    // An unknown token is logged in masked form and answered 404.
    if (it == m_sessions.constEnd()) {
        m_log.write(QStringLiteral("session-miss"),
                    {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))}});
        sendText(response, 404, QStringLiteral("Session not found"));
        return;
    }
    // The session JSON is sent exactly as it was stored by createSession().
    writeJson(response, *it);
}

} // namespace tarvo
