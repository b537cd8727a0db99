/*
 * Answers HTTP requests under /media/ by splitting the path into an area and a name and passing
 * each area to a serve method that either streams a file the MediaLibrary prepared or builds a
 * playlist from its list of on-demand segments. Most routes call requireReady before they touch
 * library files, so they answer 503 while the media is being made and 500 after a failure. Guarded
 * routes call passes first, so a refusal (403) wins over readiness. The only state that changes
 * between requests is the dying stream's birth time and the list of exchanges held open by the
 * silent check sample.
 */
#include "reference_backend/media_routes.h"

#include "reference_backend/demo_pages.h"
#include "reference_backend/file_streamer.h"
#include "reference_backend/live_playlist.h"
#include "reference_backend/stream_guard.h"
#include "shared/util/json.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarvo::backend {

namespace {

// Content types used by more than one route; the last one also marks key and fragment bodies that
// players should not sniff.
constexpr auto kPlaylistType = "application/vnd.apple.mpegurl";
constexpr auto kHtmlType = "text/html; charset=utf-8";
constexpr auto kBytesType = "application/octet-stream";

// Reads a big-endian 32-bit value at `at`; the caller must make sure four bytes exist there, as
// withoutLeadingBoxes does by checking the size first.
quint32 be32(const QByteArray &bytes, qsizetype at) {
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
           (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// The inverse of be32: for example, 1000 becomes the bytes 00 00 03 E8.
QByteArray u32(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The char cast keeps only the low byte of each shift, so byte i holds bits 31-8i down to
        // 24-8i.
        out[i] = char(value >> (24 - 8 * i));
    }
    return out;
}

// `bytes` without the boxes of these types at its start.
QByteArray withoutLeadingBoxes(QByteArray bytes, const QList<QByteArray> &types) {
    // An ISO BMFF box starts with a 4-byte size and a 4-byte type, so the type is bytes 4 to 7;
    // the loop removes boxes only while the first one has a listed type.
    while (bytes.size() >= 8 && types.contains(bytes.mid(4, 4))) {
        const quint32 size = be32(bytes, 0);
        // A size under 8, including 0 (which means the box runs to the end of the file), or a size
        // past the end stops the stripping and returns the rest unchanged rather than cutting a
        // wrong number of bytes.
        if (size < 8 || size > quint32(bytes.size())) {
            break;
        }
        bytes.remove(0, qsizetype(size));
    }
    return bytes;
}

// An event message box (version 0) that a live origin puts in front of a fragment.
QByteArray emsgBox(quint32 id) {
    // The body is version and flags (4 zero bytes), then scheme_id_uri and value as NUL-terminated
    // strings (the lengths 21 and 2 include the terminators), then timescale 1000, presentation
    // time delta 0, event duration 0, the id, and the message data "tarvo".
    const QByteArray body = QByteArray(4, '\0') + QByteArray("urn:tarvo:demo:event", 21) +
                            QByteArray("1", 2) + u32(1000) + u32(0) + u32(0) + u32(id) + "tarvo";
    // The box size counts the body plus its own 8-byte header; for example, a body of 49 bytes
    // gives a size of 57.
    return u32(quint32(body.size() + 8)) + "emsg" + body;
}

// Picks the type from the name's extension alone; wrapped and fragment routes pass their own type
// instead, so only plain file routes rely on this.
QByteArray contentTypeOf(const QString &name) {
    if (name.endsWith(QStringLiteral(".m3u8"))) {
        return kPlaylistType;
    }
    if (name.endsWith(QStringLiteral(".ts"))) {
        return "video/mp2t";
    }
    if (name.endsWith(QStringLiteral(".mpd"))) {
        return "application/dash+xml";
    }
    if (name.endsWith(QStringLiteral(".m4s"))) {
        return "video/iso.segment";
    }
    if (name.endsWith(QStringLiteral(".jpg"))) {
        return "image/jpeg";
    }
    if (name.endsWith(QStringLiteral(".aac"))) {
        return "audio/aac";
    }
    return "application/octet-stream";
}

// Players on other loopback origins (the app's player page) read these directly.
http::HttpHeaders mediaHeaders() {
    // Every media answer carries these two headers; HTML pages from servePage do not, since only
    // players read media across origins.
    return http::HttpHeaders{{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-cache"}};
}

void sendPlain(const ExchangePtr &exchange, int status, const QByteArray &text) {
    http::HttpHeaders headers = mediaHeaders();
    headers.set("Content-Type", "text/plain; charset=utf-8");
    exchange->send(status, headers, text);
}

} // namespace

MediaRoutes::MediaRoutes(MediaLibrary &library, QString baseUrl)
    : m_library(library)
    , m_baseUrl(std::move(baseUrl)) {}

// Checks methods first, then matches areas one by one; the exact paths and three-part daddy and
// checks paths come before the name.isEmpty test, because they either have no name or have more
// than two parts.
void MediaRoutes::handle(const ExchangePtr &exchange) {
    const http::HttpRequest &request = exchange->request();
    // A CORS preflight: allows Range so cross-origin players can ask for byte ranges.
    if (request.method == "OPTIONS") {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
        headers.set("Access-Control-Allow-Headers", "Range");
        exchange->send(204, headers, {});
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Allow", "GET, HEAD, OPTIONS");
        headers.set("Content-Type", "text/plain; charset=utf-8");
        exchange->send(405, headers, "Media is read with GET.\n");
        return;
    }

    // "/media/<area>/<rest>"; the rest is one plain name or a short fixed path.
    const QStringList parts = request.path.mid(QStringLiteral("/media/").size()).split(QLatin1Char('/'));
    const QString area = parts.value(0);
    const QString name = parts.size() == 2 ? parts.value(1) : QString();

    if (area == QStringLiteral("status") && parts.size() == 1) {
        status(exchange);
        return;
    }
    if (area == QStringLiteral("web") && name == QStringLiteral("hls.min.js")) {
        const QByteArray script = DemoPages::hlsJs();
        if (script.isEmpty()) {
            sendPlain(exchange, 404,
                      "hls.js was not bundled into this build: run scripts/setup and build again.\n");
            return;
        }
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", "text/javascript; charset=utf-8");
        exchange->send(200, headers, script);
        return;
    }
    if (area == QStringLiteral("embed") && name == QStringLiteral("player.html")) {
        servePage(exchange, DemoPages::render(QStringLiteral("embed_player.html"),
                                              {{QStringLiteral("STREAM_URL"),
                                                m_baseUrl + QStringLiteral("/media/live/index.m3u8")}}));
        return;
    }
    if (area == QStringLiteral("embed") && name == QStringLiteral("ad.html")) {
        servePage(exchange, DemoPages::render(QStringLiteral("embed_ad.html")));
        return;
    }
    if (area == QStringLiteral("daddy") && parts.size() == 3) {
        const QString section = parts.value(1);
        const QString file = parts.value(2);
        if (section == QStringLiteral("ads") && file == QStringLiteral("adbanner.html")) {
            servePage(exchange, DemoPages::render(QStringLiteral("daddy_ad.html")));
            return;
        }
        if (section == QStringLiteral("stream") && file == QStringLiteral("stream-51.php")) {
            // A refused request is already answered by passes, so the route returns either way.
            if (passes(exchange, StreamGuard::liveTvSite())) {
                servePage(exchange, DemoPages::render(QStringLiteral("daddy_stream.html")));
            }
            return;
        }
        if (section == QStringLiteral("premiumtv") && file == QStringLiteral("daddylivehd.php")) {
            if (!passes(exchange, StreamGuard::liveTvSite())) {
                return;
            }
            // Only channel 51 exists; any other id, or no id, gets 404 once the guard has passed.
            if (request.query.queryItemValue(QStringLiteral("id")) != QStringLiteral("51")) {
                sendPlain(exchange, 404, "No such channel.\n");
                return;
            }
            servePage(exchange, DemoPages::liveTvPlayerFrame(m_baseUrl +
                                                             QStringLiteral("/media/daddy/hls/index.m3u8")));
            return;
        }
        if (section == QStringLiteral("hls")) {
            // The playlist lists bare segment names, so the player asks for them under
            // /media/daddy/hls/ and the else branch serves them from the vod folder behind the
            // same guard.
            if (!passes(exchange, StreamGuard::liveTvSite()) || !requireReady(exchange)) {
                return;
            }
            if (file == QStringLiteral("index.m3u8")) {
                serveLive(exchange, QString());
            } else {
                serveFile(exchange, QStringLiteral("vod"), file);
            }
            return;
        }
    }

    if (area == QStringLiteral("checks") && parts.size() == 3) {
        // The third part of the path is not read; only the sample name in the middle decides the
        // answer.
        serveCheckSample(exchange, parts.value(1));
        return;
    }
    if (name.isEmpty()) {
        sendPlain(exchange, 404, "Not found\n");
        return;
    }
    // Areas whose files are served as they were made, looked up by folder name.
    static const QStringList generated = {QStringLiteral("vod"),           QStringLiteral("multi"),
                                          QStringLiteral("frames"),        QStringLiteral("dash"),
                                          QStringLiteral("dash-clearkey"), QStringLiteral("audio")};
    if (generated.contains(area)) {
        if (requireReady(exchange)) {
            serveFile(exchange, area, name);
        }
        return;
    }
    if (area == QStringLiteral("live")) {
        if (name != QStringLiteral("index.m3u8")) {
            sendPlain(exchange, 404, "Not found\n");
        } else if (requireReady(exchange)) {
            // "../vod/" makes each segment resolve from /media/live/ to /media/vod/, so live
            // segments are plain on-demand files.
            serveLive(exchange, QStringLiteral("../vod/"));
        }
        return;
    }
    if (area == QStringLiteral("dying")) {
        if (requireReady(exchange)) {
            serveDying(exchange, name);
        }
        return;
    }
    if (area == QStringLiteral("protected") || area == QStringLiteral("protected-ua")) {
        const StreamGuard guard =
            area == QStringLiteral("protected") ? StreamGuard::stadiumPass() : StreamGuard::stadiumPassBox();
        if (passes(exchange, guard) && requireReady(exchange)) {
            serveOnDemand(exchange, name);
        }
        return;
    }
    if (area == QStringLiteral("aes")) {
        if (requireReady(exchange)) {
            serveEncrypted(exchange, name);
        }
        return;
    }
    if (area.startsWith(QStringLiteral("fmp4-"))) {
        const QString box = area.mid(5);
        // Only these three variants exist: "fmp4-emsg", for example, gives box "emsg".
        if (box != u"styp" && box != u"sidx" && box != u"emsg") {
            sendPlain(exchange, 404, "Not found\n");
        } else if (requireReady(exchange)) {
            serveFragments(exchange, name, box);
        }
        return;
    }
    if (area == QStringLiteral("wrapped-png") || area == QStringLiteral("wrapped-jpeg")) {
        if (requireReady(exchange)) {
            serveWrapped(exchange, name, area == QStringLiteral("wrapped-png"));
        }
        return;
    }
    sendPlain(exchange, 404, "Not found\n");
}

void MediaRoutes::status(const ExchangePtr &exchange) {
    json::OrderedJson body = json::OrderedJson::object();
    const MediaLibrary::State state = m_library.state();
    body["ready"] = state == MediaLibrary::State::Ready;
    // Idle counts as "preparing" too, since start may not have run yet.
    body["state"] = state == MediaLibrary::State::Ready    ? "ready"
                    : state == MediaLibrary::State::Failed ? "failed"
                                                           : "preparing";
    body["error"] = m_library.error().isEmpty() ? json::OrderedJson(nullptr)
                                                : json::OrderedJson(m_library.error().toStdString());
    body["seconds"] = m_library.seconds();
    http::HttpHeaders headers = mediaHeaders();
    headers.set("Content-Type", "application/json; charset=utf-8");
    exchange->send(200, headers, json::dump(body));
}

// Returns true only when Ready; otherwise it has already answered, so the caller must return
// without sending again.
bool MediaRoutes::requireReady(const ExchangePtr &exchange) {
    switch (m_library.state()) {
    case MediaLibrary::State::Ready:
        return true;
    case MediaLibrary::State::Failed:
        sendPlain(exchange, 500, "The sample media could not be made: " + m_library.error().toUtf8() + '\n');
        return false;
    // Idle and Preparing both land here; Retry-After tells clients to poll again in 5 seconds.
    default: {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", "text/plain; charset=utf-8");
        headers.set("Retry-After", "5");
        exchange->send(
            503, headers,
            "The sample media is being made (first start takes a few seconds); try again shortly.\n");
        return false;
    }
    }
}

bool MediaRoutes::passes(const ExchangePtr &exchange, const StreamGuard &guard) {
    // An empty refusal means the guard lets the request through; any other text becomes the body
    // of the 403.
    const QByteArray refusal = guard.refusal(exchange->request());
    if (refusal.isEmpty()) {
        return true;
    }
    sendPlain(exchange, 403, refusal);
    return false;
}

void MediaRoutes::serveFile(const ExchangePtr &exchange, const QString &folder, const QString &name,
                            const QByteArray &prefix, const QByteArray &contentType) {
    // filePath returns an empty path for a name that is not a plain file name or not in the
    // folder, so a path like "../x" ends in 404 here.
    const QString path = m_library.filePath(folder, name);
    if (path.isEmpty()) {
        sendPlain(exchange, 404, "Not found\n");
        return;
    }
    // The prefix bytes go out before the file's contents, and contentType, when given, replaces
    // the type guessed from the name.
    FileStreamer::stream(exchange, ByteSource{prefix, path},
                         contentType.isEmpty() ? contentTypeOf(name) : contentType, mediaHeaders());
}

void MediaRoutes::serveOnDemand(const ExchangePtr &exchange, const QString &name) {
    if (name == QStringLiteral("index.m3u8")) {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", kPlaylistType);
        // The playlist is built on each request from the library's segment list, not read from the
        // vod folder's own playlist.
        exchange->send(200, headers, onDemandPlaylist(QStringLiteral(".ts")));
        return;
    }
    serveFile(exchange, QStringLiteral("vod"), name);
}

void MediaRoutes::serveWrapped(const ExchangePtr &exchange, const QString &name, bool png) {
    const QString extension = png ? QStringLiteral(".png") : QStringLiteral(".jpg");
    if (name == QStringLiteral("index.m3u8")) {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", kPlaylistType);
        exchange->send(200, headers, onDemandPlaylist(extension));
        return;
    }
    // Only names with the picture extension map to segments; "seg_003.ts" asked under wrapped-png
    // gets 404.
    if (!name.endsWith(extension)) {
        sendPlain(exchange, 404, "Not found\n");
        return;
    }
    // A real picture, then the transport stream right behind it, under a picture's type.
    const QString segment = name.chopped(extension.size()) + QStringLiteral(".ts");
    serveFile(exchange, QStringLiteral("vod"), segment,
              png ? m_library.pngWrapper() : m_library.jpegWrapper(),
              png ? QByteArray("image/png") : QByteArray("image/jpeg"));
}

void MediaRoutes::serveEncrypted(const ExchangePtr &exchange, const QString &name) {
    if (name == QStringLiteral("index.m3u8")) {
        QByteArray playlist = onDemandPlaylist(QStringLiteral(".ts"));
        // Each segment's IV is its sequence number (no IV attribute).
        playlist.replace("#EXT-X-PLAYLIST-TYPE:VOD\n",
                         "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-KEY:METHOD=AES-128,URI=\"stream.key\"\n");
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", kPlaylistType);
        exchange->send(200, headers, playlist);
        return;
    }
    if (name == QStringLiteral("stream.key")) {
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", kBytesType);
        // The key is sent as its 16 raw bytes, decoded from the hex constant, without the guard or
        // readiness check that the segments need.
        exchange->send(200, headers, QByteArray::fromHex(MediaLibrary::kAesKey));
        return;
    }
    // The segment files in the aes folder share their names with the vod folder, so the same
    // playlist names serve both.
    serveFile(exchange, QStringLiteral("aes"), name, {}, kBytesType);
}

void MediaRoutes::serveFragments(const ExchangePtr &exchange, const QString &name, const QString &firstBox) {
    // Playlists and init segments pass through unchanged; only media chunks get their leading
    // boxes rewritten.
    if (name.endsWith(QStringLiteral(".m3u8")) || name.startsWith(QStringLiteral("init_"))) {
        serveFile(exchange, QStringLiteral("dash"), name, {},
                  name.endsWith(QStringLiteral(".m3u8")) ? QByteArray(kPlaylistType)
                                                         : QByteArray(kBytesType));
        return;
    }
    // Names that do not start with "chunk_" get an empty path and fall into the 404 below.
    const QString path = name.startsWith(QStringLiteral("chunk_"))
                             ? m_library.filePath(QStringLiteral("dash"), name)
                             : QString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        sendPlain(exchange, 404, "Not found\n");
        return;
    }
    // A fragment is a few hundred kilobytes: read whole, its leading boxes changed.
    QByteArray bytes = file.readAll();
    // The styp variant sends the chunk as it was made. For sidx, leading styp boxes are removed so
    // whatever box comes next leads; for emsg, both styp and sidx are removed and a new emsg is
    // put in front.
    if (firstBox == u"sidx") {
        bytes = withoutLeadingBoxes(bytes, {"styp"});
    } else if (firstBox == u"emsg") {
        // The event id is a hash of the chunk name, so each chunk carries its own id.
        bytes = emsgBox(quint32(qHash(name))) + withoutLeadingBoxes(bytes, {"styp", "sidx"});
    }
    http::HttpHeaders headers = mediaHeaders();
    headers.set("Content-Type", kBytesType);
    exchange->send(200, headers, bytes);
}

void MediaRoutes::serveCheckSample(const ExchangePtr &exchange, const QString &sample) {
    if (sample == QStringLiteral("refused")) {
        sendPlain(exchange, 403, "This stream is not for you.\n");
    } else if (sample == QStringLiteral("silent")) {
        // Accepts the request and never answers it.
        constexpr qsizetype kHeld = 16;
        // Exchanges the client already closed are dropped first so they do not count against the
        // limit.
        m_unanswered.removeIf([](const ExchangePtr &held) { return held->isOver(); });
        // At most 16 exchanges are held: the oldest are aborted until there is room for the new
        // one.
        while (m_unanswered.size() >= kHeld) {
            m_unanswered.takeFirst()->abort();
        }
        m_unanswered.append(exchange);
    } else if (sample == QStringLiteral("page")) {
        servePage(exchange, "<!doctype html><html><head><title>Stream moved</title></head>"
                            "<body><p>This stream has moved.</p></body></html>\n");
    } else {
        sendPlain(exchange, 404, "Not found\n");
    }
}

void MediaRoutes::serveLive(const ExchangePtr &exchange, const QString &segmentPrefix) {
    const QByteArray playlist =
        LivePlaylist::build(m_library.vodSegments(), nowMs(), [&segmentPrefix](const MediaSegment &segment) {
            return segmentPrefix + segment.name;
        });
    http::HttpHeaders headers = mediaHeaders();
    headers.set("Content-Type", kPlaylistType);
    exchange->send(200, headers, playlist);
}

void MediaRoutes::serveDying(const ExchangePtr &exchange, const QString &name) {
    const qint64 now = nowMs();
    const qint64 age = now - m_dyingBornMs;
    const bool playlist = name == QStringLiteral("index.m3u8");
    // A new life starts on a playlist request when none has begun, when the last life, freeze and
    // rest have all passed, or when the clock went backwards (age < 0); a segment request at such
    // a time gets 404 and never starts a life.
    if (m_dyingBornMs == 0 || age > dyingLifeMs + kDyingFreezeMs + kDyingRestMs || age < 0) {
        if (!playlist) {
            sendPlain(exchange, 404, "Not found\n");
            return;
        }
        m_dyingBornMs = now;
    }
    const qint64 lived = now - m_dyingBornMs;
    if (playlist) {
        // After its life the list stays as it was at the end: the player sees it stop advancing.
        const qint64 listTime = std::min(now, m_dyingBornMs + dyingLifeMs);
        const QByteArray text = LivePlaylist::build(m_library.vodSegments(), listTime,
                                                    [](const MediaSegment &segment) { return segment.name; });
        http::HttpHeaders headers = mediaHeaders();
        headers.set("Content-Type", kPlaylistType);
        exchange->send(200, headers, text);
        return;
    }
    // Segments stay available through the freeze, so a player can finish what the frozen list
    // names; after that, until the rest ends, the list is still served but every segment is gone.
    if (lived >= dyingLifeMs + kDyingFreezeMs) {
        sendPlain(exchange, 404, "This stream has ended.\n");
        return;
    }
    serveFile(exchange, QStringLiteral("vod"), name);
}

void MediaRoutes::servePage(const ExchangePtr &exchange, const QByteArray &page) {
    // An empty page is answered 404 instead of 200 with no body.
    if (page.isEmpty()) {
        sendPlain(exchange, 404, "Not found\n");
        return;
    }
    // Pages carry no CORS header, unlike media answers, since they are loaded as pages, not read
    // by players.
    exchange->send(200, http::HttpHeaders{{"Content-Type", kHtmlType}, {"Cache-Control", "no-cache"}}, page);
}

QByteArray MediaRoutes::onDemandPlaylist(const QString &extension) const {
    // The target duration must be at least each segment's length rounded up: segments of 2.000,
    // 2.002 and 1.480 seconds give a longest of 2.002 and a target of 3. An empty segment list
    // gives 0 and no entries.
    double longest = 0;
    for (const MediaSegment &segment : m_library.vodSegments()) {
        longest = std::max(longest, segment.duration);
    }
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                     QByteArray::number(static_cast<int>(std::ceil(longest))) +
                     "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    for (const MediaSegment &segment : m_library.vodSegments()) {
        QString name = segment.name;
        // Only a trailing ".ts" is replaced, so passing ".ts" keeps the names as they are.
        name.replace(QRegularExpression(QStringLiteral("\\.ts$")), extension);
        // Durations are written with three decimals, for example 2.002 as "#EXTINF:2.002,".
        out += "#EXTINF:" + QByteArray::number(segment.duration, 'f', 3) + ",\n" + name.toUtf8() + '\n';
    }
    // The end tag marks the list as complete, so players treat it as on demand and do not reload
    // it.
    out += "#EXT-X-ENDLIST\n";
    return out;
}

} // namespace tarvo::backend
