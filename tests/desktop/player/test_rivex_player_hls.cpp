// Stream analysis, playlist rewriting and refresh, and the segment and frame routes of the
// player server, against a real origin on 127.0.0.1 serving real bytes.
#include "fake_backend.h"
#include "media_fixtures.h"
#include "player_harness.h"
#include "test_origin.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The content type every test origin sends with a playlist. The server's own rewritten playlists
// are checked against a longer value with a charset suffix, so this constant describes only what
// origins send.
const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";

// One GET on its own connection, answered bytes as they came until the server closed it.
QByteArray rawGet(const QUrl &url) {
    // A bare socket rather than QNetworkAccessManager, so the caller sees the exact bytes on the
    // wire: status line, headers, chunk framing and whether a terminating zero-length chunk ever
    // arrived.
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    // The request is written only once the connection is up. The path is sent percent-encoded and
    // the Host header is built from the URL's port. "Connection: close" makes the server end the
    // exchange, and that close is what quits the loop below.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] {
        socket.write("GET " + url.path(QUrl::FullyEncoded).toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port()) +
                     "\r\n"
                     "Connection: close\r\n\r\n");
    });
    // Each readyRead appends what is buffered, so the reply is assembled across any number of
    // network reads.
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    // There is no timer here: the call returns only once the server closes the connection or the
    // socket reports an error such as a refused connection. In that case it returns whatever
    // arrived, possibly nothing.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    loop.exec();
    // Data that was already buffered when the disconnect was signalled may not have produced its
    // own readyRead, so it is collected once more after the loop.
    received += socket.readAll();
    return received;
}
// The header map sent with a probe, written as JSON. The refererOnly origins accept exactly this
// Referer value, and the probe comments say that headers plus ".ts" names take the fast path.
const QByteArray kRefererJson = "{\"Referer\":\"https://site.example/\"}";

// Splits on LF only. A body ending in "\n" would give an extra empty element, which is why the
// rewrite tests first check that no CR and no trailing LF remain before counting lines. For
// example, "a\nb" gives two elements.
QStringList linesOf(const QByteArray &text) {
    return QString::fromUtf8(text).split(u'\n');
}

// The proxy paths of a rewritten playlist (lines or URI attributes) below one route.
QStringList pathsIn(const QByteArray &text, const QString &route) {
    // Compiled once. It matches one of the three proxy routes followed by exactly 24 URL-safe
    // token characters and an optional extension, such as "/hls_media/" plus 24 characters plus
    // ".ts". The global match finds paths that stand alone on a line as well as paths inside
    // URI="..." attributes, in document order.
    static const QRegularExpression path(
        QStringLiteral("/(hls_media|hls_manifest|hls_image)/[A-Za-z0-9_-]{24}(\\.[A-Za-z0-9]+)?"));
    QStringList out;
    auto it = path.globalMatch(QString::fromUtf8(text));
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        // The route is filtered after matching, with a slash on both sides, so a caller asking for
        // "hls_media" gets only segment-type paths, in the order the playlist lists them.
        if (match.startsWith(u'/' + route + u'/'))
            out.append(match);
    }
    return out;
}

// An origin that refuses requests without the stream's Referer, like the hosts the proxy is for.
OriginReply refererOnly(const OriginRequest &request, const OriginReply &served) {
    // Any Referer that is not byte-for-byte this value, including none at all, gets a 403 text
    // answer. A successful fetch through such a route therefore proves the proxy forwarded the
    // stream's headers.
    if (request.headers.value("Referer") != "https://site.example/")
        return reply("no hotlinking", "text/plain", 403);
    return served;
}

// Starts from quickPolicy and tightens the limits, so the timeout rows finish quickly. Several of
// these numbers appear verbatim in expected error strings ("400 ms", "500 ms", "600 ms", "1048576
// bytes"), so changing one means changing those strings too.
RivexPlayerServerPolicy strictPolicy() {
    RivexPlayerServerPolicy policy = quickPolicy();
    policy.headTimeout = std::chrono::milliseconds(400);
    policy.playlistBodyTimeout = std::chrono::milliseconds(500);
    policy.probeBodyTimeout = std::chrono::milliseconds(500);
    policy.transferTimeout = std::chrono::milliseconds(600);
    // 1024 * 1024 = 1048576, the figure in "HLS manifest is larger than 1048576 bytes" for the
    // endless-body row.
    policy.maxPlaylistBytes = 1024 * 1024;
    return policy;
}

// A live media playlist (no end tag) with this target duration; every segment lasts that long.
QByteArray livePlaylist(const QStringList &segments, int targetSeconds) {
    const QByteArray target = QByteArray::number(targetSeconds);
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + target + "\n";
    for (const QString &segment : segments)
        text += "#EXTINF:" + target + ".0,\n" + segment.toUtf8() + '\n';
    return text;
}

