// The player page end to end: a real shell window plays media made by ffmpeg at test time,
// through a real player server, from a real origin, and is watched through the state the
// page reports (window.rivexPlayerState, printed by the shell).
#include "media_fixtures.h"
#include "player_harness.h"
#include "shell_process.h"
#include "test_media.h"
#include "test_origin.h"

#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "reference_backend/media_library.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Generous: a guard against hangs, not a speed check.
constexpr int kPlayTimeoutMs = 90000;
// Only requests carrying exactly this Referer get the HLS files in the Referer row; the link hands
// it to the app, and any other value or none gets a 403 from refused().
const QByteArray kReferer = "https://tv.example/match";

// One per row of playsStreams_data; each picks how playsStreams serves the media from the test
// origin and which URL the link points at.
enum class Stream { refererHls, pngWrappedHls, stalledSegment, clearDash, mp4File };

// Builds the origin's refusal for a given HTTP status with a plain-text body; the wildcard
// Access-Control-Allow-Origin header lets the page, which runs on another origin, read the
// refusal's status instead of meeting a CORS failure.
OriginReply refused(int status) {
    OriginReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    reply.body = "refused";
    reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    return reply;
}

// Reads the page's "state" field from a state report; a missing field gives an empty string, which
// never equals "error".
QString stateText(const QJsonObject &state) {
    return state.value(QStringLiteral("state")).toString();
}

// Reads "currentTime" in seconds; a missing field reads as 0, so waits for playback past some time
// stay false until the page reports it.
double currentTime(const QJsonObject &state) {
    return state.value(QStringLiteral("currentTime")).toDouble();
}

// Serialises a session to the JSON bytes showsErrors_data stores in its rows; showsErrors parses
// them back after filling in the origin.
QByteArray sessionText(const json::OrderedJson &session) {
    return json::dump(session);
}

// A DASH session from the test origin with the given key pair.
QByteArray dashSessionText(const std::string &kid, const std::string &key) {
    // The manifest URL keeps the "{origin}" placeholder, which showsErrors swaps for the live
    // origin's base URL before the session is used.
    return sessionText({{"playerType", "stream"},
                        {"manifestUrl", "{origin}/dash/manifest.mpd"},
                        {"title", "Keys"},
                        {"liveMode", "live"},
                        {"kid", kid},
                        {"key", key},
                        {"headers", json::OrderedJson::object()}});
}

// A session for a stream link, as the app makes it.
json::OrderedJson streamSession(const LinkModel &link, const QString &title) {
    // Goes through the same session builder the app uses, always as live, so the page sees what a
    // real link would give it.
    return rivexPlayerSessionFor(link, RivexPlayerLiveMode::live, title);
}

} // namespace

class PlayerPageTest : public QObject {
    Q_OBJECT

private:
    // The temporary folder holds every piece of media made in initTestCase and the backend's
    // cache, and is removed with the test object.
    QTemporaryDir m_media;
    QString m_hls;
    QString m_dash;
    QString m_file;
    // The reference backend child process, started once for the whole test case and stopped in
    // cleanupTestCase.
    QProcess m_backend;
    // The backend's base URL, read from its output; it stays empty when the backend failed, which
    // playsClearKey checks before using it.
    QString m_backendUrl;
    // Why the backend is not usable, shown as the failure message of playsClearKey rows.
    QString m_backendProblem;

    // A started server with the session; answers the page URI the shell opens.
    static QUrl openSession(RivexPlayerServer &server, const json::OrderedJson &session) {
        // The server is started before the session URI is made; the URI carries the server's
        // address, so making it first would not give a page the shell can open.
        await(server.start());
        return server.createSessionUri(session);
    }

