#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "shared/util/strict_utf8.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/hls_unwrapper.h"
#include "desktop/features/player/rivex_player/upstream_client.h"
#include "desktop/features/player/rivex_player/upstream_error.h"
#include "desktop/features/player/rivex_player/wakeup.h"
#include "shared/util/errors.h"

#include <QFile>
#include <QRegularExpression>

namespace tarvo {

namespace {

using http::HttpHeaders;
using http::HttpResponse;
using Fields = RivexPlayerLog::Fields;

constexpr int kMaxTreeDepth = 4;
constexpr int kFlatDepth = 5;

const QString kFallbackUserAgent =
    QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/126.0.0.0 Safari/537.36");

// Thrown into a coroutine whose server closed while it waited: it must not touch the tables.
class ServerClosedError : public StateError {
public:
    ServerClosedError()
        : StateError(QStringLiteral("Rivex Player server was closed")) {}
};

json::OrderedJson text(const QString &value) {
    return value.toStdString();
}

json::OrderedJson urlText(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// The error's message for an answer: an upstream failure without its URL.
QString errorMessage(const std::exception &error) {
    if (const auto *upstream = dynamic_cast<const UpstreamError *>(&error))
        return upstream->message();
    return errorText(error);
}

void sendText(HttpResponse &response, int status, const QString &body) {
    response.send(status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.toUtf8());
}

void writeJson(HttpResponse &response, const json::OrderedJson &value) {
    response.send(200, {{"Content-Type", "application/json; charset=utf-8"}}, json::dump(value));
}

// Arms one wake-up for when the player's connection can take more bytes again; `armed`
// keeps a second one from being queued while the first is pending.
void wakeWhenWritable(HttpResponse &response, const Wakeup &wakeup, const std::shared_ptr<bool> &armed) {
    if (*armed)
        return;
    *armed = true;
    response.whenWritable([wakeup, armed] {
        *armed = false;
        wakeup.notify();
    });
}

QByteArray contentTypeForAsset(const QString &asset) {
    if (asset.endsWith(u".css"))
        return "text/css; charset=utf-8";
    if (asset.endsWith(u".js"))
        return "application/javascript; charset=utf-8";
    return "text/html; charset=utf-8";
}

// A query parameter of the raw query text, decoded as a form value ("+" is a blank).
QString queryParameter(const QByteArray &rawQuery, QByteArrayView name) {
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray key = equals < 0 ? pair : pair.left(equals);
        key.replace('+', ' ');
        if (QByteArray::fromPercentEncoding(key) != name)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return QString();
}

// The text form of a JSON value, as headers given as JSON are read.
QString jsonValueText(const json::OrderedJson &value) {
    switch (value.type()) {
    case json::OrderedJson::value_t::string:
        return json::toQString(value);
    case json::OrderedJson::value_t::array: {
        QStringList parts;
        for (const auto &element : value)
            parts.append(jsonValueText(element));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case json::OrderedJson::value_t::object: {
        QStringList parts;
        for (const auto &[key, element] : value.items())
            parts.append(QString::fromStdString(key) + QStringLiteral(": ") + jsonValueText(element));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    default:
        return QString::fromStdString(
            value.dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace));
    }
}

// Request headers given to the probe as JSON text: an object gives its members as text,
// anything else nothing.
HeaderMap headersFromQuery(const QString &text) {
    HeaderMap headers;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return headers;
    const QByteArray utf8 = trimmed.toUtf8();
    if (json::nestingDepth(utf8) > json::kMaxDepth)
        return headers;
    const auto parsed = json::OrderedJson::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return headers;
    for (const auto &[key, value] : parsed.items())
        headers.set(QString::fromStdString(key), jsonValueText(value));
    return headers;
}

// A referer without a user agent looks like a script to many stream hosts: add a browser's.
HeaderMap withHlsProxyFallbacks(const HeaderMap &headers) {
    if (!headers.containsIgnoringCase(QStringLiteral("referer")) ||
        headers.containsIgnoringCase(QStringLiteral("user-agent")))
        return headers;
    HeaderMap copy = headers;
    copy.set(QStringLiteral("user-agent"), kFallbackUserAgent);
    return copy;
}

// "bytes A-B/T" of an answer whose first `stripped` bytes were cut off.
QByteArray shiftedContentRange(const QByteArray &contentRange, qint64 stripped) {
    if (stripped <= 0 || contentRange.isEmpty())
        return contentRange;
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(contentRange));
    if (!match.hasMatch())
        return {};
    const qint64 first = match.captured(1).toLongLong() + stripped;
    const qint64 last = match.captured(2).toLongLong();
    if (first > last)
        return {};
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
           match.captured(3).toLatin1();
}

// A single "bytes=A-B" or "bytes=A-" range moved by `offset` bytes; none for other forms.
std::optional<QByteArray> shiftedRangeRequest(const QByteArray &range, qint64 offset) {
    static const QRegularExpression single(
        QStringLiteral("^\\s*bytes\\s*=\\s*(\\d{1,15})\\s*-\\s*(\\d{0,15})\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = single.match(QString::fromLatin1(range));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 first = match.captured(1).toLongLong();
    QByteArray out = "bytes=" + QByteArray::number(first + offset) + '-';
    if (!match.captured(2).isEmpty()) {
        const qint64 last = match.captured(2).toLongLong();
        if (last < first)
            return std::nullopt;
        out += QByteArray::number(last + offset);
    }
    return out;
}

// The upstream's "bytes A-B/T" of a range that was moved past a fixed picture prefix, in the
// player's offsets: "bytes A-S - B-S / T-S".
QByteArray unshiftedContentRange(const QByteArray &contentRange, qint64 offset) {
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(contentRange));
    if (!match.hasMatch())
        return {};
    const qint64 first = match.captured(1).toLongLong() - offset;
    const qint64 last = match.captured(2).toLongLong() - offset;
    if (first < 0 || last < first)
        return {};
    const QString total = match.captured(3);
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
           (total == u"*" ? QByteArray("*") : QByteArray::number(total.toLongLong() - offset));
}

// The undecoded path of a request target ("/a/b?x" or, from a proxy, "http://host/a/b?x").
QString rawRequestPath(const QByteArray &target) {
    if (!target.startsWith('/'))
        return QUrl(QString::fromLatin1(target)).path(QUrl::FullyEncoded);
    qsizetype end = target.indexOf('?');
    if (const qsizetype hash = target.indexOf('#'); hash >= 0 && (end < 0 || hash < end))
        end = hash;
    return QString::fromLatin1(end < 0 ? target : target.left(end));
}

bool isWholeRange(const QByteArray &range) {
    QByteArray compact = range.toLower();
    compact.replace(' ', QByteArray());
    return compact == "bytes=0-";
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
    , m_pageAsset(QStringLiteral("assets/player/external_player.html")) {}

RivexPlayerServer::~RivexPlayerServer() {
    ++m_epoch;
    // Before the tables go: dropping the connections cancels running answers.
    delete std::exchange(m_http, nullptr);
}

quint16 RivexPlayerServer::port() const {
    return m_http ? m_http->port() : 0;
}

RivexPlayerServer::TableSizes RivexPlayerServer::tableSizes() const {
    return {m_sessions.size(), m_imageRecords.size(), m_manifestTexts.size(), m_manifestSources.size(),
            m_mediaRecords.size()};
}

QString RivexPlayerServer::newToken() {
    // Random bytes are drawn for many tokens at once: a rewrite registers thousands.
    constexpr qsizetype kTokenBytes = 18;
    if (m_tokenPoolPosition + kTokenBytes > m_tokenPool.size()) {
        m_tokenPool = m_random->bytes(kTokenBytes * 128);
        m_tokenPoolPosition = 0;
    }
    const QByteArray bytes = m_tokenPool.mid(m_tokenPoolPosition, kTokenBytes);
    m_tokenPoolPosition += kTokenBytes;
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
    if (!server->listen(port)) {
        const QString reason = server->errorString();
        delete server;
        throw StateError(
            QStringLiteral("Rivex Player server cannot listen on 127.0.0.1:%1: %2").arg(port).arg(reason));
    }
    m_http = server;
    ++m_epoch;
    m_pageUri = QUrl(QStringLiteral("http://127.0.0.1:%1/external_player.html").arg(server->port()));
    m_log.write(QStringLiteral("server-start"), {{QStringLiteral("uri"), urlText(*m_pageUri)}});
    const QUrl uri = *m_pageUri;
    co_return uri;
}

QUrl RivexPlayerServer::createSessionUri(const json::OrderedJson &session) {
    if (!m_http || !m_pageUri)
        throw StateError(QStringLiteral("Rivex Player server is not ready"));
    const QString token = newToken();
    m_sessions.insert(token, session);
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
    QUrl uri = *m_pageUri;
    uri.setQuery(QStringLiteral("token=") + token);
    return uri;
}

QCoro::Task<> RivexPlayerServer::close() {
    http::HttpServer *server = std::exchange(m_http, nullptr);
    m_pageUri.reset();
    ++m_epoch;
    m_sessions.clear();
    m_imageRecords.clear();
    m_manifestTexts.clear();
    m_manifestSources.clear();
    m_mediaRecords.clear();
    if (server) {
        server->close();
        // Later: close() may have been reached from one of its own callbacks.
        server->deleteLater();
    }
    co_return;
}

bool RivexPlayerServer::isTrustedRequest(const http::HttpRequest &request) const {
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
    if (path == u"/") {
        writeAsset(m_pageAsset, *response);
        return;
    }
    if (path == u"/external_player.html" || path == u"/player.css" || path == u"/player.js") {
        writeAsset(QStringLiteral("assets/player") + path, *response);
        return;
    }
    if (path == u"/hls_probe") {
        writeHlsProbeResponse(request, std::move(response));
        return;
    }

    // Segments are split before they are decoded, so an escaped "/" stays inside its segment.
    QStringList segments = rawRequestPath(request.target).split(u'/');
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    if (segments.size() == 2) {
        const QString route = QUrl::fromPercentEncoding(segments[0].toUtf8());
        const QString token = QUrl::fromPercentEncoding(segments[1].toUtf8());
        // Proxy paths may carry a file extension for players that want one; tokens have no ".".
        const QString proxyToken = token.section(u'.', 0, 0);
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
        if (route == u"session") {
            writeSessionResponse(token, *response);
            return;
        }
    }
    sendText(*response, 404, QStringLiteral("Not found"));
}

void RivexPlayerServer::writeAsset(const QString &asset, HttpResponse &response) const {
    QFile file(QStringLiteral(":/") + asset);
    if (!file.open(QIODevice::ReadOnly)) {
        sendText(response, 500, QStringLiteral("Asset not available"));
        return;
    }
    response.send(200, {{"Content-Type", contentTypeForAsset(asset)}}, file.readAll());
}

void RivexPlayerServer::writeSessionResponse(const QString &token, HttpResponse &response) {
    const auto it = m_sessions.constFind(token);
    if (it == m_sessions.constEnd()) {
        m_log.write(QStringLiteral("session-miss"),
                    {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))}});
        sendText(response, 404, QStringLiteral("Session not found"));
        return;
    }
    writeJson(response, *it);
}

// ---- Stream analysis -------------------------------------------------------------------

QCoro::Task<> RivexPlayerServer::writeHlsProbeResponse(http::HttpRequest request,
                                                       std::shared_ptr<HttpResponse> response) {
    // The probe makes the server fetch for its caller: only the page of a live session may.
    if (!m_sessions.contains(queryParameter(request.rawQuery, "token"))) {
        sendText(*response, 403, QStringLiteral("Forbidden"));
        co_return;
    }
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    const QUrl url = hls::parseUrl(queryParameter(request.rawQuery, "url"));
    if (!hls::isAbsoluteHttpUrl(url)) {
        json::OrderedJson answer = json::OrderedJson::object();
        answer["imagePlaylist"] = false;
        answer["error"] = "Invalid HLS probe URL";
        writeJson(*response, answer);
        co_return;
    }
    const HeaderMap headers =
        withHlsProxyFallbacks(headersFromQuery(queryParameter(request.rawQuery, "headers")));
    const bool headerProxy = !headers.isEmpty();

    std::optional<QString> failureText;
    std::optional<QString> failureMessage;
    try {
        auto budget = std::make_shared<TreeBudget>(
            TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries});
        const QString playlist = co_await httpGetText(url, headers, budget);
        life.check();
        json::OrderedJson notPlaylist = json::OrderedJson::object();
        notPlaylist["imagePlaylist"] = false;
        if (!QStringView(playlist).trimmed().startsWith(u"#EXTM3U")) {
            writeJson(*response, notPlaylist);
            co_return;
        }
        const QList<hls::MediaSegment> segments = hls::parseMediaSegments(playlist, url);
        if (segments.isEmpty()) {
            writeJson(*response, notPlaylist);
            co_return;
        }
        const bool isLive = !hls::playlistHasEndList(playlist);

        SegmentProbe probe;
        const QUrl first(segments.first().url);
        bool fastPath = headerProxy && hls::isLikelyStandardHlsMedia(first);
        if (fastPath) {
            // Headers are all this stream needs from us; its segments look standard.
            probe = {QStringLiteral("video-hls"), QStringLiteral("not-probed"),
                     QStringLiteral("fast-header-proxy"), 0};
        } else {
            probe = co_await probeHlsSegment(first, headers);
            life.check();
        }
        const bool image = !fastPath && probe.kind == u"image-sequence";
        const bool wrapped = !fastPath && probe.kind == u"wrapped-video-hls";
        const bool proxy = fastPath || wrapped || headerProxy || hls::playlistReferencesNestedHls(playlist);

        json::OrderedJson frames =
            image ? proxyHlsImageFrames(segments, headers) : json::OrderedJson::array();
        json::OrderedJson manifestUrl = nullptr;
        if (proxy) {
            const qint64 setting = wrapped ? probe.wrappedVideoOffset : -1;
            const QString path = co_await proxyHlsPlaylistTree(playlist, url, headers, 0, setting, budget);
            life.check();
            manifestUrl = text(path);
        }
        log.write(QStringLiteral("hls-probe"),
                  {
                      {QStringLiteral("manifestUrl"), urlText(url)},
                      {QStringLiteral("frames"), segments.size()},
                      {QStringLiteral("firstContentType"), text(probe.firstContentType)},
                      {QStringLiteral("kind"), text(probe.kind)},
                      {QStringLiteral("signature"), text(probe.signature)},
                      {QStringLiteral("wrappedVideoOffset"), probe.wrappedVideoOffset},
                      {QStringLiteral("headerProxy"), fastPath || headerProxy},
                      {QStringLiteral("imagePlaylist"), image},
                  });
        json::OrderedJson answer = json::OrderedJson::object();
        answer["imagePlaylist"] = image;
        answer["kind"] = proxy ? "wrapped-video-hls" : probe.kind.toStdString();
        answer["firstContentType"] = text(probe.firstContentType);
        answer["signature"] = text(probe.signature);
        answer["wrappedVideoOffset"] = probe.wrappedVideoOffset;
        answer["stripPrefixBytes"] = wrapped ? probe.wrappedVideoOffset : qint64(-1);
        answer["manifestUrl"] = manifestUrl;
        const double duration = image && !frames.empty() ? frames.back()["end"].get<double>() : 0.0;
        answer["frames"] = std::move(frames);
        if (image)
            answer["duration"] = duration;
        else
            answer["duration"] = 0;
        answer["isLive"] = isLive;
        writeJson(*response, answer);
        co_return;
    } catch (const std::exception &error) {
        failureText = errorText(error);
        failureMessage = errorMessage(error);
    } catch (...) {
        failureText = failureMessage = QStringLiteral("Unknown error");
    }
    log.write(QStringLiteral("hls-probe-error"),
              {{QStringLiteral("manifestUrl"), urlText(url)}, {QStringLiteral("error"), text(*failureText)}});
    json::OrderedJson answer = json::OrderedJson::object();
    answer["imagePlaylist"] = false;
    answer["error"] = text(*failureMessage);
    writeJson(*response, answer);
}

QCoro::Task<RivexPlayerServer::SegmentProbe> RivexPlayerServer::probeHlsSegment(QUrl uri, HeaderMap headers) {
    headers.replaceIgnoringCase(QStringLiteral("range"), QStringLiteral("bytes=0-4095"));
    const RivexPlayerServerPolicy policy = m_policy;
    UpstreamClient client(policy);
    co_await client.open(uri, headers);
    SegmentProbe probe;
    probe.firstContentType = client.contentType();
    const int status = client.status();
    if (status < 200 || status > 399) {
        probe.kind = QStringLiteral("blocked");
        probe.signature = QStringLiteral("status-") + QString::number(status);
        co_return probe;
    }
    client.startDeadline(
        policy.probeBodyTimeout,
        QStringLiteral("HLS segment probe took longer than %1 ms").arg(policy.probeBodyTimeout.count()));
    const QByteArray prefix = co_await client.readPrefix(hls::kProbeBytes);
    probe.kind = hls::classifySegmentBytes(prefix, probe.firstContentType);
    probe.signature = hls::byteSignature(prefix);
    probe.wrappedVideoOffset = hls::wrappedVideoOffset(prefix);
    co_return probe;
}

json::OrderedJson RivexPlayerServer::proxyHlsImageFrames(const QList<hls::MediaSegment> &segments,
                                                         const HeaderMap &headers) {
    json::OrderedJson frames = json::OrderedJson::array();
    for (const hls::MediaSegment &segment : segments) {
        const QString token = newToken();
        m_imageRecords.insert(token, {segment.url, headers});
        json::OrderedJson frame = json::OrderedJson::object();
        frame["url"] = text(hls::proxyPath(u"hls_image", token, hls::imageExtension(segment.url)));
        frame["duration"] = segment.duration;
        frame["start"] = segment.start;
        frame["end"] = segment.end;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// ---- Playlists -------------------------------------------------------------------------

QCoro::Task<QString> RivexPlayerServer::httpGetText(QUrl uri, HeaderMap headers,
                                                    std::shared_ptr<TreeBudget> budget) {
    if (budget && budget->fetchesLeft-- <= 0)
        throw UpstreamError(QStringLiteral("HLS playlist tree names more than %1 playlists")
                                .arg(m_policy.maxPlaylistFetchesPerTree),
                            uri);
    const RivexPlayerServerPolicy policy = m_policy;
    UpstreamClient client(policy);
    co_await client.openWithRetry(uri, headers, policy.playlistAttempts,
                                  QStringLiteral("HLS manifest returned"));
    client.startDeadline(
        policy.playlistBodyTimeout,
        QStringLiteral("HLS manifest body took longer than %1 ms").arg(policy.playlistBodyTimeout.count()));
    const QByteArray body = co_await client.readAll(
        policy.maxPlaylistBytes,
        QStringLiteral("HLS manifest is larger than %1 bytes").arg(policy.maxPlaylistBytes));
    std::optional<QString> playlist = decodeStrictUtf8(body);
    if (!playlist)
        throw UpstreamError(QStringLiteral("HLS manifest is not valid UTF-8"), uri);
    const qint64 entries = hls::countPlaylistEntries(*playlist);
    if (entries > policy.maxPlaylistEntries)
        throw UpstreamError(
            QStringLiteral("HLS manifest has more than %1 entries").arg(policy.maxPlaylistEntries), uri);
    if (budget && (budget->entriesLeft -= entries) < 0)
        throw UpstreamError(
            QStringLiteral("HLS playlist tree has more than %1 entries").arg(policy.maxTreeEntries), uri);
    co_return *playlist;
}

QCoro::Task<QString> RivexPlayerServer::proxyHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers,
                                                             int depth, qint64 stripPrefixBytes,
                                                             std::shared_ptr<TreeBudget> budget) {
    if (depth > kMaxTreeDepth)
        co_return proxyHlsVideoManifest(text, uri, headers, stripPrefixBytes);
    const Lifeline life = lifeline();
    const QString token = newToken();
    const QString rewritten =
        co_await rewriteHlsPlaylistTree(text, uri, headers, depth, stripPrefixBytes, budget);
    life.check();
    m_manifestSources.insert(token, {uri, headers, stripPrefixBytes, depth});
    m_manifestTexts.insert(token, rewritten);
    co_return hls::proxyPath(u"hls_manifest", token, QStringLiteral("m3u8"));
}

QCoro::Task<QString> RivexPlayerServer::rewriteHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers,
                                                               int depth, qint64 stripPrefixBytes,
                                                               std::shared_ptr<TreeBudget> budget) {
    if (depth > kMaxTreeDepth)
        co_return rewriteHlsVideoManifest(text, uri, headers, stripPrefixBytes);
    const Lifeline life = lifeline();
    const auto proxyResource = [&](const QString &resource) {
        return proxyHlsResourceUrl(resource, headers);
    };
    const hls::UrlResolver resolver(uri);
    const QList<QStringView> lines = hls::lineViews(text); // views into `text`, which this frame owns
    hls::LineWriter out(text.size() + lines.size() * 24);
    // A URI is a variant only directly below its #EXT-X-STREAM-INF line.
    bool afterVariant = false;
    for (const QStringView line : lines) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            out.append(line);
            afterVariant = false;
        } else if (trimmed.startsWith(u"#EXT-X-STREAM-INF")) {
            out.append(line);
            afterVariant = true;
        } else if (trimmed.startsWith(u"#EXT-X-MEDIA")) {
            const QString rewritten = co_await rewriteHlsUriAttributes(line.toString(), uri, headers,
                                                                       stripPrefixBytes, depth, budget);
            life.check();
            if (!rewritten.isEmpty())
                out.append(rewritten);
            afterVariant = false;
        } else if (trimmed.startsWith(u'#')) {
            if (hls::uriTagOf(trimmed) == hls::UriTag::none)
                out.append(line);
            else
                out.append(hls::rewriteTagUris(line.toString(), resolver, proxyResource));
            afterVariant = false;
        } else {
            const QString resolved = resolver.resolve(trimmed);
            if (afterVariant || trimmed.contains(u".m3u8", Qt::CaseInsensitive)) {
                const QUrl childUrl(resolved);
                const QString child = co_await httpGetText(childUrl, headers, budget);
                life.check();
                const QString path = co_await proxyHlsPlaylistTree(child, childUrl, headers, depth + 1,
                                                                   stripPrefixBytes, budget);
                life.check();
                out.append(path);
            } else {
                out.append(proxyHlsMediaUrl(resolved, headers, stripPrefixBytes));
            }
            afterVariant = false;
        }
    }
    co_return out.take();
}

