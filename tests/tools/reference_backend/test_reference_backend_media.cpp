// The sample media of the real reference backend over HTTP: well-formed streams that
// ffprobe reads, wrapped segments, header checks, DASH, and the sample web pages.
#include "backend_process.h"

#include <QImage>
#include <QXmlStreamReader>
#include <QtTest>

using namespace tarvo::test;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Exercises the sample media of one reference backend process over HTTP: initTestCase starts it,
// checks that media is refused while still being made, then waits until it is ready. QtTest runs
// the later slots in declaration order, and every one of them relies on that wait. Each slot
// fetches paths through get or httpGet, follows playlist, manifest or page links with uriLines and
// URL resolution, and inspects the returned bytes with the helpers above the class or with
// external ffprobe and ffmpeg processes. cleanupTestCase expects the shared process to exit with
// code 0.
const QByteArray kStadium = "https://stadium-pass.example/";
// User-Agent that the protected-ua stream requires in addition to the kStadium Referer; the
// Referer alone gets 403.
const QByteArray kBox = "TarvoDemoBox/1.0 (Linux; Set-Top)";
// Referer that the live-TV stream page, its player frame, its playlist and its segments all
// require.
const QByteArray kLiveTv = "https://livetv-demo.example/";

// Returns the trimmed lines that are neither empty nor tags, in order. For example,
// "#EXTM3U\n#EXTINF:2,\nseg_000.ts\n" gives ["seg_000.ts"]. URIs held inside tag attributes
// (EXT-X-KEY, EXT-X-MEDIA) are left out, so callers extract those separately.
QStringList uriLines(const QByteArray &playlist) {
    QStringList out;
    // Splitting on '\n' only is enough because trimmed() also strips the '\r' of CRLF line ends.
    for (const QByteArray &raw : playlist.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#')) {
            out.append(QString::fromUtf8(line));
        }
    }
    return out;
}

// Transport-stream packets are 188 bytes, each starting with sync byte 0x47, so this checks the
// first three packet starts at 0, 188 and 376. That needs at least 377 bytes; a body of exactly
// 376 bytes fails.
bool looksLikeTransportStream(const QByteArray &bytes) {
    return bytes.size() > 376 && bytes[0] == 0x47 && bytes[188] == 0x47 && bytes[376] == 0x47;
}

// Where a PNG ends: the byte after the IEND chunk; 0 when it is not a whole PNG.
qsizetype pngEnd(const QByteArray &bytes) {
    // Starts past the 8-byte PNG signature without checking it. Each chunk is a 4-byte big-endian
    // length, a 4-byte type, the data and a 4-byte CRC, hence the fixed 12 bytes of overhead.
    qsizetype offset = 8;
    while (offset + 12 <= bytes.size()) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + offset);
        // Example: an IEND chunk (length 0) at offset 100 gives next = 112, which is the end
        // returned.
        const qsizetype next = offset + 12 + qsizetype(length);
        if (bytes.mid(offset + 4, 4) == "IEND") {
            // A truncated IEND chunk gives 0, the same result as running out of chunks before
            // finding IEND.
            return next <= bytes.size() ? next : 0;
        }
        offset = next;
    }
    return 0;
}

// Runs ffprobe to print one codec_type per stream, with no CSV prefix and only error messages.
// Extra arguments go before the fixed options. Stdout and stderr are joined so a failure message
// shows both.
QPair<int, QString> ffprobe(const QString &url, const QStringList &extra = {}) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"), extra + QStringList{"-v", "error", "-show_entries",
                                                                 "stream=codec_type", "-of", "csv=p=0", url});
    // -1 waits without a timeout; the whole slot blocks until ffprobe exits.
    process.waitForFinished(-1);
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

} // namespace

// Slots share one backend, and the order in which they are declared matters: initTestCase must run
// first, and cleanupTestCase checks the exit code last.
class ReferenceBackendMediaTest : public QObject {
    Q_OBJECT

private:
    // One process for the whole suite: started in initTestCase, terminated in cleanupTestCase.
    BackendProcess m_backend;
    // Set after the backend starts; every get prefixes it, so paths must begin with '/'.
    QString m_base;