// Probes with the Referer header (fast path for .ts segments) and answers the proxied
// playlist's segment paths.
QStringList proxiedSegments(PlayerHarness &h, TestOrigin &origin, const QString &playlistPath) {
    // The Referer header is always sent here, so playlists of ".ts" names go through the fast path
    // rather than a probe of their first segment.
    const json::Json answer = h.probeJson(origin.url(playlistPath), kRefererJson);
    // A probe that failed has no manifestUrl. An empty list is returned then, so the callers' size
    // checks fail cleanly instead of dereferencing a missing key.
    if (!answer["manifestUrl"].is_string())
        return {};
    // Fetches the rewritten playlist from the harness server and keeps only the segment-route
    // paths, in playlist order, so callers can index them by their upstream position.
    return pathsIn(fetch(h.at(jsonText(answer, "manifestUrl"))).body, QStringLiteral("hls_media"));
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies its rows. Every test builds its
// own TestOrigin and PlayerHarness, so no origin, token table or log is shared between tests.
class RivexPlayerHlsTest : public QObject {
    Q_OBJECT

private slots:
    // ---- Stream analysis ---------------------------------------------------------------

    void probeDecisions_data() {
        // Per row: the bytes served for each of the three playlist entries, the content type and
        // status they come with, the kind a probe alone should report, where the video starts
        // after a wrapping picture, and whether the server should answer with a proxied playlist.
        QTest::addColumn<QByteArray>("segment");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("probedKind");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<bool>("proxied");

        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        // A plain transport stream with no headers needs no proxy: the offset is 0, and the player
        // can fetch the origin itself.
        QTest::newRow("plain ts needs no proxy")
            << ts << QByteArray("video/mp2t") << 200 << "video-hls" << qint64(0) << false;
        // A picture followed by the transport stream. The expected offset is the picture's own
        // length, so the video begins exactly where the PNG bytes end, and a proxied playlist is
        // required to cut it off.
        QTest::newRow("png-wrapped ts") << png + ts << QByteArray("image/png") << 200 << "wrapped-video-hls"
                                        << qint64(png.size()) << true;
        QTest::newRow("jpeg-wrapped ts") << jpeg + ts << QByteArray("image/jpeg") << 200
                                         << "wrapped-video-hls" << qint64(jpeg.size()) << true;
        // Pictures alone make an image sequence. Such a playlist is handed out as a list of frames
        // rather than proxied.
        QTest::newRow("pictures") << png << QByteArray("image/png") << 200 << "image-sequence" << qint64(0)
                                  << false;
        QTest::newRow("refused segment")
            << QByteArray("denied") << QByteArray("text/plain") << 403 << "blocked" << qint64(0) << false;
        QTest::newRow("html page") << QByteArray("<html><body>Please log in</body></html>")
                                   << QByteArray("text/html; charset=UTF-8") << 200 << "dynamic-text"
                                   << qint64(0) << false;
        // Bytes that match nothing but come with the transport-stream type are still reported as
        // video-hls, so the declared type decides when the bytes give no answer.
        QTest::newRow("mp2t type, unknown bytes") << QByteArray(3000, '\x01') << QByteArray("video/mp2t")
                                                  << 200 << "video-hls" << qint64(0) << false;
        // No content type at all: the fragmented-MP4 bytes alone must identify the segment as
        // video.
        QTest::newRow("fmp4 segment") << fixture(QStringLiteral("init.mp4")) << QByteArray() << 200
                                      << "video-hls" << qint64(0) << false;
    }
    void probeDecisions() {
        QFETCH(QByteArray, segment);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, probedKind);
        QFETCH(qint64, offset);
        QFETCH(bool, proxied);

        // The names end in ".jpg" whatever the row serves, so the reported kind has to come from
        // the probed bytes and type, not from the file extension. All three entries answer
        // identically.
        TestOrigin origin;
        const QStringList names{"seg0.jpg", "seg1.jpg", "seg2.jpg"};
        origin.serve(QStringLiteral("/live/index.m3u8"), mediaPlaylist(names), kPlaylistType);
        for (const QString &name : names)
            origin.on(QStringLiteral("/live/") + name, reply(segment, contentType, status));
        PlayerHarness h;
        // No headers are passed, so the probe really fetches the first segment rather than taking
        // the fast path.
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/live/index.m3u8")));
        QVERIFY2(answer.is_object() && !answer.contains("error"), answer.dump().c_str());

        const bool image = probedKind == u"image-sequence";
        const bool wrapped = probedKind == u"wrapped-video-hls";
        QCOMPARE(answer["imagePlaylist"].get<bool>(), image);
        // When a proxy is needed the reported kind is always wrapped-video-hls. Otherwise it is
        // the kind the probe found.
        QCOMPARE(jsonText(answer, "kind"), proxied ? QStringLiteral("wrapped-video-hls") : probedKind);
        // Only the part before ';' is reported, lowercased. For example, "text/html;
        // charset=UTF-8" becomes "text/html", and an empty type stays empty.
        QCOMPARE(jsonText(answer, "firstContentType"),
                 QString::fromLatin1(contentType).section(u';', 0, 0).toLower());
        // For a 200 answer the signature is whatever hls::byteSignature gives for the bytes. For a
        // refused segment it is "status-" plus the code, and 403 is the only such row.
        const QString signature = status == 200 ? hls::byteSignature(segment) : QStringLiteral("status-403");
        QCOMPARE(jsonText(answer, "signature"), signature);
        QCOMPARE(answer["wrappedVideoOffset"].get<qint64>(), offset);
        // stripPrefixBytes repeats the offset only for wrapped video. Every other kind reports -1,
        // even though wrappedVideoOffset is then 0.
        QCOMPARE(answer["stripPrefixBytes"].get<qint64>(), wrapped ? offset : -1);
        QCOMPARE(answer["manifestUrl"].is_string(), proxied);
        QCOMPARE(answer["isLive"].get<bool>(), false);
        // Only an image sequence lists frames, one per playlist entry, here three.
        QCOMPARE(answer["frames"].size(), size_t(image ? 3 : 0));
        // One probe of the first segment, of its first 4096 bytes only.
        QCOMPARE(origin.count(QStringLiteral("/live/seg0.jpg")), 1);
        QCOMPARE(origin.requestsTo(QStringLiteral("/live/seg0.jpg"))[0].headers.value("range"),
                 QByteArray("bytes=0-4095"));
        QCOMPARE(origin.count(QStringLiteral("/live/seg1.jpg")), 0);

        // Exactly one log line per probe, whatever kind it finds.
        const QStringList logged = h.logLines(QStringLiteral("hls-probe"));
        QCOMPARE(logged.size(), 1);
        // The logged frames=3 counts playlist entries for every kind, unlike the answer's frames
        // array, which is empty unless the list is pictures. headerProxy=false because the probe
        // carried no headers.
        QCOMPARE(logged[0],
                 QStringLiteral("hls-probe manifestUrl=%1 frames=3 firstContentType=%2 kind=%3 signature=%4 "
                                "wrappedVideoOffset=%5 headerProxy=false imagePlaylist=%6")
                     .arg(origin.url(QStringLiteral("/live/index.m3u8")),
                          jsonText(answer, "firstContentType"), probedKind, signature)
                     .arg(offset)
                     .arg(image ? "true" : "false"));

        if (image) {
            // Frames: image paths with the segment times; each passes the picture through.
            double end = 0;
            for (const auto &frame : answer["frames"]) {
                QVERIFY(QString::fromStdString(frame["url"].get<std::string>()).startsWith(u"/hls_image/"));
                QVERIFY(QString::fromStdString(frame["url"].get<std::string>()).endsWith(u".jpg"));
                // Each frame starts where the previous one ended, and the first starts at 0, so
                // the frames tile the timeline without gaps. The three entries together last 6
                // seconds, which is the reported duration.
                QCOMPARE(frame["start"].get<double>(), end);
                end = frame["end"].get<double>();
            }
            QCOMPARE(answer["duration"].get<double>(), 6.0);
            // The second frame is fetched through the image route: status, bytes, content type and
            // length must pass through unchanged.
            const Fetched frame =
                fetch(h.at(QString::fromStdString(answer["frames"][1]["url"].get<std::string>())));
            QCOMPARE(frame.status, 200);
            QCOMPARE(frame.body, segment);
            QCOMPARE(frame.header("Content-Type"), contentType);
            QCOMPARE(frame.header("Content-Length"), QByteArray::number(segment.size()));
        } else {
            // A playlist that is not pictures reports a duration of 0. The duration is only worked
            // out for frames.
            QCOMPARE(answer["duration"].get<int>(), 0);
        }
        if (wrapped) {
            // Every segment comes back without its picture, under a .ts path.
            const QByteArray playlist = fetch(h.at(jsonText(answer, "manifestUrl"))).body;
            const QStringList media = pathsIn(playlist, QStringLiteral("hls_media"));
            QCOMPARE(media.size(), 3);
            for (const QString &path : media) {
                QVERIFY(path.endsWith(u".ts"));
                const Fetched piece = fetch(h.at(path));
                QCOMPARE(piece.status, 200);
                QCOMPARE(piece.header("Content-Type"), QByteArray("video/mp2t"));
                // The picture's length is known: the answer is framed, not chunked.
                QCOMPARE(piece.header("Content-Length"), QByteArray::number(qint64(segment.size()) - offset));
                QCOMPARE(qint64(piece.body.size()), qint64(segment.size()) - offset);
                // Byte-for-byte, what the player gets is the segment with exactly the picture's
                // length removed from the front.
                QVERIFY(piece.body == segment.mid(offset));
            }
        }
    }

    // The origin refuses everything without the stream's Referer. The probe must not fetch a.ts at
    // all and still answer with a proxied playlist. The "false" argument to mediaPlaylist leaves
    // the end tag out, which the answer reports as isLive true.
    void probeFastPath() {
        TestOrigin origin;
        origin.on(QStringLiteral("/tv/index.m3u8"), [](const OriginRequest &request, int) {
            return refererOnly(request, reply(mediaPlaylist({"a.ts", "b.ts"}, false), kPlaylistType));
        });
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.on(QStringLiteral("/tv/a.ts"), [ts](const OriginRequest &request, int) {
            return refererOnly(request, reply(ts, "video/mp2t"));
        });
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/tv/index.m3u8")), kRefererJson);
        QCOMPARE(origin.count(QStringLiteral("/tv/a.ts")), 0); // not probed
        // Both sides go through json::Json and dump, so the comparison covers every key and value
        // of the answer exactly. manifestUrl is copied from the answer itself because its token is
        // not known in advance.
        QCOMPARE(QString::fromStdString(answer.dump()),
                 QString::fromStdString(
                     json::Json::parse("{\"imagePlaylist\":false,\"kind\":\"wrapped-video-hls\","
                                       "\"firstContentType\":\"not-probed\",\"signature\":\"fast-header-"
                                       "proxy\",\"wrappedVideoOffset\":0,\"stripPrefixBytes\":-1,"
                                       "\"manifestUrl\":\"" +
                                       answer["manifestUrl"].get<std::string>() +
                                       "\",\"frames\":[],\"duration\":0,\"isLive\":true,\"mediaSequence\":0}")
                         .dump()));
        QVERIFY(QString::fromStdString(answer["manifestUrl"].get<std::string>()).endsWith(u".m3u8"));
        // The log records kind=video-hls while the answer says wrapped-video-hls: the log keeps
        // what was decided about the segments, and the answer says the player must use the proxy.
        // frames=2 counts the two entries.
        QCOMPARE(h.logLines(QStringLiteral("hls-probe")),
                 QStringList{QStringLiteral("hls-probe manifestUrl=%1 frames=2 firstContentType=not-probed "
                                            "kind=video-hls signature=fast-header-proxy wrappedVideoOffset=0 "
                                            "headerProxy=true imagePlaylist=false")
                                 .arg(origin.url(QStringLiteral("/tv/index.m3u8")))});
        // The proxied segment reaches the origin with the stream's headers.
        const QStringList media =
            pathsIn(fetch(h.at(jsonText(answer, "manifestUrl"))).body, QStringLiteral("hls_media"));
        QCOMPARE(media.size(), 2);
        // The first proxied segment comes back unchanged. The request the origin saw carries both
        // the page's Referer and the server's browser-like User-Agent; without the Referer,
        // refererOnly would have answered 403.
        QCOMPARE(fetch(h.at(media[0])).body, ts);
        const OriginRequest seen = origin.requestsTo(QStringLiteral("/tv/a.ts")).last();
        QCOMPARE(seen.headers.value("Referer"), QByteArray("https://site.example/"));
        QVERIFY(seen.headers.value("User-Agent").contains("Chrome/126.0.0.0"));
    }

    // a.ts arrives in 100-byte pieces with no Content-Length, so the picture in front is split
    // across many reads. b.ts is a JPEG prefix sent whole, and c.ts has no prefix. All three must
    // come back as exactly the transport stream.
    void disguisedSegmentsOnTheFastPath() {
        // ".ts" names and a Referer take the fast path (no probe, detection per segment):
        // pictures in front of the packets are still found and cut, however the bytes arrive.
        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.serve(QStringLiteral("/d.m3u8"), mediaPlaylist({"a.ts", "b.ts", "c.ts"}), kPlaylistType);
        OriginReply trickle = reply(png + ts, "video/mp2t");
        trickle.chunkSize = 100;
        trickle.announceLength = false;
        origin.on(QStringLiteral("/a.ts"), trickle);
        origin.serve(QStringLiteral("/b.ts"), jpeg + ts, "video/mp2t");
        origin.serve(QStringLiteral("/c.ts"), ts, "video/mp2t");
        PlayerHarness h;
        const QStringList media = proxiedSegments(h, origin, QStringLiteral("/d.m3u8"));
        QCOMPARE(media.size(), 3);
        for (const QString &path : media)
            QVERIFY(fetch(h.at(path)).body == ts);
    }

    // One comment line of 2 MiB and one segment name of over 1 MiB. The playlist must still be
    // read as two entries, and the second, short one must be served correctly.
    void megabyteLines() {
        TestOrigin origin;
        const QByteArray longName = QByteArray(1024 * 1024, 'n') + ".ts";
        origin.serve(QStringLiteral("/huge.m3u8"),
                     "#EXTM3U\n#X-COMMENT:" + QByteArray(2 * 1024 * 1024, 'c') + "\n#EXTINF:2,\n" + longName +
                         "\n#EXTINF:2,\nshort.ts\n#EXT-X-ENDLIST\n",
                     kPlaylistType);
        origin.serve(QStringLiteral("/short.ts"), tsPackets(10), "video/mp2t");
        PlayerHarness h;
        const QStringList media = proxiedSegments(h, origin, QStringLiteral("/huge.m3u8"));
        QCOMPARE(media.size(), 2);
        QCOMPARE(fetch(h.at(media[1])).body, tsPackets(10));
        // The long name is not served by the origin, so its proxy path answers 502. This shows the
        // entry was kept and proxied rather than dropped.
        QCOMPARE(fetch(h.at(media[0])).status, 502); // an upstream that has no such file
    }

    // A page's stream is analysed as soon as its session is made. The page's probe of the same
    // stream takes that answer instead of fetching again; a probe of another stream or with
    // other headers fetches anew; an error and a live picture list are handed out once. Each
    // answer is logged the first time it is handed out.
    void earlyProbe_data() {
        // Per row: the playlist the origin serves, its status, the headers the page's probes send,
        // and how many log lines with the answer's event are expected.
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("probeHeaders");
        // Playlist fetches after the session was made, then after each of two probes.
        QTest::addColumn<QList<int>>("fetches");
        QTest::addColumn<int>("logged");
        const QByteArray vod = mediaPlaylist({"a.ts", "b.ts"});
        const QByteArray livePictures = livePlaylist({"0.png", "1.png"}, 2);
        // Same stream and same headers as the session: the early answer is taken over, so neither
        // probe fetches again and the answer is logged once.
        QTest::newRow("same stream") << vod << 200 << kRefererJson << QList<int>{1, 1, 1} << 1;
        // Other headers: each probe misses the early answer. The second probe sends the same
        // headers as the first, so it fetches once more but still gets the same proxied playlist.
        QTest::newRow("other headers") << vod << 200 << QByteArray("{\"Referer\":\"https://other.example/\"}")
                                       << QList<int>{1, 2, 3} << 2;
        // The early 404 answer is handed out to the first probe only. The second probe fetches
        // again, and its error is logged a second time.
        QTest::newRow("error") << vod << 404 << kRefererJson << QList<int>{1, 1, 2} << 2;
        // A live picture list is handed out once as well, so the second probe fetches anew.
        QTest::newRow("live pictures") << livePictures << 200 << kRefererJson << QList<int>{1, 1, 2} << 2;
    }

    void earlyProbe() {
        QFETCH(QByteArray, list);
        QFETCH(int, status);
        QFETCH(QByteArray, probeHeaders);
        QFETCH(QList<int>, fetches);
        QFETCH(int, logged);
        TestOrigin origin;
        const QString listPath = QStringLiteral("/early/index.m3u8");
        // Every fetch of the list gets the same reply. Only the first picture is served by the
        // origin.
        origin.on(listPath, reply(list, kPlaylistType, status));
        origin.serve(QStringLiteral("/early/0.png"), fixture(QStringLiteral("frame.png")), "image/png");
        PlayerHarness h;
        // The session is built the way a page would describe a stream: type, manifest URL, title
        // and the same header map as kRefererJson. The harness takes the token from the returned
        // URI's query, so later probes run under this session.
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "stream";
        session["manifestUrl"] = origin.url(listPath).toStdString();
        session["title"] = "Early";
        session["headers"] = json::OrderedJson::parse(kRefererJson.toStdString());
        h.token = QUrlQuery(h.server.createSessionUri(session)).queryItemValue(QStringLiteral("token"));
        // QTRY because the early probe starts on its own after the session is made. The test waits
        // until the origin has seen that first fetch.
        QTRY_COMPARE(origin.count(listPath), fetches[0]);

        const json::Json first = h.probeJson(origin.url(listPath), probeHeaders);
        QCOMPARE(origin.count(listPath), fetches[1]);
        const json::Json second = h.probeJson(origin.url(listPath), probeHeaders);
        QCOMPARE(origin.count(listPath), fetches[2]);
        if (status == 200) {
            QVERIFY2(first["manifestUrl"].is_string(), first.dump().c_str());
            // Both probes send the same headers, so the second answer names the same proxied
            // playlist as the first.
            QCOMPARE(jsonText(second, "manifestUrl"), jsonText(first, "manifestUrl"));
        } else {
            QVERIFY2(jsonText(first, "error").contains(u"404"), first.dump().c_str());
            QVERIFY(jsonText(second, "error").contains(u"404"));
        }
        // Successful answers are logged under hls-probe and failures under hls-probe-error. The
        // expected count comes from the row.
        const QString event = status == 200 ? QStringLiteral("hls-probe") : QStringLiteral("hls-probe-error");
        QCOMPARE(h.logLines(event).size(), logged);
    }

    // "{origin}" is replaced by the origin's base URL. The invalid rows must answer with an error
    // without any fetch. The last two rows reach the origin but find no stream, and they answer
    // without an error key.
    void probeAnswersWithoutStream_data() {
        QTest::addColumn<QString>("url"); // {origin} is replaced
        QTest::addColumn<QByteArray>("answer");
        const QByteArray invalid = "{\"imagePlaylist\":false,\"error\":\"Invalid HLS probe URL\"}";
        QTest::newRow("no url") << "" << invalid;
        QTest::newRow("relative") << "/live/index.m3u8" << invalid;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x.m3u8" << invalid;
        QTest::newRow("fragment") << "{origin}/page.m3u8#top" << invalid;
        QTest::newRow("not a playlist") << "{origin}/page.m3u8" << QByteArray("{\"imagePlaylist\":false}");
        // The empty playlist starts with extra leading bytes and a space and uses CRLF line ends.
        // It must still be read as a playlist that simply lists nothing.
        QTest::newRow("no uri lines") << "{origin}/empty.m3u8" << QByteArray("{\"imagePlaylist\":false}");
    }
    void probeAnswersWithoutStream() {
        QFETCH(QString, url);
        QFETCH(QByteArray, answer);
        TestOrigin origin;
        origin.serve(QStringLiteral("/page.m3u8"), "<html>not here</html>", "text/html");
        origin.serve(QStringLiteral("/empty.m3u8"), "\xef\xbb\xbf \r\n#EXTM3U\r\n#EXT-X-ENDLIST\r\n",
                     kPlaylistType);
        PlayerHarness h;
        // QString::replace changes url in place. Rows without the placeholder pass through
        // unchanged, including the empty one.
        const Fetched probe = fetch(h.probe(url.replace(QStringLiteral("{origin}"), origin.url(QString()))));
        QCOMPARE(probe.status, 200);
        // Even when nothing is found, the probe answers 200 with JSON. Nothing is logged as a
        // probe error.
        QCOMPARE(probe.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(probe.body, answer);
        QVERIFY(h.logLines(QStringLiteral("hls-probe-error")).isEmpty());
    }

    // Per row: the origin path, the exact error message expected, and how many requests that path
    // should receive. Only the 503 row is retried, to three attempts. 404 and 403 are asked once.
    void probeFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        QTest::newRow("missing playlist") << "/gone.m3u8"
                                          << "HLS manifest returned 404" << 1;
        QTest::newRow("overloaded, three attempts") << "/busy.m3u8"
                                                    << "HLS manifest returned 503" << 3;
        QTest::newRow("refused for good") << "/private.m3u8"
                                          << "HLS manifest returned 403" << 1;
        QTest::newRow("binary") << "/binary.m3u8"
                                << "HLS manifest is not valid UTF-8" << 1;
        QTest::newRow("ends inside a character") << "/cut.m3u8"
                                                 << "HLS manifest is not valid UTF-8" << 1;
        QTest::newRow("more entries than a stream has") << "/huge.m3u8"
                                                        << "HLS manifest has more than 20000 entries" << 1;
        QTest::newRow("a variant that is a local file") << "/local.m3u8"
                                                        << "Only http and https addresses are fetched" << 1;
        QTest::newRow("never-ending body") << "/endless.m3u8"
                                           << "HLS manifest is larger than 1048576 bytes" << 1;
        QTest::newRow("body stalls") << "/stall.m3u8"
                                     << "HLS manifest body took longer than 500 ms" << 1;
        QTest::newRow("no answer") << "/silent.m3u8"
                                   << "No response head within 400 ms" << 1;
        // An empty expected error means any non-empty message is accepted. The log check then only
        // requires the line to start with "error=".
        QTest::newRow("broken off") << "/reset.m3u8"
                                    << "" << 1;
        // The rendition's attribute is written in lower case here, and the row still expects its
        // 404 to fail the whole probe rather than be skipped as optional.
        QTest::newRow("default rendition fails") << "/renditions.m3u8"
                                                 << "HLS manifest returned 404" << 1;
        // 3000 variants against a limit of 256 playlists. The request count is checked separately
        // at the end.
        QTest::newRow("too many playlists") << "/thousands.m3u8"
                                            << "HLS playlist tree names more than 256 playlists" << 1;
    }
    void probeFailures() {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(int, requests);
        TestOrigin origin;
        origin.on(QStringLiteral("/gone.m3u8"), reply("no", "text/plain", 404));
        origin.on(QStringLiteral("/busy.m3u8"), reply("busy", "text/plain", 503));
        origin.on(QStringLiteral("/private.m3u8"), reply("no", "text/plain", 403));
        // The explicit length of 18 keeps the zero byte, which would otherwise end the literal
        // early: 8 bytes of header, 3 invalid bytes, then "seg.ts\n".
        origin.serve(QStringLiteral("/binary.m3u8"), QByteArray("#EXTM3U\n\xff\xfe\x00seg.ts\n", 18),
                     kPlaylistType);
        // 20001 entries, one more than the 20000 in the expected message.
        origin.serve(QStringLiteral("/huge.m3u8"), "#EXTM3U\n" + QByteArray("s\n").repeated(20001),
                     kPlaylistType);
        // A variant with a local-file URI must be refused before any fetch, with the scheme error.
        origin.serve(QStringLiteral("/local.m3u8"),
                     "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/hostname\n", kPlaylistType);
        // The first two bytes of a three-byte character, then the end.
        origin.serve(QStringLiteral("/cut.m3u8"), QByteArray("#EXTM3U\nseg.ts\n#\xe1\x80"), kPlaylistType);
        // The body repeats without end, so only the 1 MiB size limit of strictPolicy can stop the
        // read.
        OriginReply endless =
            reply("#EXTM3U\n" + QByteArray("#EXTINF:1,\nseg.ts\n").repeated(2000), kPlaylistType);
        endless.endless = true;
        origin.on(QStringLiteral("/endless.m3u8"), endless);
        // Twenty bytes arrive and then nothing more, so the 500 ms body timeout has to fire.
        OriginReply stall = reply(mediaPlaylist({"a.ts"}), kPlaylistType);
        stall.stallAfterBytes = 20;
        origin.on(QStringLiteral("/stall.m3u8"), stall);
        // A default reply that never sends a head, so the 400 ms head timeout fires.
        OriginReply silent;
        silent.neverAnswer = true;
        origin.on(QStringLiteral("/silent.m3u8"), silent);
        // The connection breaks after 30 bytes. The message for this depends on the network stack,
        // hence the row with no exact error.
        OriginReply reset = reply(mediaPlaylist({"a.ts", "b.ts"}), kPlaylistType);
        reset.resetAfterBytes = 30;
        origin.on(QStringLiteral("/reset.m3u8"), reset);
        origin.serve(
            QStringLiteral("/renditions.m3u8"),
            "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",default=yes,URI=\"audio/en.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nvideo.m3u8\n",
            kPlaylistType);
        QByteArray thousands = "#EXTM3U\n";
        for (int i = 0; i < 3000; ++i)
            thousands += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(i) + "\nv" +
                         QByteArray::number(i) + ".m3u8\n";
        origin.serve(QStringLiteral("/thousands.m3u8"), thousands, kPlaylistType);
        // Only the video playlist is served. The default audio rendition at /audio/en.m3u8 is not,
        // which gives the 404 in the renditions row.
        origin.on(QStringLiteral("/video.m3u8"), reply(mediaPlaylist({"a.ts"}), kPlaylistType));
        // All 3000 variants are reachable, so the thousands row fails on the playlist count and
        // not on a fetch error.
        for (int i = 0; i < 3000; ++i)
            origin.serve(QStringLiteral("/v%1.m3u8").arg(i), mediaPlaylist({"a.ts"}), kPlaylistType);

        PlayerHarness h(strictPolicy());
        const json::Json answer = h.probeJson(origin.url(path));
        // An error answer holds exactly two keys: imagePlaylist and error.
        QCOMPARE(answer.size(), size_t(2));
        QCOMPARE(answer["imagePlaylist"].get<bool>(), false);
        if (!error.isEmpty())
            QCOMPARE(jsonText(answer, "error"), error);
        else
            QVERIFY(!jsonText(answer, "error").isEmpty());
        QCOMPARE(origin.count(path), requests);
        const QStringList logged = h.logLines(QStringLiteral("hls-probe-error"));
        QCOMPARE(logged.size(), 1);
        // The log line starts with the manifest URL and the error. Anything after it, such as an
        // appended URI, is not checked.
        QVERIFY2(logged[0].startsWith(QStringLiteral("hls-probe-error manifestUrl=") + origin.url(path) +
                                      QStringLiteral(" error=") + error),
                 qPrintable(logged[0]));
        if (path == u"/thousands.m3u8")
            QCOMPARE(origin.requests().size(), 257); // the top playlist, the probe of v0, 255 variants
    }

    // The playlist answers 503 twice and then succeeds. The probe's third attempt is its last one
    // (compare the three-attempt row above), and it must report video-hls.
    void overloadedPlaylistRecovers() {
        TestOrigin origin;
        origin.failThenServe(QStringLiteral("/index.m3u8"), 2, 503,
                             reply(mediaPlaylist({"a.ts"}), kPlaylistType));
        origin.serve(QStringLiteral("/a.ts"), tsPackets(30), "video/mp2t");
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/index.m3u8")));
        QCOMPARE(jsonText(answer, "kind"), QStringLiteral("video-hls"));
        QCOMPARE(origin.count(QStringLiteral("/index.m3u8")), 3);
    }

    // ---- Playlist rewriting ------------------------------------------------------------

    void masterRewrite() {
        TestOrigin origin;
        origin.serve(QStringLiteral("/s/master.m3u8"),
                     "#EXTM3U\r\n"
                     "#EXT-X-INDEPENDENT-SEGMENTS\r\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\r\n"
                     "low/index.m3u8?sig=1\r\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\r\n"
                     "https://127.0.0.1:1/never-fetched-unless-variant\r\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=1\r\n"
                     "\r\n"
                     "variant-without-extension\r\n",
                     kPlaylistType);
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.serve(QStringLiteral("/s/low/index.m3u8"), mediaPlaylist({"seg-1.ts", "../shared/seg-2.ts"}),
                     kPlaylistType);
        origin.serve(QStringLiteral("/s/low/seg-1.ts"), ts, "video/mp2t");
        PlayerHarness h;
        // The second variant cannot be fetched, so the whole probe fails ...
        QVERIFY(h.probeJson(origin.url(QStringLiteral("/s/master.m3u8")), kRefererJson).contains("error"));

        // ... and succeeds once it is a reachable playlist of the origin.
        origin.serve(QStringLiteral("/s/master.m3u8"),
                     "#EXTM3U\r\n"
                     "#EXT-X-INDEPENDENT-SEGMENTS\r\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\r\n"
                     "low/index.m3u8?sig=1\r\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\r\n" +
                         origin.url(QStringLiteral("/s/high")).toUtf8() +
                         "\r\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=1\r\n"
                         "\r\n"
                         "variant-without-extension\r\n",
                     kPlaylistType);
        origin.serve(QStringLiteral("/s/high"), mediaPlaylist({"h.ts"}), kPlaylistType);
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/s/master.m3u8")), kRefererJson);
        QVERIFY2(answer["manifestUrl"].is_string(), answer.dump().c_str());
        // A master is reported as live, because only media playlists carry the end tag.
        QCOMPARE(answer["isLive"].get<bool>(), true); // a master never carries the end tag
        const Fetched master = fetch(h.at(jsonText(answer, "manifestUrl")));
        // The rewritten playlist is sent with its own content type and charset. CR line ends are
        // stripped and there is no final LF, so the nine source lines give nine elements.
        QCOMPARE(master.header("Content-Type"), QByteArray("application/vnd.apple.mpegurl; charset=utf-8"));
        QVERIFY(!master.body.contains('\r'));
        QVERIFY(!master.body.endsWith('\n'));
        const QStringList lines = linesOf(master.body);
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QStringLiteral("#EXTM3U"));
        QCOMPARE(lines[2], QStringLiteral("#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360"));
        // The relative variant with "?sig=1" gets a manifest path ending in ".m3u8". The absolute
        // variant without an extension still gets a manifest path.
        QVERIFY(lines[3].startsWith(u"/hls_manifest/") && lines[3].endsWith(u".m3u8"));
        QVERIFY(lines[5].startsWith(u"/hls_manifest/")); // a variant, whatever its name
        // The empty line after the last STREAM-INF is kept. The name after it is expected as a
        // segment path with a ".ts" suffix, not as a variant.
        QCOMPARE(lines[7], QString());
        QVERIFY2(lines[8].startsWith(u"/hls_media/") && lines[8].endsWith(u".ts"), qPrintable(lines[8]));

        const QByteArray low = fetch(h.at(lines[3])).body;
        const QStringList media = pathsIn(low, QStringLiteral("hls_media"));
        QCOMPARE(media.size(), 2);
        QCOMPARE(fetch(h.at(media[0])).body, ts);
        // The variant's query string reaches the origin unchanged, although the proxy path carries
        // no query.
        QCOMPARE(origin.requestsTo(QStringLiteral("/s/low/index.m3u8")).last().rawQuery, QByteArray("sig=1"));
        // The relative segment resolved against its own playlist's URL.
        QCOMPARE(fetch(h.at(media[1])).status, 502);
        QCOMPARE(origin.count(QStringLiteral("/s/shared/seg-2.ts")), 1);
    }

    // A master with two audio renditions, one subtitle rendition and a closed-captions entry. Only
    // en.m3u8 and video.m3u8 are served, so the French rendition fails.
    void renditions() {
        TestOrigin origin;
        const QByteArray master =
            "#EXTM3U\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"fr\",DEFAULT=NO,URI=\"audio/fr.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"x\",URI=\"subs/x.vtt\"\n"
            "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"c\",NAME=\"c\",INSTREAM-ID=\"CC1\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\n"
            "video.m3u8";
        origin.serve(QStringLiteral("/m.m3u8"), master, kPlaylistType);
        origin.serve(QStringLiteral("/audio/en.m3u8"), mediaPlaylist({"en.aac"}), kPlaylistType);
        origin.serve(QStringLiteral("/video.m3u8"), mediaPlaylist({"v.ts"}), kPlaylistType);
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/m.m3u8")), kRefererJson);
        QVERIFY2(answer["manifestUrl"].is_string(), answer.dump().c_str());
        // The French rendition could not be fetched and is optional: it is left out.
        const QStringList skipped = h.logLines(QStringLiteral("hls-optional-media-skip"));
        // The skip is logged once, with the upstream error, which itself ends in ", uri = " and
        // the failed URL.
        QCOMPARE(skipped,
                 QStringList{QStringLiteral("hls-optional-media-skip uri=%1 error=HLS manifest returned 404, "
                                            "uri = %1")
                                 .arg(origin.url(QStringLiteral("/audio/fr.m3u8")))});
        const QStringList lines = linesOf(fetch(h.at(jsonText(answer, "manifestUrl"))).body);
        // The master has seven lines and the rewrite six: the French MEDIA line is removed, and
        // the other lines keep their order.
        QCOMPARE(lines.size(), 6);
        QVERIFY(QRegularExpression(
                    QStringLiteral("^#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,"
                                   "URI=\"/hls_manifest/[A-Za-z0-9_-]{24}\\.m3u8\"$"))
                    .match(lines[1])
                    .hasMatch());
        // A rendition that is no playlist we follow points upstream, absolute: a relative
        // address would resolve against this server's manifest path.
        QCOMPARE(lines[2], QStringLiteral("#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"x\",URI=\"%1\"")
                               .arg(origin.url(QStringLiteral("/subs/x.vtt"))));
        // The closed-captions line has no URI and must come through byte for byte.
        QCOMPARE(lines[3], QString::fromUtf8(master.split('\n')[4]));

        const QStringList audio = pathsIn(lines[1].toUtf8(), QStringLiteral("hls_manifest"));
        // The audio playlist's segment keeps its own ".aac" extension after the token.
        QCOMPARE(pathsIn(fetch(h.at(audio[0])).body, QStringLiteral("hls_media"))[0].section(u'.', 1),
                 QStringLiteral("aac"));
    }

    // A media playlist using nearly every tag that can hold a URI. Each must be rewritten to a
    // proxy path, passed on absolute, or left alone, depending on its kind.
    void tagUrisPointBackUpstream() {
        TestOrigin origin;
        const QByteArray key = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        const QByteArray init = fixture(QStringLiteral("init.mp4"));
        const QByteArray segment = fixture(QStringLiteral("seg.m4s"));
        origin.serve(QStringLiteral("/f/index.m3u8"),
                     "#EXTM3U\n"
                     "#EXT-X-VERSION:7\n"
                     "#EXT-X-TARGETDURATION:1\n"
                     "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"812@0\"\n"
                     "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1.bin?id=7\"\n"
                     "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
                     "asset-1\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
                     "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframes.m3u8\"\n"
                     "#EXTINF:1.0,\n"
                     "seg.m4s\n"
                     "#EXT-X-PART:DURATION=0.5,URI=\"part1.m4s\"\n"
                     "#EXT-X-RENDITION-REPORT:URI=\"../other/index.m3u8\",LAST-MSN=1\n"
                     "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"part2.m4s\"\n"
                     "#EXT-X-ENDLIST",
                     kPlaylistType);
        origin.on(QStringLiteral("/keys/k1.bin"), [key](const OriginRequest &request, int) {
            return refererOnly(request, reply(key, "application/octet-stream"));
        });
        origin.on(QStringLiteral("/f/init.mp4"), [init](const OriginRequest &request, int) {
            // The init section is served with 100 extra bytes. The Content-Range total checked
            // below is 912, so the fixture is 812 bytes, matching BYTERANGE "812@0".
            return refererOnly(request, reply(init + QByteArray(100, 'x'), "video/mp4"));
        });
        origin.on(QStringLiteral("/f/seg.m4s"), [segment](const OriginRequest &request, int) {
            return refererOnly(request, reply(segment, "video/iso.segment"));
        });
        // Both low-latency parts serve the first 300 bytes of the segment, also only with the
        // right Referer.
        for (const char *part : {"/f/part1.m4s", "/f/part2.m4s"}) {
            origin.on(QString::fromLatin1(part), [segment](const OriginRequest &request, int) {
                return refererOnly(request, reply(segment.left(300), "video/iso.segment"));
            });
        }
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/f/index.m3u8")), kRefererJson);
        QVERIFY2(answer["manifestUrl"].is_string(), answer.dump().c_str());
        const QByteArray playlist = fetch(h.at(jsonText(answer, "manifestUrl"))).body;
        const QStringList lines = linesOf(playlist);
        // Line indices follow the source list: 0 header, 1 version, 2 target, 3 map, 4 and 5 keys,
        // 6 I-frame stream, 7 EXTINF, 8 segment, 9 part, 10 rendition report, 11 preload hint. The
        // map keeps its BYTERANGE and gets a ".mp4" media path.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^#EXT-X-MAP:URI=\"/hls_media/[A-Za-z0-9_-]{24}\\.mp4\",BYTERANGE="
                                    "\"812@0\"$"))
                     .match(lines[3])
                     .hasMatch(),
                 qPrintable(lines[3]));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^#EXT-X-KEY:METHOD=AES-128,URI=\"/hls_media/[A-Za-z0-9_-]{24}\\.bin\"$"))
                     .match(lines[4])
                     .hasMatch(),
                 qPrintable(lines[4]));
        // A key with a non-http scheme is not proxied and stays exactly as written.
        QCOMPARE(lines[5],
                 QStringLiteral("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://asset-1\",KEYFORMAT=\"com.apple."
                                "streamingkeydelivery\""));
        // The I-frame playlist and the rendition report are not followed. They become absolute
        // upstream URLs, so they do not resolve against the proxy's path.
        QCOMPARE(lines[6], QStringLiteral("#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"%1\"")
                               .arg(origin.url(QStringLiteral("/f/iframes.m3u8"))));
        QVERIFY2(lines[8].startsWith(u"/hls_media/") && lines[8].endsWith(u".m4s"), qPrintable(lines[8]));
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^#EXT-X-PART:DURATION=0.5,URI=\"/hls_media/[A-Za-z0-9_-]{24}\\.m4s\"$"))
                     .match(lines[9])
                     .hasMatch(),
                 qPrintable(lines[9]));
        QCOMPARE(lines[10], QStringLiteral("#EXT-X-RENDITION-REPORT:URI=\"%1\",LAST-MSN=1")
                                .arg(origin.url(QStringLiteral("/other/index.m3u8"))));
        QVERIFY2(lines[11].startsWith(u"#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"/hls_media/"),
                 qPrintable(lines[11]));

        // Keys, initialization sections and low-latency parts arrive unchanged, with the
        // stream's headers.
        const QStringList resources = pathsIn(playlist, QStringLiteral("hls_media"));
        // Five media paths in document order: map, AES key, segment, and two parts, hence the
        // indices used below.
        QCOMPARE(resources.size(), 5);
        QCOMPARE(fetch(h.at(resources[3])).body, segment.left(300));
        QCOMPARE(fetch(h.at(resources[4])).body, segment.left(300));
        QCOMPARE(fetch(h.at(resources[1])).body, key);
        // The key's query string reaches the origin although the proxy path drops it.
        QCOMPARE(origin.requestsTo(QStringLiteral("/keys/k1.bin")).last().rawQuery, QByteArray("id=7"));
        QCOMPARE(fetch(h.at(resources[2])).body, segment);
        // A byte range of the initialization section gets exactly those bytes.
        const Fetched part = fetch(h.at(resources[0]), {{"Range", "bytes=0-811"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.header("Content-Range"), QByteArray("bytes 0-811/912"));
        QCOMPARE(part.body, init);
        QCOMPARE(origin.requestsTo(QStringLiteral("/f/init.mp4")).last().headers.value("Range"),
                 QByteArray("bytes=0-811"));
    }

    // Seven playlists l0 to l6, each a master naming the next. The loop below follows five
    // manifest links from the top, down to l5.
    void deepNestingIsRewrittenFlat() {
        // l0 -> l1 -> ... -> l6: the playlist at depth 5 is not followed but rewritten flat.
        TestOrigin origin;
        for (int level = 0; level <= 6; ++level) {
            origin.serve(QStringLiteral("/l%1.m3u8").arg(level),
                         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nl" + QByteArray::number(level + 1) +
                             ".m3u8\n",
                         kPlaylistType);
        }
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/l0.m3u8")), kRefererJson);
        QVERIFY2(answer["manifestUrl"].is_string(), answer.dump().c_str());
        QString path = jsonText(answer, "manifestUrl");
        for (int depth = 0; depth < 5; ++depth) {
            const QStringList children = pathsIn(fetch(h.at(path)).body, QStringLiteral("hls_manifest"));
            QCOMPARE(children.size(), 1);
            path = children[0];
        }
        // l5 is the flat copy: its variant line becomes a segment path, so the chain stops and l6
        // is never requested.
        const QByteArray flat = fetch(h.at(path)).body;
        QCOMPARE(pathsIn(flat, QStringLiteral("hls_manifest")).size(), 0);
        QCOMPARE(pathsIn(flat, QStringLiteral("hls_media")).size(), 1);
        QVERIFY(flat.startsWith("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n/hls_media/"));
        QCOMPARE(origin.count(QStringLiteral("/l6.m3u8")), 0);
        // Refreshing the flat playlist keeps it flat.
        QCOMPARE(pathsIn(fetch(h.at(path)).body, QStringLiteral("hls_manifest")).size(), 0);
    }

    // The master names itself twice, under two different URLs ("loop.m3u8" and "loop.m3u8?b"), so
    // without a depth limit the tree would grow without end.
    void selfReferencingMasterStaysBounded() {
        TestOrigin origin;
        origin.serve(
            QStringLiteral("/loop.m3u8"),
            "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nloop.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nloop.m3u8?b\n",
            kPlaylistType);
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/loop.m3u8")), kRefererJson);
        QVERIFY2(answer["manifestUrl"].is_string(), answer.dump().c_str());
        // 1 + 2 + 4 + 8 + 16 + 32 fetches; the 32 playlists at depth 5 are flat copies.
        QCOMPARE(origin.count(QStringLiteral("/loop.m3u8")), 63);
        const RivexPlayerServer::TableSizes sizes = h.server.tableSizes();
        // The same playlist at the same depth is one record however often it is reached: the
        // top one, two per level down to 4, and the two flat copies at depth 5, which list the
        // same two URLs as segments.
        QCOMPARE(sizes.manifestSources, 11);
        // The two flat copies at depth 5 list the same two URLs as segments, so only two media
        // records exist.
        QCOMPARE(sizes.mediaRecords, 2);
    }

    // version sets how many segments the live list holds, and -1 makes the origin answer 404. The
    // origin handler reads it by reference, so changing it between fetches changes the next
    // answer.
    void refresh() {
        TestOrigin origin;
        int version = 0;
        origin.on(QStringLiteral("/live.m3u8"), [&version](const OriginRequest &, int) {
            if (version < 0)
                return reply("gone", "text/plain", 404);
            QStringList names;
            for (int i = 0; i <= version; ++i)
                names.append(QStringLiteral("s%1.ts").arg(i));
            return reply(mediaPlaylist(names, false), kPlaylistType);
        });
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson);
        const QString path = jsonText(answer, "manifestUrl");
        // The probe fetched the list once, and that is the only fetch so far.
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 1);

        version = 2;
        // The player's first request follows the probe at once: the probe's own fetch serves it.
        const Fetched reused = fetch(h.at(path));
        QCOMPARE(reused.status, 200);
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 1);
        QCOMPARE(pathsIn(reused.body, QStringLiteral("hls_media")).size(), 1);
        // From then on every request fetches the list again.
        const Fetched first = fetch(h.at(path));
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 2);
        // version 2 gives three segments, s0 to s2.
        QCOMPARE(pathsIn(first.body, QStringLiteral("hls_media")).size(), 3);
        const Fetched second = fetch(h.at(path));
        QCOMPARE(pathsIn(second.body, QStringLiteral("hls_media")).size(), 3);
        QCOMPARE(second.body, first.body); // the same list: the same paths
        // No segments are served by the origin, so 502 shows the path is still known rather than
        // reported as not found.
        QCOMPARE(fetch(h.at(pathsIn(first.body, QStringLiteral("hls_media"))[0])).status, 502); // still known

        version = -1;
        // With the origin answering 404, the refresh serves the last good list with status 200 and
        // logs the error.
        const Fetched stale = fetch(h.at(path));
        QCOMPARE(stale.status, 200);
        QCOMPARE(stale.body, second.body);
        // "/hls_manifest/" is 14 characters long, so mid(14, 24) is the token. The log shows only
        // its first and last four characters.
        const QString token = path.mid(14, 24);
        QCOMPARE(
            h.logLines(QStringLiteral("hls-manifest-refresh-error")),
            QStringList{QStringLiteral("hls-manifest-refresh-error token=%1...%2 uri=%3 error=HLS manifest "
                                       "returned 404, uri = %3")
                            .arg(token.left(4), token.right(4), origin.url(QStringLiteral("/live.m3u8")))});
        // The suffix after the token does not matter; an unknown token has nothing to serve.
        QCOMPARE(fetch(h.at(QStringLiteral("/hls_manifest/") + token)).body, second.body);
        QCOMPARE(fetch(h.at(QStringLiteral("/hls_manifest/") + token + QStringLiteral(".anything"))).body,
                 second.body);
        // A token of the right shape that was never issued gets the "not found" text.
        QCOMPARE(fetch(h.at(QStringLiteral("/hls_manifest/AAAAAAAAAAAAAAAAAAAAAAAA.m3u8"))).body,
                 QByteArray("HLS manifest not found"));
    }

    // A refresh is rewritten as its body arrives, in whatever pieces the origin sends, and a
    // long one goes out to the player while the rest comes in. It must read exactly as the
    // list rewritten whole: line ends split between pieces (CR | LF), characters split
    // between pieces, a last line without a line end.
    void refreshInPieces_data() {
        // Per row: how many segments the list holds, the text after which the first piece ends,
        // and whether the server's answer should be chunked (long list) or sent whole (short
        // list).
        QTest::addColumn<int>("segments");
        QTest::addColumn<QByteArray>("cutAfter"); // the first piece ends just after this
        QTest::addColumn<bool>("streamed");
        QTest::newRow("long list, CR | LF") << 3000 << QByteArray("segment-0007.ts\r") << true;
        QTest::newRow("long list, a character cut") << 3000 << QByteArray("# caf\xc3") << true;
        QTest::newRow("short list, CR | LF") << 20 << QByteArray("segment-0007.ts\r") << false;
        QTest::newRow("short list, a character cut") << 20 << QByteArray("# caf\xc3") << false;
    }
    void refreshInPieces() {
        QFETCH(int, segments);
        QFETCH(QByteArray, cutAfter);
        QFETCH(bool, streamed);
        // CRLF line ends and a comment with multi-byte characters. The last entry uses a bare LF
        // and has no line end of its own.
        QByteArray body = "#EXTM3U\r\n#EXT-X-TARGETDURATION:2\r\n# caf\xc3\xa9 \xe2\x9c\x93\r\n";
        for (int i = 0; i < segments; ++i)
            body += "#EXTINF:2.000,\r\n" +
                    QStringLiteral("segment-%1.ts").arg(i, 4, 10, QChar(u'0')).toUtf8() + "\r\n";
        body += "#EXTINF:2.000,\nlast.ts"; // no line end
        // cut is the position just after the marker text. If the marker were missing, indexOf
        // would give -1 and cut would be its size minus one, which the check below rejects.
        const qsizetype cut = body.indexOf(cutAfter) + cutAfter.size();
        QVERIFY(cut > cutAfter.size());
        TestOrigin origin;
        origin.on(QStringLiteral("/live.m3u8"), [&](const OriginRequest &, int count) {
            OriginReply answer = reply(body, kPlaylistType);
            // The first fetch, for the probe, comes whole. Later fetches come in pieces of size
            // cut. Even-numbered fetches announce a length and odd-numbered ones are chunked, so
            // one round covers each way of framing.
            if (count > 1) {
                // Pieces of the same size from there on, so that more cuts fall inside lines.
                answer.chunkSize = cut;
                answer.announceLength = count % 2 == 0;
            }
            return answer;
        });
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        // The probe's own rewrite: CRLF becomes LF, the characters survive intact, and the last
        // line keeps no line end.
        const QByteArray whole = fetch(h.at(path)).body; // the probe's own rewrite
        QVERIFY(whole.contains("# caf\xc3\xa9 \xe2\x9c\x93\n"));
        QVERIFY(whole.endsWith(".ts"));
        QCOMPARE(pathsIn(whole, QStringLiteral("hls_media")).size(), segments + 1);
        for (int round = 0; round < 2; ++round) {
            const Fetched refreshed = fetch(h.at(path));
            QCOMPARE(refreshed.status, 200);
            QCOMPARE(refreshed.error, QNetworkReply::NoError);
            QCOMPARE(refreshed.body, whole);
            // Whether the server streams depends only on the list's length, not on how the origin
            // framed its answer.
            QCOMPARE(refreshed.header("transfer-encoding") == "chunked", streamed);
        }
        // One probe fetch and two refreshes. The first fetch of the path reused the probe's own
        // list.
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 3);
        QVERIFY(h.logLines(QStringLiteral("hls-manifest-refresh-error")).isEmpty());
    }

    // A refresh that fails after part of it went out cannot fall back on the previous list:
    // the player sees a broken answer, as after a network error, and the next refresh serves
    // the list again.
    void refreshFailingHalfWay_data() {
        // Per row: bytes appended to the third answer, where the origin breaks the connection, and
        // text the logged error must contain. An empty string matches any error.
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qint64>("resetAfter"); // -1: the whole body
        QTest::addColumn<QString>("logged");
        QTest::newRow("connection broken") << QByteArray() << qint64(100000) << QString();
        QTest::newRow("not UTF-8 late in the list")
            << QByteArray("#EXTINF:2.000,\nbad-\xff.ts\n") << qint64(-1) << QStringLiteral("not valid UTF-8");
    }
    void refreshFailingHalfWay() {
        QFETCH(QByteArray, tail);
        QFETCH(qint64, resetAfter);
        QFETCH(QString, logged);
        QStringList names;
        // 4000 entries make the answer long enough to be streamed to the player while it is still
        // arriving.
        for (int i = 0; i < 4000; ++i)
            names.append(QStringLiteral("segment-%1.ts").arg(i));
        const QByteArray good = mediaPlaylist(names, false);
        TestOrigin origin;
        origin.on(QStringLiteral("/live.m3u8"), [&](const OriginRequest &, int count) {
            // Fetch 1 is the probe and fetch 2 the whole refresh. Fetch 3 is the one that fails,
            // sent in 16 KiB pieces 100 ms apart, so several pieces are rewritten and sent on
            // before the failure arrives.
            OriginReply answer = reply(count == 3 ? good + tail : good, kPlaylistType);
            if (count == 3) {
                // Pieces far enough apart that the first ones are rewritten and sent before
                // the fault arrives.
                answer.chunkSize = 16 * 1024;
                answer.chunkDelayMs = 100;
                answer.resetAfterBytes = resetAfter;
            }
            return answer;
        });
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        const QByteArray whole = fetch(h.at(path)).body;
        QCOMPARE(fetch(h.at(path)).body, whole); // the second request: a whole refresh
        // Read as raw bytes: Qt's own client may quietly send a request again when its
        // connection closes half-way, which is not what a player's stack does.
        const QByteArray broken = rawGet(h.at(path));
        // The body starts after the blank line that ends the headers.
        const qsizetype bodyAt = broken.indexOf("\r\n\r\n") + 4;
        QVERIFY2(broken.startsWith("HTTP/1.1 200 "), broken.left(200).constData());
        QVERIFY(broken.left(bodyAt).toLower().contains("transfer-encoding: chunked\r\n"));
        // The first piece carries the list's start, and the body never ends with a last chunk.
        const qsizetype firstChunk = broken.indexOf("\r\n", bodyAt) + 2;
        QCOMPARE(broken.mid(firstChunk, 4096), whole.left(4096));
        QVERIFY(!broken.endsWith("\r\n0\r\n\r\n"));
        // The broken answer is shorter than the full list and has no final zero-length chunk, so a
        // player sees it as cut off.
        QVERIFY(broken.size() < whole.size());
        const QStringList errors = h.logLines(QStringLiteral("hls-manifest-refresh-error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(logged), qPrintable(errors[0]));
        // The next refresh, fetch 4, gets the good list again with no network error.
        const Fetched again = fetch(h.at(path));
        QCOMPARE(again.error, QNetworkReply::NoError);
        QCOMPARE(again.body, whole);
    }

    // Whatever a refresh lists again keeps the path (token and record) it had: the player's
    // buffered paths stay valid and the tables do not grow with every refresh.
    void refreshKeepsTokens_data() {
        // Per row: the list before and after a refresh, the route to look in, and the index that
        // the same upstream thing has in each list.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("positionBefore");
        QTest::addColumn<int>("positionAfter");
        const QByteArray key = "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k.bin\"\n";
        const QByteArray map = "#EXT-X-MAP:URI=\"init.mp4\"\n";
        // s2 is third before the refresh and second after, so its path must move from index 2 to
        // index 1.
        QTest::newRow("segment") << mediaPlaylist({"s0.ts", "s1.ts", "s2.ts"}, false)
                                 << mediaPlaylist({"s1.ts", "s2.ts", "s3.ts"}, false) << "hls_media" << 2
                                 << 1;
        // The extra argument carries a key tag that comes before the segments, so the key's path
        // is first in both lists.
        QTest::newRow("key") << mediaPlaylist({"s0.ts", "s1.ts"}, false, key)
                             << mediaPlaylist({"s1.ts", "s2.ts"}, false, key) << "hls_media" << 0 << 0;
        QTest::newRow("initialization section")
            << mediaPlaylist({"s0.ts", "s1.ts"}, false, map) << mediaPlaylist({"s1.ts", "s2.ts"}, false, map)
            << "hls_media" << 0 << 0;
        // The high variant moves from index 1 to index 0 when the low one leaves.
        QTest::newRow("variant playlist")
            << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH="
                          "2\nhigh.m3u8\n")
            << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhigh.m3u8\n") << "hls_manifest" << 1 << 0;
        QTest::newRow("rendition playlist")
            << QByteArray("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,URI="
                          "\"audio.m3u8\"\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nlow.m3u8\n")
            << QByteArray("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",DEFAULT=YES,URI="
                          "\"audio.m3u8\"\n"
                          "#EXT-X-STREAM-INF:BANDWIDTH=2,AUDIO=\"a\"\nhigh.m3u8\n")
            << "hls_manifest" << 0 << 0;
    }
    void refreshKeepsTokens() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, route);
        QFETCH(int, positionBefore);
        QFETCH(int, positionAfter);
        TestOrigin origin;
        // The first fetch (the probe) gets the list from before, and every later fetch gets the
        // list from after.
        origin.on(QStringLiteral("/live.m3u8"), [&](const OriginRequest &, int count) {
            return reply(count == 1 ? before : after, kPlaylistType);
        });
        // All children list the same two segment names, so however many child playlists exist,
        // there are only two media records.
        for (const char *child : {"/low.m3u8", "/high.m3u8", "/audio.m3u8"})
            origin.serve(QString::fromLatin1(child), mediaPlaylist({"c0.ts", "c1.ts"}, false), kPlaylistType);
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        const QByteArray probed = fetch(h.at(path)).body; // the probe's own rewrite
        const QByteArray refreshed = fetch(h.at(path)).body;
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 2);
        const QStringList old = pathsIn(probed, route);
        const QStringList current = pathsIn(refreshed, route);
        QVERIFY2(old.size() > positionBefore && current.size() > positionAfter, refreshed.constData());
        QCOMPARE(current[positionAfter], old[positionBefore]);
        QCOMPARE(fetch(h.at(path)).body, refreshed); // the same list again: every path the same
        // Nothing is registered twice: at most one record per distinct thing listed (segments
        // that left the list may still wait out their grace).
        const RivexPlayerServer::TableSizes sizes = h.server.tableSizes();
        QSet<QString> listed(old.cbegin(), old.cend());
        for (const QString &p : current)
            listed.insert(p);
        if (route == u"hls_manifest") {
            // At least one record per child listed now, plus the top playlist. At most one per
            // distinct child ever listed, plus the top.
            QVERIFY(sizes.manifestSources >= current.size() + 1 &&
                    sizes.manifestSources <= listed.size() + 1);
            QCOMPARE(sizes.mediaRecords, 2); // c0 and c1: the children name the same URLs
        } else {
            QCOMPARE(sizes.manifestSources, 1);
            QVERIFY(sizes.mediaRecords >= current.size() && sizes.mediaRecords <= listed.size());
        }
    }

    // Lists that change between refreshes in every way a live list can: each line listed the
    // time before keeps its path, different lines get different paths, and every listed path
    // serves its own segment.
    void refreshesFollowChangingLists_data() {
        // Each row is a series of lists of segment numbers, served one per fetch.
        QTest::addColumn<QList<QList<int>>>("lists");
        const auto run = [](int from, int to) {
            QList<int> numbers;
            for (int i = from; i <= to; ++i)
                numbers.append(i);
            return numbers;
        };
        QList<int> reversed = run(0, 9);
        std::reverse(reversed.begin(), reversed.end());
        // Between refreshes the window slides by one, then by two, at the end.
        QTest::newRow("window slides") << QList<QList<int>>{run(0, 9), run(1, 10), run(2, 11), run(4, 13)};
        QTest::newRow("lines come in the middle")
            << QList<QList<int>>{run(0, 9), run(0, 4) + QList<int>{100, 101} + run(5, 9),
                                 run(0, 4) + QList<int>{100, 101} + run(5, 10)};
        QTest::newRow("lines go from the middle")
            << QList<QList<int>>{run(0, 9), run(0, 2) + run(7, 9), run(0, 2) + run(7, 10)};
        QTest::newRow("order turned round") << QList<QList<int>>{run(0, 9), reversed, run(0, 9)};
        // The same number may appear twice in one list. Both lines must share one path.
        QTest::newRow("a line twice") << QList<QList<int>>{{0, 1, 2, 1, 3}, {1, 2, 1, 3, 4}, {2, 1, 3, 4, 4}};
        QTest::newRow("starts over") << QList<QList<int>>{run(0, 9), run(50, 59), run(0, 9), run(1, 10)};
        QTest::newRow("empty between") << QList<QList<int>>{run(0, 9), {}, run(0, 9), run(2, 11)};
    }
    void refreshesFollowChangingLists() {
        QFETCH(QList<QList<int>>, lists);
        TestOrigin origin;
        const auto name = [](int number) { return QStringLiteral("s%1.ts").arg(number); };
        // Fetch n gets list n-1. Once the lists run out, the last list is repeated.
        origin.on(QStringLiteral("/live.m3u8"), [&](const OriginRequest &, int count) {
            QStringList names;
            // An empty list in a row gives a playlist with no entries.
            for (const int number : lists.value(std::min<qsizetype>(count, lists.size()) - 1))
                names.append(name(number));
            return reply(livePlaylist(names, 600), kPlaylistType);
        });
        for (const QList<int> &list : lists) {
            for (const int number : list)
                origin.serve(u'/' + name(number), "segment " + QByteArray::number(number), "video/mp2t");
        }
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        QHash<int, QString> before;
        for (qsizetype i = 0; i < lists.size(); ++i) {
            // The first answer is the probe's own rewrite of the first list.
            const QStringList paths = pathsIn(fetch(h.at(path)).body, QStringLiteral("hls_media"));
            const QList<int> &list = lists[i];
            QCOMPARE(paths.size(), list.size());
            QHash<int, QString> now;
            for (qsizetype at = 0; at < list.size(); ++at) {
                const int number = list[at];
                // Within one answer, a number that appears twice must have the same path both
                // times.
                QVERIFY2(!now.contains(number) || now[number] == paths[at], qPrintable(paths[at]));
                now.insert(number, paths[at]);
                // A number that was also in the previous answer keeps the path it had there.
                if (before.contains(number))
                    QCOMPARE(paths[at], before[number]);
                const Fetched segment = fetch(h.at(paths[at]));
                QCOMPARE(segment.status, 200);
                QCOMPARE(segment.body, "segment " + QByteArray::number(number));
            }
            // As many distinct paths as distinct numbers, so different segments never share a
            // path.
            QCOMPARE(QSet<QString>(paths.cbegin(), paths.cend()).size(), now.size());
            before = now;
        }
    }

    // A refresh that repeats runs of lines of the refresh before copies their rewrite: each
    // answer must read exactly as the list it rewrites, and keep the paths of the answer before,
    // whatever changed around or inside the runs. Answers are written as items: "a-b" segments
    // a to b, "N" segment N, "K<n>" a key, "D" a tag without a URI, "R" a tag with a URI
    // attribute that passes unchanged.
    void repeatedRunsReadAsTheirList_data() {
        // Per row: the items of each answer from the origin, and whether the last two refreshes
        // are started together.
        QTest::addColumn<QList<QStringList>>("answers");
        QTest::addColumn<bool>("overlapping"); // the last two refreshes run at the same time
        QTest::newRow("window slides")
            << QList<QStringList>{{"0-29"}, {"1-30"}, {"2-31"}, {"3-32"}, {"5-34"}} << false;
        QTest::newRow("a key changes inside the run") << QList<QStringList>{{"0-9", "K1", "10-19"},
                                                                            {"1-9", "K1", "10-20"},
                                                                            {"2-9", "K2", "10-21"},
                                                                            {"3-9", "K2", "10-22"},
                                                                            {"4-9", "K2", "10-23"}}
                                                      << false;
        QTest::newRow("a line changed in the middle of the run")
            << QList<QStringList>{{"0-19"}, {"0-19"}, {"0-7", "50", "9-19"}, {"0-7", "50", "9-19"}, {"0-19"}}
            << false;
        QTest::newRow("a key comes in front of a repeated run")
            << QList<QStringList>{{"0-19"},
                                  {"1-20"},
                                  {"K1", "2-21"},
                                  {"K1", "3-9", "K2", "10-22"},
                                  {"3-9", "K2", "10-22"}}
            << false;
        QTest::newRow("tags between segments") << QList<QStringList>{{"0-4", "D", "5-9", "R", "10-14"},
                                                                     {"1-4", "D", "5-9", "R", "10-15"},
                                                                     {"2-4", "D", "5-9", "R", "10-16"},
                                                                     {"2-4", "5-9", "R", "10-16"}}
                                               << false;
        QTest::newRow("runs out of turn")
            << QList<QStringList>{{"0-19"}, {"0-19"}, {"10-19", "0-9"}, {"10-19", "0-9"}, {"0-19"}} << false;
        QTest::newRow("a line twice")
            << QList<QStringList>{{"0-9", "5", "10-14"}, {"1-9", "5", "10-15"}, {"2-9", "5", "10-16"}}
            << false;
        QTest::newRow("overlapping refreshes")
            << QList<QStringList>{{"0-29"}, {"1-30"}, {"2-31"}, {"3-32"}, {"4-33"}} << true;
        QTest::newRow("overlapping refreshes, lines changed")
            << QList<QStringList>{{"0-29"}, {"1-30"}, {"2-31"}, {"K1", "3-15", "60", "17-32"}, {"4-33"}}
            << true;
    }
    void repeatedRunsReadAsTheirList() {
        QFETCH(QList<QStringList>, answers);
        QFETCH(bool, overlapping);
        // Builds the list for one answer. The media sequence is the answer's index. Segments are
        // named "s<n>.ts" and keys "k<n>.bin". "D" adds a discontinuity tag. "R" adds a date-range
        // tag whose X-URI attribute is not a playlist URI and must pass unchanged.
        const auto playlist = [](const QStringList &items, int sequence) {
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:600\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(sequence) + '\n';
            for (const QString &item : items) {
                if (item.startsWith(u'K')) {
                    text += "#EXT-X-KEY:METHOD=AES-128,URI=\"k" + item.mid(1).toUtf8() + ".bin\"\n";
                } else if (item == u"D") {
                    text += "#EXT-X-DISCONTINUITY\n";
                } else if (item == u"R") {
                    text += "#EXT-X-DATERANGE:ID=\"d\",START-DATE=\"2026-01-01T00:00:00Z\",X-URI=\"x\"\n";
                } else {
                    const QStringList range = item.split(u'-');
                    for (int n = range.first().toInt(); n <= range.last().toInt(); ++n)
                        text += "#EXTINF:600.0,\ns" + QByteArray::number(n) + ".ts\n";
                }
            }
            return text;
        };
        TestOrigin origin;
        origin.on(QStringLiteral("/live.m3u8"), [&](const OriginRequest &, int count) {
            // The first fetch gets answer 0, and once the answers run out the last one is
            // repeated.
            const int index = std::min<int>(count, answers.size()) - 1;
            OriginReply answer = reply(playlist(answers[index], index), kPlaylistType);
            // For the overlapping rows, the last two fetches and every later one arrive in 97-byte
            // pieces 2 ms apart, so two refreshes are being rewritten at the same time.
            if (overlapping && count >= answers.size() - 1) {
                // Slow enough that both refreshes are rewriting at the same time.
                answer.chunkSize = 97;
                answer.chunkDelayMs = 2;
            }
            return answer;
        });
        // Segments serve "segment s<n>" and keys serve "key k<n>". The last word of each body is
        // therefore the upstream name, which readBack relies on.
        for (int n = 0; n < 100; ++n)
            origin.serve(QStringLiteral("/s%1.ts").arg(n), "segment s" + QByteArray::number(n), "video/mp2t");
        for (int n = 0; n < 10; ++n)
            origin.serve(QStringLiteral("/k%1.bin").arg(n), "key k" + QByteArray::number(n),
                         "application/octet-stream");
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        // An answer as the list it stands for: each proxy path turned back into the upstream
        // name it serves. Also notes which path stands for which name.
        QHash<QString, QString> nameOf;
        // Turns an answer back into the list it stands for. Each path seen for the first time is
        // fetched once, and its name is cached in nameOf. The function returns a message instead
        // of text when a path fails or one name gets two paths, so the QCOMPARE against the
        // expected text fails with that message.
        const auto readBack = [&](const QByteArray &body, QHash<QString, QString> &pathOf) {
            QString text = QString::fromUtf8(body);
            const QStringList paths = pathsIn(body, QStringLiteral("hls_media"));
            for (const QString &proxied : paths) {
                if (!nameOf.contains(proxied)) {
                    const Fetched served = fetch(h.at(proxied));
                    if (served.status != 200)
                        return QStringLiteral("%1 answers %2").arg(proxied).arg(served.status);
                    nameOf.insert(proxied, QString::fromUtf8(served.body.split(' ').last()));
                }
                const QString name = nameOf[proxied];
                if (pathOf.contains(name) && pathOf[name] != proxied)
                    return QStringLiteral("%1 has two paths").arg(name);
                pathOf.insert(name, proxied);
            }
            for (const QString &proxied : paths) {
                const QString name = nameOf[proxied];
                // Paths are unique per name, so replacing each path with its name plus extension
                // reproduces the upstream text exactly.
                text.replace(proxied,
                             name + (name.startsWith(u's') ? QStringLiteral(".ts") : QStringLiteral(".bin")));
            }
            return text;
        };
        const auto expected = [&](int index) {
            // The server's answer does not end with a line end, so the final LF is dropped from
            // the expected text.
            return QString::fromUtf8(playlist(answers[index], index)).chopped(1);
        };
        // Whatever two answers in a row both name keeps its path.
        const auto keptPaths = [](const QHash<QString, QString> &before, const QHash<QString, QString> &now) {
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                if (before.contains(it.key()) && before[it.key()] != it.value())
                    return it.key();
            }
            return QString();
        };
        QHash<QString, QString> before;
        // In overlapping rows the last two answers are left for the concurrent pair.
        const int sequential = overlapping ? int(answers.size()) - 2 : int(answers.size());
        for (int i = 0; i < sequential; ++i) {
            // The first answer is the probe's own rewrite.
            QHash<QString, QString> now;
            const Fetched answer = fetch(h.at(path));
            QCOMPARE(answer.status, 200);
            QCOMPARE(readBack(answer.body, now), expected(i));
            QCOMPARE(keptPaths(before, now), QString());
            before = now;
        }
        if (overlapping) {
            QNetworkAccessManager network;
            network.setProxy(QNetworkProxy::NoProxy);
            QNetworkReply *first = network.get(QNetworkRequest(h.at(path)));
            QNetworkReply *second = network.get(QNetworkRequest(h.at(path)));
            QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 30000);
            // One probe fetch, plus the sequential refreshes after the first answer reused it,
            // plus the two concurrent ones. For five answers that is 1 + 2 + 2 = 5.
            QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), answers.size());
            QStringList texts;
            for (QNetworkReply *reply : {first, second}) {
                QCOMPARE(reply->error(), QNetworkReply::NoError);
                QHash<QString, QString> now;
                texts.append(readBack(reply->readAll(), now));
                QCOMPARE(keptPaths(before, now), QString());
                delete reply;
            }
            // Which reply got which origin answer is not fixed, so both texts are sorted before
            // comparing.
            texts.sort();
            QStringList both{expected(int(answers.size()) - 2), expected(int(answers.size()) - 1)};
            both.sort();
            QCOMPARE(texts, both);
            // The refresh after them reads right too (the last list again).
            QHash<QString, QString> now;
            // Fetch six gets the last answer again, as index min(6, 5) - 1 = 4.
            QCOMPARE(readBack(fetch(h.at(path)).body, now), expected(int(answers.size()) - 1));
            QCOMPARE(keptPaths(before, now), QString());
        }
        QVERIFY(h.logLines(QStringLiteral("hls-manifest-refresh-error")).isEmpty());
    }

    // The entry limit of a list counts the entries of copied runs too.
    void copiedRunsCountTowardsTheEntryLimit() {
        TestOrigin origin;
        // Fetches 1 to 3 list 20 segments and fetch 4 lists 30. The first 20 repeat the previous
        // answer and would be copied as a run.
        origin.on(QStringLiteral("/live.m3u8"), [](const OriginRequest &, int count) {
            QStringList names;
            for (int i = 0; i < (count < 4 ? 20 : 30); ++i)
                names.append(QStringLiteral("s%1.ts").arg(i));
            return reply(livePlaylist(names, 600), kPlaylistType);
        });
        RivexPlayerServerPolicy policy = quickPolicy();
        // A limit of 25 entries, between 20 and 30.
        policy.maxPlaylistEntries = 25;
        PlayerHarness h(policy);
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        QByteArray last;
        for (int i = 0; i < 3; ++i)
            last = fetch(h.at(path)).body; // the probe's rewrite, then two refreshes of 20
        QCOMPARE(pathsIn(last, QStringLiteral("hls_media")).size(), 20);
        // 30 lines repeat the first 20 and add ten: over the limit, the previous list is served.
        QCOMPARE(fetch(h.at(path)).body, last);
        // The probe plus three refreshes. The fourth fetch's 30 entries go over the limit even
        // though 20 of them were copied.
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 4);
        const QStringList errors = h.logLines(QStringLiteral("hls-manifest-refresh-error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("more than 25 entries")), qPrintable(errors[0]));
    }

    // A record is reused only for the same URL fetched the same way.
    void tokensFollowHeadersSettingAndSession_data() {
        // Per row: the Referer of the second playlist, its unwrapping offset, whether it belongs
        // to another session, and whether every path should be shared with the first.
        QTest::addColumn<QString>("referer");
        QTest::addColumn<qint64>("wrapperBytes");
        QTest::addColumn<bool>("otherSession");
        QTest::addColumn<bool>("shared");
        QTest::newRow("same headers, setting and session")
            << "https://site.example/" << qint64(0) << false << true;
        QTest::newRow("another Referer") << "https://other.example/" << qint64(0) << false << false;
        QTest::newRow("another unwrapping setting")
            << "https://site.example/" << qint64(512) << false << false;
        QTest::newRow("another session") << "https://site.example/" << qint64(0) << true << false;
    }
    void tokensFollowHeadersSettingAndSession() {
        QFETCH(QString, referer);
        QFETCH(qint64, wrapperBytes);
        QFETCH(bool, otherSession);
        QFETCH(bool, shared);
        TestOrigin origin;
        const QByteArray playlist =
            mediaPlaylist({"s0.ts", "s1.ts"}, false, "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n");
        origin.serve(QStringLiteral("/live.m3u8"), playlist, kPlaylistType);
        PlayerHarness h;
        const QUrl url(origin.url(QStringLiteral("/live.m3u8")));
        // Asks the server for a proxied playlist directly, with a stream check built by hand
        // instead of a probe. The offset decides between wrapped and plain video segments.
        const auto proxied = [&](const QString &session, const QString &refererValue, qint64 wrapper) {
            RivexPlayerServer::StreamCheck check;
            check.kind = StreamCheckKind::hls;
            check.segmentKind = wrapper > 0 ? SegmentKind::wrappedVideoHls : SegmentKind::videoHls;
            check.wrappedVideoOffset = wrapper;
            check.playlistText = QString::fromUtf8(playlist);
            const QUrl served = await(h.server.proxiedPlaylistFor(
                session, url, HeaderMap{{QStringLiteral("Referer"), refererValue}}, check));
            return fetch(served).body;
        };
        const QByteArray first = proxied(h.token, QStringLiteral("https://site.example/"), 0);
        const QString session = otherSession ? h.server.createSession(json::OrderedJson::object()) : h.token;
        const QByteArray second = proxied(session, referer, wrapperBytes);
        const QStringList a = pathsIn(first, QStringLiteral("hls_media"));
        const QStringList b = pathsIn(second, QStringLiteral("hls_media"));
        // Three media paths: the key first, then the two segments.
        QCOMPARE(a.size(), 3); // the key and two segments
        QCOMPARE(b.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The key is fetched unchanged whatever the setting: it only follows headers and session.
            const bool keyOnlySetting = i == 0 && wrapperBytes > 0 && !otherSession &&
                                        referer == QStringLiteral("https://site.example/");
            QCOMPARE(a[i] == b[i], shared || keyOnlySetting);
        }
        QCOMPARE(first == second, shared);
        const bool keyShared = wrapperBytes > 0 && !otherSession;
        // Shared: 3 records. Only the setting differs: the key is shared and the two segments are
        // new, 3 + 2 = 5. Otherwise every path is new, 3 + 3 = 6.
        QCOMPARE(h.server.tableSizes().mediaRecords, shared ? 3 : keyShared ? 5 : 6);
    }

    // Records of segments that left a sliding window go once the window has moved on: the
    // tables stay bounded however long the stream runs.
    void slidingWindowStaysBounded() {
        constexpr int kWindow = 30;
        TestOrigin origin;
        int first = 0;
        // Every fetch slides the 30-segment window forward by one.
        origin.on(QStringLiteral("/live.m3u8"), [&first](const OriginRequest &, int) {
            QStringList names;
            for (int i = first; i < first + kWindow; ++i)
                names.append(QStringLiteral("s%1.ts").arg(i));
            ++first;
            return reply(livePlaylist(names, 600), kPlaylistType);
        });
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        // The first fetch of the path reuses the probe's list, so this is s0's path.
        const QString oldest = pathsIn(fetch(h.at(path)).body, QStringLiteral("hls_media")).first();
        qsizetype largest = 0;
        QByteArray last;
        for (int i = 0; i < 300; ++i) {
            last = fetch(h.at(path)).body;
            largest = std::max(largest, h.server.tableSizes().mediaRecords);
        }
        QCOMPARE(pathsIn(last, QStringLiteral("hls_media")).size(), kWindow);
        // The window, and at most as many segments that left it, waiting out their grace.
        QVERIFY2(largest <= 2 * kWindow + 1, QByteArray::number(largest).constData());
        QCOMPARE(h.server.tableSizes().manifestSources, 1);
        const Fetched gone = fetch(h.at(oldest));
        // After 300 slides, s0's record is gone: an unknown media token answers 404 with this
        // text.
        QCOMPARE(gone.status, 404);
        QCOMPARE(gone.body, QByteArray("HLS media not found"));
    }

    // A segment that has just left the list is still served: a player may still be fetching
    // the oldest segments of the list it read before.
    void segmentJustGoneStillServed() {
        TestOrigin origin;
        int first = 0;
        // Three segments, sliding by one on each fetch. Only s0 exists at the origin.
        origin.on(QStringLiteral("/live.m3u8"), [&first](const OriginRequest &, int) {
            const QStringList names{QStringLiteral("s%1.ts").arg(first),
                                    QStringLiteral("s%1.ts").arg(first + 1),
                                    QStringLiteral("s%1.ts").arg(first + 2)};
            ++first;
            // Ten-minute segments: the grace lasts far longer than this test.
            return reply(livePlaylist(names, 600), kPlaylistType);
        });
        const QByteArray segment = tsPackets(4);
        origin.serve(QStringLiteral("/s0.ts"), segment, "video/mp2t");
        PlayerHarness h;
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        const QString s0 = pathsIn(fetch(h.at(path)).body, QStringLiteral("hls_media")).first();
        for (int i = 0; i < 4; ++i) {
            const QByteArray list = fetch(h.at(path)).body;
            // From the first refresh on, s0 is no longer listed.
            QVERIFY(!pathsIn(list, QStringLiteral("hls_media")).contains(s0));
        }
        // Gone from four refreshes, within its grace: still served.
        const Fetched served = fetch(h.at(s0));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, segment);
    }

    // A live picture list probed again hands out the same frame paths for the same pictures.
    void reprobedFramesKeepTheirPaths() {
        // A list of three pictures that slides by one on every probe. 40 pictures are served,
        // enough for the 32 probes here.
        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        int first = 0;
        origin.on(QStringLiteral("/img.m3u8"), [&first](const OriginRequest &, int) {
            QStringList names;
            for (int i = first; i < first + 3; ++i)
                names.append(QStringLiteral("%1.png").arg(i));
            ++first;
            return reply(mediaPlaylist(names, false), kPlaylistType);
        });
        for (int i = 0; i < 40; ++i)
            origin.serve(QStringLiteral("/%1.png").arg(i), png, "image/png");
        PlayerHarness h;
        const auto frames = [&] {
            const json::Json answer = h.probeJson(origin.url(QStringLiteral("/img.m3u8")));
            QStringList out;
            for (const auto &frame : answer["frames"])
                out.append(QString::fromStdString(frame["url"].get<std::string>()));
            return out;
        };
        const QStringList a = frames();
        const QStringList b = frames();
        QCOMPARE(a.size(), 3);
        QCOMPARE(b.size(), 3);
        // Pictures that both probes list keep their frame paths, and the new picture gets a new
        // one.
        QCOMPARE(b[0], a[1]);
        QCOMPARE(b[1], a[2]);
        QVERIFY(!a.contains(b[2]));
        for (int i = 0; i < 30; ++i)
            frames();
        // After 32 probes, only the three current records and at most 16 older ones remain.
        QVERIFY2(h.server.tableSizes().imageRecords <= 3 + 16,
                 QByteArray::number(h.server.tableSizes().imageRecords).constData());
        // b[2] was picture 3. It left the list many probes ago, so its frame path is no longer
        // known.
        QCOMPARE(fetch(h.at(b[2])).status, 404); // long gone from the list
    }

    // A first request that comes later than the reuse window fetches the list again.
    void lateFirstRequestRefreshes() {
        TestOrigin origin;
        int version = 0;
        origin.on(QStringLiteral("/live.m3u8"), [&version](const OriginRequest &, int) {
            QStringList names;
            for (int i = 0; i <= version; ++i)
                names.append(QStringLiteral("s%1.ts").arg(i));
            return reply(mediaPlaylist(names, false), kPlaylistType);
        });
        RivexPlayerServerPolicy policy = quickPolicy();
        // The probe's own fetch may serve the first request only within 50 ms.
        policy.freshPlaylistReuse = std::chrono::milliseconds(50);
        PlayerHarness h(policy);
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        version = 1;
        // Waiting 120 ms, well past the 50 ms reuse window, makes the first request refetch: two
        // fetches and two segments.
        QTest::qWait(120);
        const Fetched late = fetch(h.at(path));
        QCOMPARE(origin.count(QStringLiteral("/live.m3u8")), 2);
        QCOMPARE(pathsIn(late.body, QStringLiteral("hls_media")).size(), 2);
    }

    // ---- Segments ----------------------------------------------------------------------

    void mediaRetries_data() {
        // Per row: how many failures the origin gives before serving, with what status, what the
        // player sees, how many requests reach the origin, and the error logged. 503 is tried five
        // times and 429 is retried. 404 and 410 are tried once, even with nine failures queued.
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("failureStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("logged");
        QTest::newRow("503 four times, then served") << 4 << 503 << 200 << 5 << "";
        QTest::newRow("503 five times") << 5 << 503 << 502 << 5 << "HLS media returned 503";
        QTest::newRow("429 once") << 1 << 429 << 200 << 2 << "";
        QTest::newRow("404 at once") << 1 << 404 << 502 << 1 << "HLS media returned 404";
        QTest::newRow("410 at once") << 9 << 410 << 502 << 1 << "HLS media returned 410";
    }
    void mediaRetries() {
        QFETCH(int, failures);
        QFETCH(int, failureStatus);
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, logged);
        TestOrigin origin;
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.serve(QStringLiteral("/p.m3u8"), mediaPlaylist({"a.ts"}), kPlaylistType);
        origin.failThenServe(QStringLiteral("/a.ts"), failures, failureStatus, reply(ts, "video/mp2t"));
        PlayerHarness h;
        const QStringList media = proxiedSegments(h, origin, QStringLiteral("/p.m3u8"));
        QCOMPARE(media.size(), 1);
        const Fetched answer = fetch(h.at(media[0]));
        QCOMPARE(answer.status, status);
        QCOMPARE(origin.count(QStringLiteral("/a.ts")), requests);
        const QStringList errors = h.logLines(QStringLiteral("hls-media-error"));
        if (status == 200) {
            QCOMPARE(answer.body, ts);
            QVERIFY(errors.isEmpty());
        } else {
            QCOMPARE(answer.body, QByteArray("HLS media failed"));
            // "/hls_media/" is 11 characters, so mid(11, 24) is the token. The log shows only its
            // first and last four characters.
            const QString token = media[0].mid(11, 24);
            QCOMPARE(errors,
                     QStringList{QStringLiteral("hls-media-error token=%1...%2 url=%3 error=%4, uri = %3")
                                     .arg(token.left(4), token.right(4), origin.url(QStringLiteral("/a.ts")),
                                          logged)});
        }
    }

    void mediaPassesRangesAndHead() {
        TestOrigin origin;
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.serve(QStringLiteral("/p.m3u8"), mediaPlaylist({"a.ts"}), kPlaylistType);
        // The origin sends the segment as HTML. The proxy's answer must still say video/mp2t.
        origin.serve(QStringLiteral("/a.ts"), ts, "text/html"); // lies about its type
        PlayerHarness h;
        const QString path = proxiedSegments(h, origin, QStringLiteral("/p.m3u8")).value(0);
        QVERIFY(!path.isEmpty());

        const Fetched whole = fetch(h.at(path));
        QCOMPARE(whole.header("Content-Type"), QByteArray("video/mp2t"));
        QCOMPARE(whole.body, ts);
        // Bytes 188 to 563 are 376 bytes, two 188-byte packets. The answer is 206, with the
        // segment's full size as the total.
        const Fetched part = fetch(h.at(path), {{"Range", "bytes=188-563"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.header("Content-Range"), "bytes 188-563/" + QByteArray::number(ts.size()));
        QCOMPARE(part.body, ts.mid(188, 376));
        // The whole-file form is the same as no range at all.
        const Fetched all = fetch(h.at(path), {{"Range", "bytes=0-"}});
        QCOMPARE(all.status, 200);
        QVERIFY(!all.headers.contains("content-range"));
        QCOMPARE(all.body, ts);
        // "bytes=0-" is answered as a whole file and not passed upstream as a Range.
        QVERIFY(!origin.requestsTo(QStringLiteral("/a.ts")).last().headers.contains("Range"));
        const Fetched head = fetch(h.at(path), {}, "HEAD");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Type"), QByteArray("video/mp2t"));
        QVERIFY(head.body.isEmpty());
        // Any suffix after the token reaches the same record.
        QCOMPARE(fetch(h.at(path.section(u'.', 0, 0) + QStringLiteral(".mp4"))).body, ts);
    }

    // Segments of one origin reach it over one kept-alive connection (the probe's own client
    // excepted), and nothing of one answer reaches the next request: a cookie set with the
    // playlist is never sent back. A segment ended early closes its connection, and the next
    // one still arrives whole.
    void upstreamConnectionsAreReused() {
        TestOrigin origin;
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        OriginReply playlist = reply(mediaPlaylist({"a.ts", "b.ts", "c.ts", "d.ts"}), kPlaylistType);
        // The playlist sets a cookie. No later request to the origin may send it back.
        playlist.headers = {{"Set-Cookie", "session=from-the-playlist; Path=/"}};
        origin.on(QStringLiteral("/p.m3u8"), playlist);
        for (const char *name : {"/a.ts", "/b.ts", "/c.ts", "/d.ts"})
            origin.serve(QString::fromLatin1(name), ts, "video/mp2t");
        // c.ts comes without a length, so chunked upstream bodies are also read to their end on a
        // kept connection.
        OriginReply chunked = reply(ts, "video/mp2t");
        chunked.announceLength = false;
        origin.on(QStringLiteral("/c.ts"), chunked);
        PlayerHarness h;
        const QStringList media = proxiedSegments(h, origin, QStringLiteral("/p.m3u8"));
        QCOMPARE(media.size(), 4);
        const int afterProbe = origin.acceptedConnections();
        for (const QString &path : media)
            QCOMPARE(fetch(h.at(path)).body, ts);
        // All four segments, one of them chunked, came over connections the origin had already
        // accepted.
        QCOMPARE(origin.acceptedConnections(), afterProbe);
        for (const OriginRequest &request : origin.requests())
            QVERIFY2(!request.headers.contains("Cookie"), qPrintable(request.path));

        // A player that takes only a part of a segment: that connection is closed, and the
        // next segment comes whole over another.
        const Fetched part = fetch(h.at(media[0]), {{"Range", "bytes=0-187"}});
        QCOMPARE(part.body, ts.left(188));
        QCOMPARE(fetch(h.at(media[1])).body, ts);
        // The partly read segment's connection is closed, so at most one new connection may be
        // opened for the next segment.
        QVERIFY(origin.acceptedConnections() <= afterProbe + 1);
    }

    void rangeOfWrappedSegment() {
        // Ranges of a segment behind a picture are in the segment's own offsets.
        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray ts = fixture(QStringLiteral("clip.ts"));
        origin.serve(QStringLiteral("/w.m3u8"), mediaPlaylist({"a.png", "b.png"}), kPlaylistType);
        origin.serve(QStringLiteral("/a.png"), png + ts, "image/png");
        origin.serve(QStringLiteral("/b.png"), png + ts, "image/png");
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/w.m3u8")));
        // stripPrefixBytes equals the picture's length, so the proxy knows how many bytes to skip.
        QCOMPARE(answer["stripPrefixBytes"].get<qint64>(), png.size());
        const QStringList media =
            pathsIn(fetch(h.at(jsonText(answer, "manifestUrl"))).body, QStringLiteral("hls_media"));
        // The player's offsets count the segment without its picture.
        const Fetched part = fetch(h.at(media[0]), {{"Range", "bytes=0-9999"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.header("Content-Range"), "bytes 0-9999/" + QByteArray::number(ts.size()));
        QCOMPARE(part.body, ts.left(10000));
        // The upstream request is shifted by the picture's length. For a picture of P bytes,
        // "bytes=0-9999" becomes "bytes=P-(P+9999)".
        QCOMPARE(origin.requestsTo(QStringLiteral("/a.png")).last().headers.value("Range"),
                 "bytes=" + QByteArray::number(png.size()) + '-' + QByteArray::number(png.size() + 9999));
        // A range that would lie inside the picture in wrapped offsets.
        const Fetched early = fetch(h.at(media[0]), {{"Range", "bytes=10-19"}});
        QCOMPARE(early.status, 206);
        QCOMPARE(early.header("Content-Range"), "bytes 10-19/" + QByteArray::number(ts.size()));
        QCOMPARE(early.body, ts.mid(10, 10));
        // An open-ended range from 188 bytes before the end returns the last packet.
        const Fetched tail =
            fetch(h.at(media[0]), {{"Range", "bytes=" + QByteArray::number(ts.size() - 188) + "-"}});
        QCOMPARE(tail.body, ts.right(188));
        // ffmpeg and media elements ask for "bytes=0-": the whole segment, without its picture.
        const Fetched whole = fetch(h.at(media[1]), {{"Range", "bytes=0-"}});
        QCOMPARE(whole.status, 200);
        QVERIFY(!whole.headers.contains("content-range"));
        QCOMPARE(whole.body, ts);
        // The length announced is the transport stream's alone, without the picture in front.
        QCOMPARE(whole.header("Content-Length"), QByteArray::number(ts.size())); // less the picture
    }

    void hostileMediaUpstreams_data() {
        // Per row: which segment is fetched, the status the player gets, whether the answer is a
        // complete short error body, and the error text that must appear in the log. An empty text
        // matches any error.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");    // what the player sees
        QTest::addColumn<bool>("complete"); // the body ended cleanly
        QTest::addColumn<QString>("error"); // logged
        QTest::newRow("breaks off mid-body") << "reset.ts" << 200 << false << "";
        QTest::newRow("stalls mid-body")
            << "stall.ts" << 200 << false << "HLS media transfer took longer than 600 ms";
        QTest::newRow("never answers") << "silent.ts" << 502 << true << "No response head within 400 ms";
        QTest::newRow("never ends") << "endless.ts" << 200 << false
                                    << "HLS media transfer took longer than 600 ms";
        QTest::newRow("refuses connections") << "closed.ts" << 502 << true << "Connection refused";
    }
    void hostileMediaUpstreams() {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(bool, complete);
        QFETCH(QString, error);
        TestOrigin origin;
        const QByteArray ts = tsPackets(2000);
        // An address on a port that refuses connections, as the row's expected error shows. It is
        // listed as an absolute URL in the playlist.
        const QString closed = QStringLiteral("http://127.0.0.1:%1/closed.ts").arg(closedPort());
        origin.serve(QStringLiteral("/p.m3u8"),
                     mediaPlaylist({"reset.ts", "stall.ts", "silent.ts", "endless.ts", closed}),
                     kPlaylistType);
        // 2000 packets in 64 KiB pieces, broken off after 100000 bytes, so the answer is already
        // being sent when the failure comes.
        OriginReply reset = reply(ts, "video/mp2t");
        reset.chunkSize = 64 * 1024;
        reset.resetAfterBytes = 100000;
        origin.on(QStringLiteral("/reset.ts"), reset);
        // The transfer stops after 70000 bytes and then stays silent, so the 600 ms transfer
        // timeout has to end it.
        OriginReply stall = reply(ts, "video/mp2t");
        stall.chunkSize = 64 * 1024;
        stall.stallAfterBytes = 70000;
        origin.on(QStringLiteral("/stall.ts"), stall);
        OriginReply silent;
        silent.neverAnswer = true;
        origin.on(QStringLiteral("/silent.ts"), silent);
        // A body that never ends, sent in pieces 5 ms apart. Only the transfer timeout stops it.
        OriginReply endless = reply(tsPackets(100), "video/mp2t");
        endless.endless = true;
        endless.chunkDelayMs = 5;
        origin.on(QStringLiteral("/endless.ts"), endless);

        PlayerHarness h(strictPolicy());
        const QStringList media = proxiedSegments(h, origin, QStringLiteral("/p.m3u8"));
        QCOMPARE(media.size(), 5);
        const QStringList names{"reset.ts", "stall.ts", "silent.ts", "endless.ts", "closed.ts"};
        // Read raw: Qt's client takes a chunked body closed without its last chunk as complete.
        const QByteArray port = QByteArray::number(h.server.port());
        // The request is written by hand, so the exact framing at the end of the answer can be
        // checked.
        const QByteArray raw = rawExchange(h.server.port(), "GET " + media[names.indexOf(name)].toLatin1() +
                                                                " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                                "\r\nConnection: close\r\n\r\n");
        QVERIFY2(raw.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), raw.left(60).constData());
        if (complete) {
            // Failures before any answer get a complete 502 with a short text body. Failures after
            // the answer started leave a chunked body without its last chunk.
            QVERIFY(raw.endsWith("\r\n\r\nHLS media failed"));
        } else {
            QVERIFY(raw.contains("Transfer-Encoding: chunked"));
            QVERIFY2(!raw.endsWith("\r\n0\r\n\r\n"), "a broken transfer must not end like a complete one");
        }
        const QStringList errors = h.logLines(QStringLiteral("hls-media-error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral(" error=") + error), qPrintable(errors[0]));
        // The server keeps serving.
        QCOMPARE(fetch(h.at(QStringLiteral("/player.css"))).status, 200);
    }

    void slowPlayerHoldsTheUpstreamBack() {
        // A player that does not read: the proxy stops reading the upstream too, instead of
        // buffering an endless segment in memory.
        TestOrigin origin;
        origin.serve(QStringLiteral("/p.m3u8"), mediaPlaylist({"big.ts"}), kPlaylistType);
        OriginReply endless = reply(tsPackets(5000), "video/mp2t");
        endless.endless = true;
        endless.chunkSize = 256 * 1024;
        origin.on(QStringLiteral("/big.ts"), endless);
        PlayerHarness h;
        const QString path = proxiedSegments(h, origin, QStringLiteral("/p.m3u8")).value(0);

        QTcpSocket player;
        // A 16 KiB read buffer: once it is full, the socket stops reading, and the kernel buffers
        // fill up behind it.
        player.setReadBufferSize(16 * 1024);
        player.connectToHost(QHostAddress::LocalHost, h.server.port());
        QVERIFY(player.waitForConnected());
        player.write("GET " + path.toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(h.server.port()) + "\r\n\r\n");
        spin(1500);
        // Measured twice, 1.5 s apart. Bytes the origin keeps sending while the player reads
        // nothing would show up as growth between the two readings.
        const qint64 early = origin.sentBytes(QStringLiteral("/big.ts"));
        spin(1500);
        const qint64 later = origin.sentBytes(QStringLiteral("/big.ts"));
        QVERIFY2(early > 0, "the transfer must have started");
        // Only socket buffers and the bounded read buffer lie between origin and player.
        QVERIFY2(later < 64 * 1024 * 1024, qPrintable(QString::number(later)));
        // Less than 4 MiB more in 1.5 s, although the origin could send far more.
        QVERIFY2(later - early < 4 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2").arg(early).arg(later)));

        // Reading again resumes the stream (read on the event loop: the servers share it).
        qint64 received = 0;
        QEventLoop loop;
        const auto drain = [&] {
            received += player.readAll().size();
            if (received >= 40 * 1024 * 1024)
                loop.quit();
        };
        QObject::connect(&player, &QTcpSocket::readyRead, &loop, drain);
        QObject::connect(&player, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        // 0 means an unlimited buffer. drain() is called once directly, because data already
        // buffered may not produce another readyRead.
        player.setReadBufferSize(0);
        drain();
        // The loop stops at 40 MiB or at disconnect, so reading resumes well past anything the
        // buffers alone could hold.
        if (received < 40 * 1024 * 1024)
            loop.exec();
        QVERIFY(received >= 40 * 1024 * 1024);
        player.abort();
    }

    void closingDropsRunningTransfers() {
        TestOrigin origin;
        origin.serve(QStringLiteral("/p.m3u8"), mediaPlaylist({"big.ts"}), kPlaylistType);
        OriginReply endless = reply(tsPackets(1000), "video/mp2t");
        endless.endless = true;
        endless.chunkDelayMs = 2;
        origin.on(QStringLiteral("/big.ts"), endless);
        PlayerHarness h;
        const QString path = proxiedSegments(h, origin, QStringLiteral("/p.m3u8")).value(0);
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        // An endless segment whose transfer is still running when the server is closed.
        std::unique_ptr<QNetworkReply> transfer(network.get(QNetworkRequest(h.at(path))));
        spin(200);
        await(h.server.close());
        QEventLoop loop;
        QObject::connect(transfer.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!transfer->isFinished())
            loop.exec();
        // The player's transfer ends in an error rather than completing.
        QVERIFY(transfer->error() != QNetworkReply::NoError);
        // The upstream transfer ended with it, and the server starts afresh.
        QTRY_COMPARE_WITH_TIMEOUT(origin.openConnections(), 0, 60000);
        await(h.server.start());
        // After restarting, the server has no media records left from the previous run.
        QCOMPARE(h.server.tableSizes().mediaRecords, 0);
    }

    // ---- Frames ------------------------------------------------------------------------

    void frames() {
        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray closed = QStringLiteral("http://127.0.0.1:%1/f.png").arg(closedPort()).toUtf8();
        // Four frames: one served, one answering 404 with an HTML body, one with no type and no
        // length, and one on a port that refuses connections.
        origin.serve(QStringLiteral("/img.m3u8"), mediaPlaylist({"0.png", "1.png", "2.png", closed}),
                     kPlaylistType);
        origin.serve(QStringLiteral("/0.png"), png, "image/png");
        origin.on(QStringLiteral("/1.png"), reply("<h1>expired</h1>", "text/html", 404));
        OriginReply untyped = reply(png, QByteArray());
        untyped.announceLength = false;
        origin.on(QStringLiteral("/2.png"), untyped);
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/img.m3u8")), kRefererJson);
        QCOMPARE(answer["imagePlaylist"].get<bool>(), true);
        // The probe carried headers, so a proxied playlist is handed out alongside the frames.
        QCOMPARE(jsonText(answer, "kind"), QStringLiteral("wrapped-video-hls")); // headers: proxied as well
        QVERIFY(answer["manifestUrl"].is_string());
        QCOMPARE(answer["frames"].size(), size_t(4));
        QCOMPARE(answer["mediaSequence"].get<qint64>(), qint64(0));
        // The fourth frame's sequence number is 3: the media sequence 0 plus its index.
        QCOMPARE(answer["frames"][3]["sequence"].get<qint64>(), qint64(3));
        const auto frameUrl = [&](int i) {
            return h.at(QString::fromStdString(answer["frames"][i]["url"].get<std::string>()));
        };

        // An upstream error status and its body pass through unchanged to the player.
        const Fetched missing = fetch(frameUrl(1));
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.body, QByteArray("<h1>expired</h1>"));
        QCOMPARE(missing.header("Content-Type"), QByteArray("text/html"));
        // A frame with no type and no length is passed on without either header. It is still
        // logged as no error.
        const Fetched chunked = fetch(frameUrl(2));
        QCOMPARE(chunked.status, 200);
        QCOMPARE(chunked.body, png);
        QVERIFY(!chunked.headers.contains("content-type"));
        QVERIFY(!chunked.headers.contains("content-length"));
        // A HEAD request on a served frame reports its length and returns no body.
        const Fetched head = fetch(frameUrl(0), {}, "HEAD");
        QCOMPARE(head.header("Content-Length"), QByteArray::number(png.size()));
        QVERIFY(head.body.isEmpty());
        QCOMPARE(origin.requestsTo(QStringLiteral("/0.png")).last().headers.value("Referer"),
                 QByteArray("https://site.example/"));
        QVERIFY(h.logLines(QStringLiteral("hls-image-error")).isEmpty());

        // The refused connection gives 502 with a fixed text. It is the only frame logged as an
        // image error.
        const Fetched refused = fetch(frameUrl(3));
        QCOMPARE(refused.status, 502);
        QCOMPARE(refused.body, QByteArray("Image frame failed"));
        const QStringList errors = h.logLines(QStringLiteral("hls-image-error"));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral(" url=") + QString::fromUtf8(closed) +
                                    QStringLiteral(" error=")),
                 qPrintable(errors[0]));
    }
};

// A main without a GUI application object. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(RivexPlayerHlsTest)
#include "test_rivex_player_hls.moc"