QCoro::Task<QString> RivexPlayerServer::rewriteHlsUriAttributes(QString line, QUrl uri, HeaderMap headers,
                                                                qint64 stripPrefixBytes, int depth,
                                                                std::shared_ptr<TreeBudget> budget) {
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    QString out = line;
    const QList<hls::UriAttribute> attributes = hls::uriAttributes(line);
    // Last to first, so earlier match positions stay valid while the line changes.
    for (auto it = attributes.crbegin(); it != attributes.crend(); ++it) {
        const QUrl resolved = hls::resolveReference(uri, it->value);
        if (!it->value.toLower().contains(u".m3u8")) {
            // Not a playlist we follow (subtitles, ".m3u", a query form): an absolute upstream
            // address, as for the other tags, since a relative one would resolve against this
            // server's own manifest path.
            if (hls::isAbsoluteHttpUrl(resolved))
                out = hls::withUriAttribute(out, *it, resolved.toString(QUrl::FullyEncoded));
            continue;
        }
        QString path;
        std::optional<QString> skipped;
        try {
            const QString child = co_await httpGetText(resolved, headers, budget);
            life.check();
            path =
                co_await proxyHlsPlaylistTree(child, resolved, headers, depth + 1, stripPrefixBytes, budget);
            life.check();
        } catch (const ServerClosedError &) {
            throw;
        } catch (const std::exception &error) {
            if (!hls::isOptionalMediaLine(line))
                throw;
            skipped = errorText(error);
        }
        if (skipped) {
            // A rendition the player may do without: leave it out rather than fail the stream.
            log.write(QStringLiteral("hls-optional-media-skip"), {{QStringLiteral("uri"), urlText(resolved)},
                                                                  {QStringLiteral("error"), text(*skipped)}});
            co_return QString();
        }
        out = hls::withUriAttribute(out, *it, path);
    }
    co_return out;
}