    // The reference backend makes its ClearKey DASH sample on first start.
    void startBackend() {
        // Standard output and standard error are read apart: the listening address comes from
        // stdout, the readiness and failure markers from stderr.
        m_backend.setProcessChannelMode(QProcess::SeparateChannels);
        // Port 0 lets the backend pick a free port, which is why the address has to be read from
        // its "listening on" line rather than known beforehand.
        m_backend.start(QStringLiteral(TARVO_REFERENCE_BACKEND_PATH),
                        {"--port", "0", "--db", ":memory:", "--media-seconds", "8", "--cache",
                         m_media.filePath(QStringLiteral("backend-cache"))});
        if (!m_backend.waitForStarted(30000)) {
            m_backendProblem = QStringLiteral("reference backend did not start: ") + m_backend.errorString();
            return;
        }
        QByteArray out;
        QByteArray err;
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QElapsedTimer clock;
        clock.start();
        // Waits up to three minutes while the backend runs, since it builds its sample media on
        // first start; each pass waits at most 200 ms for new output and appends it to what came
        // before.
        while (clock.elapsed() < 180000 && m_backend.state() == QProcess::Running) {
            m_backend.waitForReadyRead(200);
            out += m_backend.readAllStandardOutput();
            err += m_backend.readAllStandardError();
            // The regex runs over all stdout gathered so far, so a line split across two reads
            // still matches once it is complete.
            if (const auto match = listening.match(QString::fromUtf8(out)); match.hasMatch())
                m_backendUrl = match.captured(1);
            // A reported media failure ends the wait at once instead of running out the three
            // minutes.
            if (err.contains("sample media failed"))
                break;
            // Ready only when both have happened: the address is known and the media is built;
            // these can arrive in either order on the two channels.
            if (!m_backendUrl.isEmpty() && err.contains("sample media ready"))
                return;
        }
        // Reached on timeout, on the failure marker or when the backend exits; clearing the URL
        // makes every playsClearKey row fail with this message rather than request a half-ready
        // server.
        m_backendProblem = QStringLiteral("reference backend media not ready: ") + QString::fromUtf8(err);
        m_backendUrl.clear();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_media.isValid());
        m_hls = m_media.filePath(QStringLiteral("hls"));
        m_dash = m_media.filePath(QStringLiteral("dash"));
        const QString hlsProblem = makeHls(m_hls);
        QVERIFY2(hlsProblem.isEmpty(), qPrintable(hlsProblem));
        const QString dashProblem = makeDash(m_dash);
        QVERIFY2(dashProblem.isEmpty(), qPrintable(dashProblem));
        m_file = m_media.filePath(QStringLiteral("file"));
        const QString fileProblem = makeMp4(m_file + QStringLiteral("/match.mp4"));
        QVERIFY2(fileProblem.isEmpty(), qPrintable(fileProblem));
        // The backend is started last and is not checked here, so a missing or failed backend
        // fails only the ClearKey rows and the other tests still run.
        startBackend();
    }

    void cleanupTestCase() {
        // Only a backend still running is terminated; waiting up to 30 s lets it exit before the
        // temporary folder it writes its cache into is removed.
        if (m_backend.state() != QProcess::NotRunning) {
            m_backend.terminate();
            m_backend.waitForFinished(30000);
        }
    }

    // Each stream plays past 3 s with the engine meant for it.
    void playsStreams_data() {
        QTest::addColumn<Stream>("stream");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<double>("playedPast"); // seconds
        // The engine column is the value the page reports in its "engine" field; playedPast is the
        // currentTime the page has to pass.
        QTest::newRow("HLS behind a Referer check") << Stream::refererHls << "hls" << 3.0;
        QTest::newRow("HLS with PNG-wrapped segments") << Stream::pngWrappedHls << "hls" << 3.0;
        // The third segment (4-6 s) stops half way the first time: only the page's stall
        // recovery gets past it (hls.js waits two minutes for a segment).
        QTest::newRow("direct HLS, a segment stalls") << Stream::stalledSegment << "hls" << 5.0;
        QTest::newRow("clear DASH") << Stream::clearDash << "shaka" << 3.0;
        QTest::newRow("MP4 file, not a playlist") << Stream::mp4File << "native" << 3.0;
    }
    // Serves the row's media from a fresh origin, opens the session in a real shell and waits
    // until the page either reports an error or plays past playedPast.
    void playsStreams() {
        QFETCH(Stream, stream);
        QFETCH(QString, engine);
        QFETCH(double, playedPast);

        TestOrigin origin;
        LinkModel link;
        switch (stream) {
        case Stream::refererHls:
            serveFolder(origin, QStringLiteral("/ref/"), m_hls,
                        [](const OriginRequest &request, int, OriginReply reply) {
                            // The reply is built from the folder first; the hook only swaps it for
                            // a 403 when the Referer does not match, so playlists and segments are
                            // guarded alike.
                            return request.headers.value("Referer") == kReferer ? reply : refused(403);
                        });
            link.url = origin.url(QStringLiteral("/ref/index.m3u8"));
            link.referer = QString::fromLatin1(kReferer);
            break;
        // Each .ts segment is sent with the PNG fixture in front of its bytes and an image content
        // type, so the page has to see through the wrapper to play it.
        case Stream::pngWrappedHls: {
            const QByteArray png = fixture(QStringLiteral("frame.png"));
            serveFolder(origin, QStringLiteral("/png/"), m_hls,
                        [png](const OriginRequest &request, int, OriginReply reply) {
                            if (request.path.endsWith(u".ts")) {
                                reply.body.prepend(png);
                                reply.contentType = "image/png";
                            }
                            return reply;
                        });
            link.url = origin.url(QStringLiteral("/png/index.m3u8"));
            break;
        }
        case Stream::stalledSegment:
            serveFolder(origin, QStringLiteral("/direct/"), m_hls,
                        [](const OriginRequest &request, int count, OriginReply reply) {
                            if (request.path.endsWith(u"/seg2.ts") && count == 1)
                                reply.stallAfterBytes = reply.body.size() / 2;
                            return reply;
                        });
            link.url = origin.url(QStringLiteral("/direct/index.m3u8"));
            break;
        case Stream::clearDash:
            serveFolder(origin, QStringLiteral("/dash/"), m_dash);
            link.url = origin.url(QStringLiteral("/dash/manifest.mpd"));
            break;
        case Stream::mp4File:
            serveFolder(origin, QStringLiteral("/file/"), m_file);
            link.url = origin.url(QStringLiteral("/file/match.mp4"));
            break;
        }
        const QString title = QStringLiteral("Harbour City v Northern Lights");

        RivexPlayerServer server(quickPolicy());
        ShellProcess shell(openSession(server, streamSession(link, title)));
        QVERIFY(shell.started());
        // Settling on error as well as on progress lets a failing page end the wait early instead
        // of running to the timeout.
        const bool settled = shell.waitFor(
            [&](const QJsonObject &state) {
                return stateText(state) == u"error" || currentTime(state) > playedPast;
            },
            kPlayTimeoutMs);
        // A page that hit the timeout or errored both fail here, with the shell's report of what
        // the page last said.
        QVERIFY2(settled && stateText(shell.state()) != u"error", shell.describe().constData());
        QCOMPARE(shell.state().value(QStringLiteral("engine")).toString(), engine);
        // The shell prints the window title it shows as a "title: " line; the session's title has
        // to appear there.
        QVERIFY2(shell.output().contains("title: " + title.toUtf8()), shell.describe().constData());

        if (stream == Stream::refererHls) {
            // Every segment request the origin saw must have carried the Referer, and at least two
            // must have been made, so passing does not rest on a single segment.
            int segmentRequests = 0;
            for (const OriginRequest &request : origin.requests()) {
                if (!request.path.endsWith(u".ts"))
                    continue;
                ++segmentRequests;
                QCOMPARE(request.headers.value("Referer"), kReferer);
            }
            QVERIFY2(segmentRequests >= 2, "the stream's segments went through the Referer check");
        }
        if (stream == Stream::stalledSegment)
            QVERIFY(origin.count(QStringLiteral("/direct/seg2.ts")) >= 2);
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }

    // Playlists of pictures are shown one after the other; a live one is asked for again and
    // the pictures added to it follow.
    void showsPictures_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("minimumFrameIndex");
        QTest::newRow("on demand list") << false << 2;
        QTest::newRow("live list growing by a picture per request") << true << 4;
    }
    // Eight pictures alternate PNG and JPEG; the page has to show pictures up to minimumFrameIndex
    // with the "images" engine and report isLive to match the list.
    void showsPictures() {
        QFETCH(bool, live);
        QFETCH(int, minimumFrameIndex);

        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            // Even indexes are PNG and odd ones JPEG, so any run of shown pictures mixes both
            // formats.
            const bool even = i % 2 == 0;
            names.append(QStringLiteral("pic%1.%2").arg(i).arg(even ? "png" : "jpg"));
            OriginReply reply;
            reply.body = even ? png : jpeg;
            reply.contentType = even ? "image/png" : "image/jpeg";
            origin.on(QStringLiteral("/pics/") + names.last(), reply);
        }
        // A live list starts with two pictures and has one more at each request.
        origin.on(QStringLiteral("/pics/index.m3u8"), [names, live](const OriginRequest &, int count) {
            OriginReply reply;
            reply.contentType = "application/vnd.apple.mpegurl";
            // For the live list, request n lists the first 1 + n names, capped at eight: the first
            // request gives pic0 and pic1, the fourth gives pic0 to pic4, the first list that
            // reaches index 4; the on-demand list has all eight and is closed.
            reply.body = live ? mediaPlaylist(names.mid(0, qMin(1 + count, int(names.size()))), false)
                              : mediaPlaylist(names, true);
            return reply;
        });
        LinkModel link;
        link.url = origin.url(QStringLiteral("/pics/index.m3u8"));

        RivexPlayerServer server(quickPolicy());
        ShellProcess shell(openSession(server, streamSession(link, QStringLiteral("Stills"))));
        QVERIFY(shell.started());
        const bool reached = shell.waitFor(
            [&](const QJsonObject &state) {
                return stateText(state) == u"error" ||
                       state.value(QStringLiteral("frameIndex")).toInt() >= minimumFrameIndex;
            },
            kPlayTimeoutMs);
        QVERIFY2(reached && stateText(shell.state()) != u"error", shell.describe().constData());
        QCOMPARE(shell.state().value(QStringLiteral("engine")).toString(), QStringLiteral("images"));
        QCOMPARE(shell.state().value(QStringLiteral("isLive")).toBool(), live);
        // The pictures shown were fetched (the server's check reads only the first).
        QVERIFY(origin.count(QStringLiteral("/pics/") + names[minimumFrameIndex]) >= 1);
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }

    // Live picture lists whose window slides at a steady length keep bringing new pictures
    // (their sequence numbers tell them apart, their times start at 0 each time); one that
    // stops changing is loaded again from scratch.
    void followsLivePictureLists_data() {
        QTest::addColumn<bool>("sliding");
        QTest::newRow("three pictures, one step per request") << true;
        QTest::newRow("stalled at two pictures") << false;
    }
    // Twelve identical PNGs are served; the playlist handler builds the list text itself so the
    // media sequence number can be set per request.
    void followsLivePictureLists() {
        QFETCH(bool, sliding);
        TestOrigin origin;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            names.append(QStringLiteral("pic%1.png").arg(i));
            OriginReply reply;
            reply.body = png;
            reply.contentType = "image/png";
            origin.on(QStringLiteral("/pics/") + names.last(), reply);
        }
        origin.on(QStringLiteral("/pics/index.m3u8"), [names, sliding](const OriginRequest &, int count) {
            // Sliding lists start at the request count, capped at 9 so three names always remain:
            // request 1 lists pic1 to pic3 with sequence 1, request 2 lists pic2 to pic4, and from
            // request 9 on it stays at pic9 to pic11; a stalled list always starts at 0 and lists
            // pic0 and pic1.
            const int first = sliding ? qMin(count, int(names.size()) - 3) : 0;
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + '\n';
            // Each entry says two seconds; in the sliding case successive lists overlap by two
            // names, so only the sequence number tells the page which entries are new.
            for (const QString &name : names.mid(first, sliding ? 3 : 2))
                text += "#EXTINF:2.000,\n" + name.toUtf8() + '\n';
            OriginReply reply;
            reply.contentType = "application/vnd.apple.mpegurl";
            reply.body = text;
            return reply;
        });
        LinkModel link;
        link.url = origin.url(QStringLiteral("/pics/index.m3u8"));
        RivexPlayerServer server(quickPolicy());
        ShellProcess shell(openSession(server, streamSession(link, QStringLiteral("Stills"))));
        QVERIFY(shell.started());
        if (sliding) {
            const bool reached = shell.waitFor(
                [](const QJsonObject &state) {
                    // Index 5 can only be reached if the page took in pictures from at least four
                    // successive list versions, since request 1 starts at pic1.
                    return stateText(state) == u"error" || state.value(QStringLiteral("frameIndex")).toInt() >= 5;
                },
                kPlayTimeoutMs);
            QVERIFY2(reached && stateText(shell.state()) != u"error", shell.describe().constData());
            // pic5 is first listed on the third request, so a fetch of it shows the page followed
            // the sliding window.
            QVERIFY(origin.count(QStringLiteral("/pics/pic5.png")) >= 1);
        } else {
            // Two pictures, then nothing new: the page starts over and shows the first again.
            const bool reloaded = QTest::qWaitFor(
                [&] { return origin.count(QStringLiteral("/pics/pic0.png")) >= 2; }, 40000);
            // pic0 is only in the stalled list, so a second fetch of it means the page loaded the
            // list again from the start; the 40 s wait covers the time the page takes to give up
            // on an unchanging list.
            QVERIFY2(reloaded, shell.describe().constData());
            const bool showing = shell.waitFor(
                [](const QJsonObject &state) {
                    return stateText(state) == u"error" ||
                           state.value(QStringLiteral("engine")).toString() == u"images";
                },
                kPlayTimeoutMs);
            // After starting over the page must still be showing pictures, not sitting in an
            // error.
            QVERIFY2(showing && stateText(shell.state()) != u"error", shell.describe().constData());
        }
        QCOMPARE(shell.state().value(QStringLiteral("engine")).toString(), QStringLiteral("images"));
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }

    // ClearKey-encrypted DASH and HLS (the same fMP4 tracks) from the reference backend, with
    // the key pair written in each accepted form.
    void playsClearKey_data() {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("kid");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("plays");
        // The backend's key ID and key are read as hex strings; the lambdas below rewrite them
        // into the other accepted forms.
        const QString kid = QString::fromLatin1(backend::MediaLibrary::kClearKeyKid);
        const QString key = QString::fromLatin1(backend::MediaLibrary::kClearKeyKey);
        // Turns the hex into raw bytes and back into base64url without padding, the alphabet with
        // "-" and "_" instead of "+" and "/".
        const auto base64url = [](const QString &hex) {
            return QString::fromLatin1(
                QByteArray::fromHex(hex.toLatin1())
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // Splits 32 hex digits into groups of 8, 4, 4, 4 and 12 joined by hyphens, upper-casing
        // only the last group, so a row also covers mixed case.
        const auto uuid = [](const QString &hex) {
            return hex.left(8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
                   hex.mid(20).toUpper();
        };
        const QString dash = QStringLiteral("manifest.mpd");
        // The HLS rows use the same fMP4 tracks under the same backend path, through its HLS
        // master playlist.
        const QString hls = QStringLiteral("master.m3u8");
        QTest::newRow("DASH, hex pair") << dash << kid << key << true;
        QTest::newRow("DASH, base64url kid, UUID-style key") << dash << base64url(kid) << uuid(key) << true;
        // Proves the stream needs its key: a wrong one must not play.
        QTest::newRow("DASH, wrong key") << dash << kid << QString(key).replace(u'7', u'8') << false;
        // HLS with a key pair goes to shaka-player as well: hls.js would play it without keys.
        QTest::newRow("HLS, hex pair") << hls << kid << key << true;
        // Like the DASH row, a changed key must end in the error state, which shows shaka-player,
        // not hls.js, played the encrypted HLS.
        QTest::newRow("HLS, wrong key") << hls << kid << QString(key).replace(u'7', u'8') << false;
    }
    void playsClearKey() {
        QFETCH(QString, manifest);
        QFETCH(QString, kid);
        QFETCH(QString, key);
        QFETCH(bool, plays);
        // Without the backend each row fails here with the reason startBackend recorded, before
        // any server or shell is made.
        QVERIFY2(!m_backendUrl.isEmpty(), qPrintable(m_backendProblem));

        LinkModel link;
        // Every row reads its manifest from the backend's ClearKey sample, with the key pair in
        // the row's form.
        link.url = m_backendUrl + QStringLiteral("/media/dash-clearkey/") + manifest;
        link.kid = kid;
        link.key = key;
        RivexPlayerServer server(quickPolicy());
        ShellProcess shell(openSession(server, streamSession(link, QStringLiteral("Encrypted"))));
        QVERIFY(shell.started());
        // Both endings settle the wait: rows that should play need progress past 3 s, rows with a
        // wrong key need the error state.
        const bool settled = shell.waitFor(
            [](const QJsonObject &state) { return stateText(state) == u"error" || currentTime(state) > 3.0; },
            kPlayTimeoutMs);
        QVERIFY2(settled, shell.describe().constData());
        if (plays) {
            QVERIFY2(stateText(shell.state()) != u"error", shell.describe().constData());
            QCOMPARE(shell.state().value(QStringLiteral("engine")).toString(), QStringLiteral("shaka"));
        } else {
            QVERIFY2(stateText(shell.state()) == u"error", shell.describe().constData());
        }
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }

    // Sessions that cannot play end in the error state with a message, and the page lives on.
    void showsErrors_data() {
        // Each row is a whole session as JSON bytes and a piece of text the page's error message
        // has to contain.
        QTest::addColumn<QByteArray>("session"); // "{origin}" stands for the origin's base URL
        QTest::addColumn<QString>("message");
        // A well-formed hex value used both as key ID and as key in rows where only the other
        // member is wrong.
        const std::string goodHex = "76a6c65c5ea762046bd749a2e632ccbb";
        QTest::newRow("manifest answers 404") << sessionText({{"playerType", "stream"},
                                                              {"manifestUrl", "{origin}/gone/index.m3u8"},
                                                              {"title", "Gone"},
                                                              {"liveMode", "auto"}})
                                              << "404";
        QTest::newRow("kid neither hex nor base64")
            << dashSessionText("not-a-key-id!", goodHex) << "key ID is malformed";
        QTest::newRow("key of 15 bytes in base64")
            << dashSessionText(goodHex, "AAECAwQFBgcICQoLDA0O") << "key is malformed";
        QTest::newRow("hex key one digit short")
            << dashSessionText(goodHex, goodHex.substr(0, 31)) << "key is malformed";
        // An empty key next to a valid key ID has to be refused as an incomplete pair, not read as
        // a session without keys.
        QTest::newRow("kid without key") << dashSessionText(goodHex, "") << "given together";
        QTest::newRow("YouTube id with markup")
            << sessionText({{"playerType", "youtube"}, {"videoId", "<img src=x>"}, {"title", "Clip"}})
            << "YouTube video ID";
        QTest::newRow("stream address not on the web")
            << sessionText({{"playerType", "stream"}, {"manifestUrl", "file:///etc/passwd"}})
            << "not a web address";
        // A JSON array instead of an object checks the page refuses a session of the wrong shape
        // outright.
        QTest::newRow("session not an object")
            << sessionText(json::OrderedJson::array({"stream"})) << "session is malformed";
    }
    // The folder is served so a wrongly accepted DASH session would have a manifest to fetch; the
    // count check below then catches it.
    void showsErrors() {
        QFETCH(QByteArray, session);
        QFETCH(QString, message);

        TestOrigin origin;
        serveFolder(origin, QStringLiteral("/dash/"), m_dash);
        // Puts the origin's base URL where the row wrote "{origin}"; rows without the placeholder
        // are left as they are.
        session.replace("{origin}", origin.url(QString()).toUtf8());
        const json::OrderedJson parsed = json::OrderedJson::parse(session.constBegin(), session.constEnd());

        RivexPlayerServer server(quickPolicy());
        ShellProcess shell(openSession(server, parsed));
        QVERIFY(shell.started());
        const bool failed = shell.waitFor(
            [](const QJsonObject &state) { return stateText(state) == u"error"; }, kPlayTimeoutMs);
        QVERIFY2(failed, shell.describe().constData());
        // The page must report the error with a message, and the row's text must be part of it.
        const QString error = shell.state().value(QStringLiteral("error")).toString();
        QVERIFY2(error.contains(message), qPrintable(error));
        // A key pair that is refused is never used: the manifest was not even asked for.
        QCOMPARE(origin.count(QStringLiteral("/dash/manifest.mpd")), 0);

        // Still alive: the page keeps answering, and stays in the error state.
        const int reports = shell.stateReports();
        // Three more state reports after the error show the page keeps running and reporting;
        // checking the state after them shows it did not leave the error state meanwhile.
        QVERIFY2(shell.waitFor([&](const QJsonObject &) { return shell.stateReports() >= reports + 3; },
                               kPlayTimeoutMs),
                 shell.describe().constData());
        QCOMPARE(stateText(shell.state()), QStringLiteral("error"));
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }

    // A live source dies part-way (its list stops advancing, then everything answers 404): the
    // window moves to the next source that answers, which plays, and says so; its way back
    // returns to the first source.
    void movesToTheNextSourceWhenOneDies() {
        // dead is shared with the dying source's handler by reference, so flipping it mid-test
        // switches every later answer from that source.
        TestOrigin origin;
        bool dead = false;
        // The clip's segments as a live list that never advances.
        QByteArray live = readAll(m_hls + QStringLiteral("/index.m3u8"));
        // Removing the end marker and the VOD type turns the clip's list into a live list that is
        // served unchanged each time, so it stops advancing once its segments are played.
        live.replace("#EXT-X-ENDLIST\n", "");
        live.replace("#EXT-X-PLAYLIST-TYPE:VOD\n", "");
        serveFolder(origin, QStringLiteral("/dying/"), m_hls,
                    [&dead, live](const OriginRequest &request, int, OriginReply reply) {
                        // Once dead, every path under /dying/ gets a 404, list and segments alike.
                        if (dead)
                            return refused(404);
                        if (request.path.endsWith(u".m3u8"))
                            reply.body = live;
                        return reply;
                    });
        // The backup serves the same clip as a plain closed list, which plays to its end.
        serveFolder(origin, QStringLiteral("/backup/"), m_hls);
        LinkModel dying;
        dying.url = origin.url(QStringLiteral("/dying/index.m3u8"));
        LinkModel backup;
        backup.url = origin.url(QStringLiteral("/backup/index.m3u8"));
        const QString title = QStringLiteral("Harbour City v Northern Lights");

        RivexPlayerServer server(quickPolicy());
        const QUrl page = openSession(server, streamSession(dying, title));
        // The failover gets both links and starts at the first; worked records each index the
        // failover reports as having played, in order.
        FailoverSources sources;
        sources.links = {dying, backup};
        sources.index = 0;
        QList<int> worked;
        sources.worked = [&worked](int index) { worked.append(index); };
        RivexPlayerFailover::Timings timings;
        // Shorter than in the app, so the test does not wait out a long stall.
        timings.decisions.stallLimit = std::chrono::seconds(4);
        // The failover is tied to the page through the session's token from the page URI, so it
        // steers the same session the shell is showing.
        RivexPlayerFailover failover(server, QUrlQuery(page).queryItemValue(QStringLiteral("token")), sources,
                                     RivexPlayerLiveMode::live, title, timings);

        ShellProcess shell(page);
        QVERIFY(shell.started());
        QVERIFY2(
            shell.waitFor([](const QJsonObject &state) { return currentTime(state) > 1.0; }, kPlayTimeoutMs),
            shell.describe().constData());
        // Generation 0 is the first source before any move; each move the failover makes raises
        // the page's sourceGeneration by one.
        QCOMPARE(failover.generation(), 0);
        dead = true;

        // The notice shows for a few seconds only: whatever the page showed is kept.
        QString notice;
        // The notice is shown only briefly, so each report with a notice is kept; the wait ends
        // once the page is on generation 1 and playing past 1 s without an error.
        const bool moved = shell.waitFor(
            [&notice](const QJsonObject &state) {
                if (const QString shown = state.value(QStringLiteral("notice")).toString(); !shown.isEmpty())
                    notice = shown;
                return state.value(QStringLiteral("sourceGeneration")).toInt() == 1 &&
                       currentTime(state) > 1.0 && stateText(state) != u"error";
            },
            kPlayTimeoutMs);
        QVERIFY2(moved, shell.describe().constData());
        QCOMPARE(failover.state().current(), 1);
        QVERIFY(origin.count(QStringLiteral("/backup/index.m3u8")) >= 1);
        // The sources are named by position, counting from 1, in the notice the viewer sees.
        QCOMPARE(notice, QStringLiteral("Source 1 stopped — now playing Source 2"));
        QVERIFY2(shell.output().contains("title: " + title.toUtf8()), shell.describe().constData());
        // The first source had played before it died and the backup played after the move, so both
        // indexes are reported, in that order.
        QTRY_VERIFY_WITH_TIMEOUT(worked == (QList<int>{0, 1}), kPlayTimeoutMs);

        // The viewer goes back: the first source has come back meanwhile and plays again.
        dead = false;
        // Builds the report address from the page's scheme, host and port with the session token
        // in the path, and sends the back action the viewer's button would.
        const Fetched back = fetch(QUrl(page.adjusted(QUrl::RemoveQuery | QUrl::RemovePath).toString() +
                                        QStringLiteral("/session/%1/report?action=back")
                                            .arg(QUrlQuery(page).queryItemValue(QStringLiteral("token")))));
        QCOMPARE(back.status, 200);
        // Generation 2 is the move back; progress past 1 s on it shows the revived first source
        // plays again.
        QVERIFY2(shell.waitFor(
                     [](const QJsonObject &state) {
                         return state.value(QStringLiteral("sourceGeneration")).toInt() == 2 &&
                                currentTime(state) > 1.0;
                     },
                     kPlayTimeoutMs),
                 shell.describe().constData());
        QCOMPARE(failover.state().current(), 0);
        QVERIFY2(shell.terminate(), shell.describe().constData());
    }
};

// The test process needs no GUI of its own: the window runs in the shell process, and this process
// only serves the origin, player server and failover.
QTEST_GUILESS_MAIN(PlayerPageTest)
#include "test_player_page.moc"