    HttpResult get(const QString &path, const Headers &headers = {}) {
        return httpGet(m_base + path, headers);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_backend.start());
        m_base = m_backend.baseUrl();
        // A fresh cache: the media is still being made (ffmpeg takes seconds), and nothing
        // half-made is served meanwhile.
        QCOMPARE(get(QStringLiteral("/media/status")).json().value("state").toString(),
                 QStringLiteral("preparing"));
        // These checks must come before waitForMedia. Once the media is ready, the state is no
        // longer "preparing" and this playlist would be served.
        const HttpResult early = get(QStringLiteral("/media/vod/index.m3u8"));
        QCOMPARE(early.status, 503);
        QCOMPARE(early.header("Retry-After"), QByteArray("5"));
        // Blocks until the media is ready; every later slot assumes the files exist.
        QVERIFY2(m_backend.waitForMedia(), "the sample media could not be made");
    }

    // Each row gives a stream path and whether ffprobe must report a video stream. An audio stream
    // is required in every row.
    void ffprobeReadsTheStreams_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("video");
        QTest::newRow("HLS on demand") << "/media/vod/index.m3u8" << true;
        QTest::newRow("HLS live") << "/media/live/index.m3u8" << true;
        QTest::newRow("HLS master") << "/media/multi/master.m3u8" << true;
        QTest::newRow("DASH") << "/media/dash/manifest.mpd" << true;
        // ffmpeg decrypts AES-128 HLS with the key the playlist names.
        QTest::newRow("HLS AES-128") << "/media/aes/index.m3u8" << true;
        QTest::newRow("HLS audio only") << "/media/audio/index.m3u8" << false;
        QTest::newRow("fMP4 HLS, styp first") << "/media/fmp4-styp/master.m3u8" << true;
        QTest::newRow("fMP4 HLS, sidx first") << "/media/fmp4-sidx/master.m3u8" << true;
        QTest::newRow("fMP4 HLS, emsg first") << "/media/fmp4-emsg/master.m3u8" << true;
    }
    void ffprobeReadsTheStreams() {
        QFETCH(QString, path);
        QFETCH(bool, video);
        const auto [code, output] = ffprobe(m_base + path);
        QVERIFY2(code == 0, qPrintable(output));
        // The video flag must match exactly, so the audio-only row fails if a video stream shows
        // up.
        QVERIFY2(output.contains(QStringLiteral("video")) == video &&
                     output.contains(QStringLiteral("audio")),
                 qPrintable(output));
    }

    // The shapes a source check must read from their bytes: segments and keys served as plain
    // bytes, fragments led by the box their sample is named for, packed audio led by ID3.
    void checkSamplesHaveTheirShapes() {
        // Reads the AES playlist, its first segment and its key as plain bytes.
        const HttpResult aesList = get(QStringLiteral("/media/aes/index.m3u8"));
        QVERIFY(aesList.body.contains("#EXT-X-KEY:METHOD=AES-128,URI=\"stream.key\""));
        const QString aesSegment = uriLines(aesList.body).value(0);
        const HttpResult encrypted = get(QStringLiteral("/media/aes/") + aesSegment);
        QCOMPARE(encrypted.contentType, QByteArray("application/octet-stream"));
        // AES-128 in CBC mode pads to 16-byte blocks, so the length must be a multiple of 16. The
        // missing sync pattern shows the bytes are not a plain transport stream.
        QCOMPARE(encrypted.body.size() % 16, 0);
        QVERIFY(!looksLikeTransportStream(encrypted.body));
        // The key file must be exactly 16 bytes, that is, 128 bits.
        QCOMPARE(get(QStringLiteral("/media/aes/stream.key")).body.size(), 16);

        const HttpResult audioList = get(QStringLiteral("/media/audio/index.m3u8"));
        // value(1) takes the second URI; the packed-audio segment must begin with an ID3 tag.
        const HttpResult audio = get(QStringLiteral("/media/audio/") + uriLines(audioList.body).value(1));
        QVERIFY(audio.body.startsWith("ID3"));
        // The ID3 frame owner that carries the transport-stream timestamp of packed audio.
        QVERIFY(audio.body.contains("com.apple.streaming.transportStreamTimestamp"));

        // Each name is both the folder suffix and the box type expected first. The type sits at
        // bytes 4..7, after the 4-byte box size.
        for (const QByteArray box : {"styp", "sidx", "emsg"}) {
            const QString folder = QStringLiteral("/media/fmp4-") + QString::fromLatin1(box) + u'/';
            // Master playlist, then its first variant playlist, then that playlist's first
            // fragment.
            const QString list = uriLines(get(folder + QStringLiteral("master.m3u8")).body).value(0);
            const QString chunk = uriLines(get(folder + list).body).value(0);
            const HttpResult fragment = get(folder + chunk);
            QCOMPARE(fragment.status, 200);
            QCOMPARE(fragment.contentType, QByteArray("application/octet-stream"));
            QCOMPARE(fragment.body.mid(4, 4), box);
        }
    }

    // A live playlist has no end tag and no playlist type, and its media sequence tracks
    // wall-clock time.
    void theLivePlaylistFollowsTheClock() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const HttpResult result = get(QStringLiteral("/media/live/index.m3u8"));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(result.status, 200);
        QCOMPARE(result.contentType, QByteArray("application/vnd.apple.mpegurl"));
        QVERIFY(!result.body.contains("#EXT-X-ENDLIST"));
        QVERIFY(!result.body.contains("#EXT-X-PLAYLIST-TYPE"));
        const QRegularExpression sequence(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:(\\d+)"));
        // If the tag is missing, captured(1) is empty and toLongLong gives 0, which fails the
        // range check below.
        const qint64 first = sequence.match(QString::fromLatin1(result.body)).captured(1).toLongLong();
        // Five finished 2-second segments on a timeline that starts at the Unix epoch.
        QVERIFY(first >= before / 2000 - 5 && first <= after / 2000 - 5);
        const QStringList uris = uriLines(result.body);
        QCOMPARE(uris.size(), 5);
        for (const QString &uri : uris) {
            const HttpResult segment =
                httpGet(QUrl(m_base + "/media/live/index.m3u8").resolved(QUrl(uri)).toString());
            QCOMPARE(segment.status, 200);
            QCOMPARE(segment.contentType, QByteArray("video/mp2t"));
            QVERIFY(looksLikeTransportStream(segment.body));
        }
    }

    void theMasterPlaylistHasTwoVariantsAndAnAudioRendition() {
        const HttpResult master = get(QStringLiteral("/media/multi/master.m3u8"));
        QCOMPARE(master.status, 200);
        QCOMPARE(master.body.count("#EXT-X-STREAM-INF:"), 2);
        // [^\n]* stops at the end of the line, so the URI must sit on the same EXT-X-MEDIA line as
        // TYPE=AUDIO.
        const QRegularExpression media(QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,[^\\n]*URI=\"([^\"]+)\""));
        const QRegularExpressionMatch audio = media.match(QString::fromUtf8(master.body));
        QVERIFY(audio.hasMatch());
        QStringList playlists = uriLines(master.body);
        QCOMPARE(playlists.size(), 2);
        // The audio rendition playlist is added so all three playlists get the same end-tag and
        // segment checks.
        playlists.append(audio.captured(1));
        for (const QString &uri : playlists) {
            const HttpResult playlist = get(QStringLiteral("/media/multi/") + uri);
            QCOMPARE(playlist.status, 200);
            QVERIFY(playlist.body.contains("#EXT-X-ENDLIST"));
            const HttpResult segment =
                get(QStringLiteral("/media/multi/") + uriLines(playlist.body).constFirst());
            QVERIFY(looksLikeTransportStream(segment.body));
        }
    }

    // Each row gives a folder, the extension every URI must end with, and the Content-Type of a
    // segment.
    void wrappedSegmentsCarryARealPictureThenTransportStream_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("PNG") << "wrapped-png"
                             << ".png" << QByteArray("image/png");
        QTest::newRow("JPEG") << "wrapped-jpeg"
                              << ".jpg" << QByteArray("image/jpeg");
    }
    void wrappedSegmentsCarryARealPictureThenTransportStream() {
        QFETCH(QString, folder);
        QFETCH(QString, extension);
        QFETCH(QByteArray, contentType);
        const HttpResult playlist = get(QStringLiteral("/media/%1/index.m3u8").arg(folder));
        QCOMPARE(playlist.status, 200);
        const QStringList uris = uriLines(playlist.body);
        // Six wrapped segments are expected in each folder.
        QCOMPARE(uris.size(), 6);
        for (const QString &uri : uris) {
            QVERIFY(uri.endsWith(extension));
        }
        // The second segment is used, so its payload after the picture must equal the plain
        // seg_001.ts fetched below.
        const HttpResult segment = get(QStringLiteral("/media/%1/%2").arg(folder, uris.at(1)));
        QCOMPARE(segment.status, 200);
        QCOMPARE(segment.contentType, contentType);

        // PNG: pngEnd gives 0 on failure. JPEG: search for the EOI marker FF D9 after the 2-byte
        // SOI and add 2 to include it. A missing marker gives -1 + 2 = 1, so both failure cases
        // are caught by end > 2.
        const qsizetype end = extension == QStringLiteral(".png") ? pngEnd(segment.body)
                                                                  : segment.body.indexOf("\xff\xd9", 2) + 2;
        QVERIFY(end > 2 && end < 3000); // inside the first 4 KiB a prober reads
        // The prefix must decode as an image, not just begin with a picture signature.
        QVERIFY(!QImage::fromData(segment.body.left(end)).isNull());
        const QByteArray rest = segment.body.mid(end);
        QVERIFY(looksLikeTransportStream(rest));
        // Behind the picture are exactly the bytes of the plain segment.
        QCOMPARE(rest, get(QStringLiteral("/media/vod/seg_001.ts")).body);

        // A prober's ranged read gets just the first 4 KiB.
        const HttpResult prefix =
            get(QStringLiteral("/media/%1/%2").arg(folder, uris.at(1)), {{"Range", "bytes=0-4095"}});
        // 206 Partial Content. The Content-Range header must give the full body length as its
        // total.
        QCOMPARE(prefix.status, 206);
        QCOMPARE(prefix.body, segment.body.left(4096));
        QCOMPARE(prefix.header("Content-Range"), "bytes 0-4095/" + QByteArray::number(segment.body.size()));
    }

    void theImageSequenceListsJpegStills() {
        const HttpResult playlist = get(QStringLiteral("/media/frames/index.m3u8"));
        QCOMPARE(playlist.status, 200);
        QVERIFY(playlist.body.contains("#EXT-X-ENDLIST"));
        const QStringList uris = uriLines(playlist.body);
        QCOMPARE(uris.size(), 6); // one per 2 seconds of the 12-second clip
        for (const QString &uri : uris) {
            const HttpResult frame = get(QStringLiteral("/media/frames/") + uri);
            QCOMPARE(frame.contentType, QByteArray("image/jpeg"));
            // The "JPG" format hint makes QImage decode the body as JPEG only.
            const QImage image = QImage::fromData(frame.body, "JPG");
            // Every still must be 640x360.
            QCOMPARE(image.size(), QSize(640, 360));
        }
    }

    // Rows cover the two Referer-protected playlists, a protected segment and the live-TV
    // playlist. A Referer is accepted when it is kStadium itself or a page under it.
    void protectedStreamsCheckTheirHeaders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("no Referer") << "/media/protected/index.m3u8" << Headers{} << 403;
        QTest::newRow("other Referer")
            << "/media/protected/index.m3u8" << Headers{{"Referer", "https://elsewhere.example/"}} << 403;
        QTest::newRow("its Referer") << "/media/protected/index.m3u8" << Headers{{"Referer", kStadium}}
                                     << 200;
        QTest::newRow("a page of its site")
            << "/media/protected/index.m3u8" << Headers{{"Referer", kStadium + "watch/51"}} << 200;
        QTest::newRow("segment, no Referer") << "/media/protected/seg_000.ts" << Headers{} << 403;
        QTest::newRow("segment, its Referer")
            << "/media/protected/seg_000.ts" << Headers{{"Referer", kStadium}} << 200;
        QTest::newRow("box stream, Referer only")
            << "/media/protected-ua/index.m3u8" << Headers{{"Referer", kStadium}} << 403;
        QTest::newRow("box stream, both") << "/media/protected-ua/index.m3u8"
                                          << Headers{{"Referer", kStadium}, {"User-Agent", kBox}} << 200;
        // The live-TV playlist refuses requests with no Referer; the full chain with its Referer
        // is exercised in theLiveTvPagesLeadToThePlaylist.
        QTest::newRow("live-TV stream, no Referer") << "/media/daddy/hls/index.m3u8" << Headers{} << 403;
    }
    void protectedStreamsCheckTheirHeaders() {
        QFETCH(QString, path);
        QFETCH(Headers, headers);
        QFETCH(int, status);
        const HttpResult result = get(path, headers);
        QCOMPARE(result.status, status);
        // Only successful playlist bodies are checked for the header; segments and refusals are
        // checked by status alone.
        if (status == 200 && path.endsWith(QStringLiteral(".m3u8"))) {
            QVERIFY(result.body.startsWith("#EXTM3U"));
        }
    }

    // Runs the same checks on the clear and the ClearKey manifests, then the checks that differ
    // between them.
    void dashManifestsAndTheClearKeyStream() {
        for (const char *folder : {"dash", "dash-clearkey"}) {
            const HttpResult manifest =
                get(QStringLiteral("/media/%1/manifest.mpd").arg(QLatin1String(folder)));
            QCOMPARE(manifest.status, 200);
            QCOMPARE(manifest.contentType, QByteArray("application/dash+xml"));
            QXmlStreamReader xml(manifest.body);
            QStringList contentTypes;
            QStringList keyIds;
            while (!xml.atEnd()) {
                // Only start elements are inspected; AdaptationSet contentType and
                // ContentProtection key ids are collected in document order.
                if (xml.readNext() == QXmlStreamReader::StartElement) {
                    if (xml.name() == QStringLiteral("AdaptationSet")) {
                        contentTypes.append(xml.attributes().value("contentType").toString());
                    } else if (xml.name() == QStringLiteral("ContentProtection")) {
                        keyIds.append(xml.attributes().value("cenc:default_KID").toString());
                    }
                }
            }
            QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
            // Exactly one video and one audio adaptation set, in that order.
            QCOMPARE(contentTypes, QStringList({"video", "audio"}));
            const HttpResult init = get(QStringLiteral("/media/%1/init_0.m4s").arg(QLatin1String(folder)));
            const HttpResult chunk =
                get(QStringLiteral("/media/%1/chunk_0_001.m4s").arg(QLatin1String(folder)));
            QCOMPARE(init.status, 200);
            QCOMPARE(chunk.status, 200);
            // Both init segments must begin with an ftyp box at bytes 4..7.
            QVERIFY(init.body.mid(4, 4) == "ftyp");
            if (QLatin1String(folder) == QLatin1String("dash")) {
                QVERIFY(keyIds.isEmpty());
                // The clear stream has a plain avc1 sample entry and no encv.
                QVERIFY(init.body.contains("avc1") && !init.body.contains("encv"));
            } else {
                // Both sets announce the key id; the video track is encrypted with it.
                QCOMPARE(keyIds.size(), 4);
                QCOMPARE(keyIds.first(), QStringLiteral("a7e61c37-3e21-9033-c210-91fa607bf3b8"));
                QVERIFY(init.body.contains("encv") && init.body.contains("tenc"));
                // The same key id as the manifest's, written as raw bytes: the same hex digits
                // without the hyphens.
                QVERIFY(init.body.contains(QByteArray::fromHex("a7e61c373e219033c21091fa607bf3b8")));
            }
        }
    }

    // Every encrypted segment decrypts with the demo key to exactly the clear segment's
    // frames. (Each is checked as init + segment: ffmpeg 5.1 cannot follow CENC data across
    // several fragments of one file, players fetch segments one by one anyway.)
    void theClearKeyStreamDecryptsToTheClearOne() {
        // Removed at the end of the slot. The two file names are overwritten on every decode call.
        QTemporaryDir dir;
        // Writes init plus segment to a file, then has ffmpeg decode it with the fixed key to
        // per-frame MD5 lines. Stderr and stdout are returned together, so an error makes the two
        // results differ.
        const auto decode = [&dir](const QByteArray &bytes, const QString &name) {
            const QString path = dir.filePath(name);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly)) {
                // This marker text lacks "\n0,", so a failed write fails the check on expected.
                return QByteArray("cannot write");
            }
            out.write(bytes);
            out.close();
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {"-v", "error", "-decryption_key", "76a6c65c5ea762046bd749a2e632ccbb", "-i", path,
                          "-f", "framemd5", "-"});
            ffmpeg.waitForFinished(-1);
            return ffmpeg.readAllStandardError() + ffmpeg.readAllStandardOutput();
        };
        for (const char *track : {"0", "1"}) { // video, audio
            const QString init = QStringLiteral("init_%1.m4s").arg(QLatin1String(track));
            const QByteArray clearInit = get(QStringLiteral("/media/dash/") + init).body;
            const QByteArray encryptedInit = get(QStringLiteral("/media/dash-clearkey/") + init).body;
            int segments = 0;
            // number is zero-padded to three digits, so 1 gives "chunk_0_001.m4s". The loop ends
            // at the first clear segment that is not 200, after checking that the encrypted folder
            // returns the same status.
            for (int number = 1;; ++number) {
                const QString chunk = QStringLiteral("chunk_%1_%2.m4s")
                                          .arg(QLatin1String(track))
                                          .arg(number, 3, 10, QLatin1Char('0'));
                const HttpResult clear = get(QStringLiteral("/media/dash/") + chunk);
                const HttpResult encrypted = get(QStringLiteral("/media/dash-clearkey/") + chunk);
                QCOMPARE(encrypted.status, clear.status);
                if (clear.status != 200) {
                    break;
                }
                ++segments;
                // Identical bodies would mean the segment was served unencrypted.
                QVERIFY(encrypted.body != clear.body);
                const QByteArray expected = decode(clearInit + clear.body, QStringLiteral("clear.mp4"));
                const QByteArray actual =
                    decode(encryptedInit + encrypted.body, QStringLiteral("encrypted.mp4"));
                // framemd5 lines for stream 0 start with "0,", so "\n0," shows at least one frame
                // was decoded.
                QVERIFY2(expected.contains("\n0,"), expected.constData()); // decoded frames, not an error
                QCOMPARE(actual, expected);
            }
            // Each track must have at least six segments.
            QVERIFY(segments >= 6);
        }
    }

    // Follows the chain: the stream page needs the Referer and holds two iframes. The player frame
    // needs the Referer and id=51, and carries the playlist address in base64. The playlist and
    // its segments again need the Referer.
    void theLiveTvPagesLeadToThePlaylist() {
        const QString streamPage = m_base + QStringLiteral("/media/daddy/stream/stream-51.php");
        QCOMPARE(httpGet(streamPage).status, 403);
        const HttpResult page = httpGet(streamPage, {{"Referer", kLiveTv}});
        QCOMPARE(page.status, 200);
        const QRegularExpression frame(QStringLiteral("<iframe\\b[^>]*\\bsrc=[\"']([^\"']+)[\"']"),
                                       QRegularExpression::CaseInsensitiveOption);
        QStringList frames;
        // Each iframe src is resolved against the stream page URL, so relative sources become
        // absolute.
        for (auto it = frame.globalMatch(QString::fromUtf8(page.body)); it.hasNext();) {
            frames.append(QUrl(streamPage).resolved(QUrl(it.next().captured(1))).toString());
        }
        // Exactly two frames: the ad banner first and the player second.
        QCOMPARE(frames.size(), 2);
        QVERIFY(frames.at(0).contains(QStringLiteral("adbanner")));
        QCOMPARE(QUrlQuery(QUrl(frames.at(1))).queryItemValue(QStringLiteral("id")), QStringLiteral("51"));
        QVERIFY(frames.at(1).contains(QStringLiteral("/premiumtv/daddy")));

        QCOMPARE(httpGet(frames.at(1)).status, 403);
        // Even with the right Referer, an unknown id gives 404.
        QCOMPARE(httpGet(QString(frames.at(1)).replace("id=51", "id=52"), {{"Referer", kLiveTv}}).status,
                 404);
        const HttpResult player = httpGet(frames.at(1), {{"Referer", kLiveTv}});
        QCOMPARE(player.status, 200);
        // No plain playlist address anywhere: it stands only inside atob("..."), with line breaks.
        const QString text = QString::fromUtf8(player.body);
        // Any http(s) URL ending in .m3u8 in the page text fails this check.
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("https?://[^\"'\\s<>]+?\\.m3u8"))));
        const QRegularExpression encoded(
            QStringLiteral("(?:atob|window\\.atob)\\(\\s*[\"']([A-Za-z0-9+/=\\s]+)[\"']\\s*\\)"));
        const QRegularExpressionMatch match = encoded.match(text);
        QVERIFY(match.hasMatch());
        QVERIFY(match.captured(1).contains(QLatin1Char('\n')));
        // Whitespace is removed before decoding, since the payload is split across lines.
        const QString address = QString::fromUtf8(QByteArray::fromBase64(
            match.captured(1).remove(QRegularExpression(QStringLiteral("\\s+"))).toLatin1()));
        QCOMPARE(address, m_base + QStringLiteral("/media/daddy/hls/index.m3u8"));

        const HttpResult playlist = httpGet(address, {{"Referer", kLiveTv}});
        QCOMPARE(playlist.status, 200);
        QVERIFY(playlist.body.startsWith("#EXTM3U") && !playlist.body.contains("#EXT-X-ENDLIST"));
        const QString segment = QUrl(address).resolved(QUrl(uriLines(playlist.body).constFirst())).toString();
        QVERIFY(looksLikeTransportStream(httpGet(segment, {{"Referer", kLiveTv}}).body));
        // The segment itself also refuses requests with no Referer.
        QCOMPARE(httpGet(segment).status, 403);
    }

    void theEmbedPageCarriesItsNuisances() {
        const HttpResult page = get(QStringLiteral("/media/embed/player.html"));
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        // Each fragment must appear literally; a failure prints the missing one.
        for (const char *part :
             {"<script src=\"/media/web/hls.min.js\"></script>", "Skip Ad", "I'm not a robot", "window.open(",
              "target=\"_blank\"", "background: #ffffff", "position: fixed"}) {
            QVERIFY2(page.body.contains(part), part);
        }
        // The stream address is read from a single-quoted JavaScript variable and must point at
        // the live playlist.
        const QRegularExpression address(QStringLiteral("var address = '([^']+)'"));
        const QString stream = address.match(QString::fromUtf8(page.body)).captured(1);
        QCOMPARE(stream, m_base + QStringLiteral("/media/live/index.m3u8"));
        QVERIFY(httpGet(stream).body.startsWith("#EXTM3U"));

        const HttpResult hls = get(QStringLiteral("/media/web/hls.min.js"));
        QCOMPARE(hls.status, 200);
        QVERIFY(hls.contentType.startsWith("text/javascript"));
        // The script must be over 100000 bytes and mention "Hls".
        QVERIFY(hls.body.size() > 100000 && hls.body.contains("Hls"));
        QCOMPARE(get(QStringLiteral("/media/embed/ad.html")).status, 200);
    }

    // Encoded path climbing, files of an unexpected kind, unknown folders and unknown paths must
    // give 404. A POST to a media path must give 405.
    void requestsOutsideTheSamplesAreRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("climbing out of a folder")
            << QByteArray("GET") << "/media/vod/..%2F..%2Fcomplete" << 404;
        QTest::newRow("climbing, dots encoded") << QByteArray("GET") << "/media/vod/%2e%2e/complete" << 404;
        QTest::newRow("a file of another kind") << QByteArray("GET") << "/media/frames/frame_000.png" << 404;
        QTest::newRow("unknown folder") << QByteArray("GET") << "/media/secret/index.m3u8" << 404;
        QTest::newRow("picture, climbing") << QByteArray("GET") << "/assets/..%2F..%2Fetc%2Fpasswd" << 404;
        QTest::newRow("picture, not a picture") << QByteArray("GET") << "/assets/teams/a.txt" << 404;
        QTest::newRow("writing media") << QByteArray("POST") << "/media/vod/index.m3u8" << 405;
        QTest::newRow("nothing there") << QByteArray("GET") << "/favicon.ico" << 404;
    }
    void requestsOutsideTheSamplesAreRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QCOMPARE(httpRequest(method, m_base + path).status, status);
    }

    void theIndexPageListsTheSamples() {
        const HttpResult index = get(QStringLiteral("/"));
        QCOMPARE(index.status, 200);
        QVERIFY(index.body.contains("/media/live/index.m3u8"));
        QVERIFY(index.body.contains("Sample media: ready."));
    }

    // terminate returns the process exit code; any other value than 0 fails the suite.
    void cleanupTestCase() { QCOMPARE(m_backend.terminate(), 0); }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_MAIN(ReferenceBackendMediaTest)
#include "test_reference_backend_media.moc"