QString RivexPlayerServer::proxyHlsVideoManifest(const QString &text, const QUrl &uri,
                                                 const HeaderMap &headers, qint64 stripPrefixBytes) {
    const QString token = newToken();
    const QString rewritten = rewriteHlsVideoManifest(text, uri, headers, stripPrefixBytes);
    m_manifestSources.insert(token, {uri, headers, stripPrefixBytes, kFlatDepth});
    m_manifestTexts.insert(token, rewritten);
    return hls::proxyPath(u"hls_manifest", token, QStringLiteral("m3u8"));
}

QString RivexPlayerServer::rewriteHlsVideoManifest(const QString &text, const QUrl &uri,
                                                   const HeaderMap &headers, qint64 stripPrefixBytes) {
    return hls::rewriteFlat(
        text, uri, [&](const QString &media) { return proxyHlsMediaUrl(media, headers, stripPrefixBytes); },
        [&](const QString &resource) { return proxyHlsResourceUrl(resource, headers); });
}

QString RivexPlayerServer::proxyHlsMediaUrl(const QString &uri, const HeaderMap &headers,
                                            qint64 stripPrefixBytes) {
    const QString token = newToken();
    m_mediaRecords.insert(token, {uri, headers, stripPrefixBytes});
    return hls::proxyPath(u"hls_media", token, hls::segmentExtension(uri, stripPrefixBytes));
}

QString RivexPlayerServer::proxyHlsResourceUrl(const QString &uri, const HeaderMap &headers) {
    const QString token = newToken();
    m_mediaRecords.insert(token, {uri, headers, 0});
    return hls::proxyPath(u"hls_media", token, hls::resourceExtension(uri));
}

QCoro::Task<> RivexPlayerServer::writeHlsManifestResponse(QString token,
                                                          std::shared_ptr<HttpResponse> response) {
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    std::optional<QString> cached;
    if (const auto it = m_manifestTexts.constFind(token); it != m_manifestTexts.constEnd())
        cached = *it;
    const auto source = m_manifestSources.constFind(token);
    if (source != m_manifestSources.constEnd() && hls::isAbsoluteUrl(source->url)) {
        const ManifestSource record = *source;
        const HeaderMap headers = withHlsProxyFallbacks(record.headers);
        std::optional<QString> failure;
        try {
            auto budget = std::make_shared<TreeBudget>(
                TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries});
            const QString fresh = co_await httpGetText(record.url, headers, budget);
            life.check();
            const QString rewritten = co_await rewriteHlsPlaylistTree(
                fresh, record.url, headers, record.depth, record.stripPrefixBytes, budget);
            life.check();
            m_manifestTexts.insert(token, rewritten);
            cached = rewritten;
        } catch (const std::exception &error) {
            failure = errorText(error);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        if (failure) {
            log.write(QStringLiteral("hls-manifest-refresh-error"),
                      {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                       {QStringLiteral("uri"), urlText(record.url)},
                       {QStringLiteral("error"), text(*failure)}});
        }
    }
    if (!cached) {
        sendText(*response, 404, QStringLiteral("HLS manifest not found"));
        co_return;
    }
    response->send(200, {{"Content-Type", "application/vnd.apple.mpegurl; charset=utf-8"}}, cached->toUtf8());
}

// ---- Segments and frames ---------------------------------------------------------------

QCoro::Task<> RivexPlayerServer::writeHlsMediaResponse(QString token, http::HttpRequest request,
                                                       std::shared_ptr<HttpResponse> response) {
    const auto found = m_mediaRecords.constFind(token);
    if (found == m_mediaRecords.constEnd() || !hls::isAbsoluteHttpUrl(QUrl(found->url))) {
        sendText(*response, 404, QStringLiteral("HLS media not found"));
        co_return;
    }
    const MediaRecord record = *found;
    const RivexPlayerLog log = m_log;
    const RivexPlayerServerPolicy policy = m_policy;
    HeaderMap headers = withHlsProxyFallbacks(record.headers);
    // Byte-range playlists ask for parts of a file; the upstream must see the same range.
    // "bytes=0-" (what ffmpeg and media elements send for a whole file) asks for nothing
    // less than the whole segment: it is not passed on, so an unwrapped segment is answered
    // whole instead of as a range whose offsets no longer match the bytes sent.
    // The player counts in unwrapped bytes: behind a picture prefix of known length its range
    // is asked for that much further on, and the answer needs no unwrapping.
    qint64 rangeShift = 0;
    if (const QByteArray range = request.header("Range"); !range.isEmpty() && !isWholeRange(range)) {
        std::optional<QByteArray> shifted;
        if (record.stripPrefixBytes > 0)
            shifted = shiftedRangeRequest(range, record.stripPrefixBytes);
        if (shifted)
            rangeShift = record.stripPrefixBytes;
        headers.replaceIgnoringCase(QStringLiteral("Range"), QString::fromLatin1(shifted.value_or(range)));
    }

    const Wakeup wakeup;
    UpstreamClient client(policy, wakeup);
    // The player leaving ends the upstream transfer as well.
    QObject watcher;
    QObject::connect(response.get(), &HttpResponse::cancelled, &watcher,
                     [&client] { client.fail(QStringLiteral("The player closed the connection")); });
    auto waitingForRoom = std::make_shared<bool>(false);

    bool started = false;
    bool begun = false;
    int status = 0;
    QByteArray contentRange;
    // The length announced to the player, and the bytes it was handed.
    std::optional<qint64> announced;
    qint64 written = 0;
    std::optional<QString> failure;
    try {
        co_await client.openWithRetry(QUrl(record.url), headers, policy.mediaAttempts,
                                      QStringLiteral("HLS media returned"));
        status = client.status();
        if (status == 206)
            contentRange = client.rawHeader("Content-Range");
        started = true;

        hls::HlsUnwrapper unwrapper(rangeShift > 0 ? 0 : record.stripPrefixBytes);
        // The head goes out with the first bytes: by then the unwrapper knows how much of a
        // ranged answer it cut off.
        const auto begin = [&] {
            if (begun)
                return;
            begun = true;
            HttpHeaders head{{"Content-Type", "video/mp2t"}};
            // A known length goes on when the bytes pass unchanged or lose a prefix of known
            // length: the player then reads a framed body instead of chunks.
            std::optional<qint64> length;
            if (const std::optional<qint64> upstream = client.contentLength()) {
                if (record.stripPrefixBytes == 0 || rangeShift > 0)
                    length = upstream;
                else if (record.stripPrefixBytes > 0 && *upstream >= record.stripPrefixBytes)
                    length = *upstream - record.stripPrefixBytes;
            }
            const QByteArray shifted = rangeShift > 0
                                           ? unshiftedContentRange(contentRange, rangeShift)
                                           : shiftedContentRange(contentRange, unwrapper.strippedBytes());
            if (!shifted.isEmpty())
                head.add("Content-Range", shifted);
            announced = length;
            response->begin(status, head, length);
        };
        if (response->isHeadRequest()) {
            begin();
            response->end();
            co_return;
        }
        client.startDeadline(
            policy.transferTimeout,
            QStringLiteral("HLS media transfer took longer than %1 ms").arg(policy.transferTimeout.count()));
        for (;;) {
            if (begun && response->shouldPause() && !client.hasFailed()) {
                wakeWhenWritable(*response, wakeup, waitingForRoom);
                co_await wakeup.wait();
                continue;
            }
            const std::optional<QByteArray> chunk = client.takeAvailable(policy.upstreamReadBufferBytes);
            if (!chunk)
                break;
            if (chunk->isEmpty()) {
                co_await wakeup.wait();
                continue;
            }
            const QByteArray out = unwrapper.feed(*chunk);
            if (!out.isEmpty()) {
                begin();
                if (!response->write(out))
                    throw UpstreamError(QStringLiteral("The player closed the connection"));
                written += out.size();
            }
        }
        const QByteArray rest = unwrapper.finish();
        begin();
        if (!rest.isEmpty() && !response->write(rest))
            throw UpstreamError(QStringLiteral("The player closed the connection"));
        written += rest.size();
        response->end();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // With a length announced, a player may hang up as soon as it has every byte, before the
    // upstream's end has been seen here: it got the whole segment, which is no failure.
    if (begun && announced && written >= *announced) {
        co_return;
    }
    if (!started) {
        sendText(*response, 502, QStringLiteral("HLS media failed"));
    } else {
        if (!begun)
            response->begin(status, {{"Content-Type", "video/mp2t"}});
        response->abort(); // ends the answer visibly short
    }
    log.write(QStringLiteral("hls-media-error"),
              {
                  {QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                  {QStringLiteral("url"), text(record.url)},
                  {QStringLiteral("error"), text(*failure)},
              });
}

QCoro::Task<> RivexPlayerServer::writeHlsImageResponse(QString token,
                                                       std::shared_ptr<HttpResponse> response) {
    const auto found = m_imageRecords.constFind(token);
    if (found == m_imageRecords.constEnd() || !hls::isAbsoluteHttpUrl(QUrl(found->url))) {
        sendText(*response, 404, QStringLiteral("Image frame not found"));
        co_return;
    }
    const ImageRecord record = *found;
    const RivexPlayerLog log = m_log;
    const RivexPlayerServerPolicy policy = m_policy;

    const Wakeup wakeup;
    UpstreamClient client(policy, wakeup);
    QObject watcher;
    QObject::connect(response.get(), &HttpResponse::cancelled, &watcher,
                     [&client] { client.fail(QStringLiteral("The player closed the connection")); });
    auto waitingForRoom = std::make_shared<bool>(false);

    bool started = false;
    std::optional<qint64> announced;
    qint64 written = 0;
    std::optional<QString> failure;
    try {
        co_await client.open(QUrl(record.url), withHlsProxyFallbacks(record.headers));
        announced = client.contentLength();
        HttpHeaders head;
        if (const QByteArray type = client.rawHeader("Content-Type"); !type.isEmpty())
            head.add("Content-Type", type);
        started = true;
        response->begin(client.status(), head, client.contentLength());
        if (response->isHeadRequest()) {
            response->end();
            co_return;
        }
        client.startDeadline(policy.transferTimeout,
                             QStringLiteral("Image frame transfer took longer than %1 ms")
                                 .arg(policy.transferTimeout.count()));
        for (;;) {
            if (response->shouldPause() && !client.hasFailed()) {
                wakeWhenWritable(*response, wakeup, waitingForRoom);
                co_await wakeup.wait();
                continue;
            }
            const std::optional<QByteArray> chunk = client.takeAvailable(policy.upstreamReadBufferBytes);
            if (!chunk)
                break;
            if (chunk->isEmpty()) {
                co_await wakeup.wait();
                continue;
            }
            if (!response->write(*chunk))
                throw UpstreamError(QStringLiteral("The player closed the connection"));
            written += chunk->size();
        }
        response->end();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // A player that read the whole announced frame may close before the upstream's end
    // arrives here: that frame was delivered, not failed.
    if (started && announced && written >= *announced)
        co_return;
    if (!started)
        sendText(*response, 502, QStringLiteral("Image frame failed"));
    else
        response->abort();
    log.write(QStringLiteral("hls-image-error"),
              {
                  {QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                  {QStringLiteral("url"), text(record.url)},
                  {QStringLiteral("error"), text(*failure)},
              });
}

} // namespace tarvo
