// Hand-off sessions of the app-wide player server: they live as long as their outside player,
// end with everything they run, and the server answers only what an outside player fetches.
#include "test_platform.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "loopback_fetch.h"
#include "media_fixtures.h"
#include "player_harness.h"
#include "test_origin.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QRegularExpression>

#include <memory>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";
const HeaderMap kSecret{{"Referer", "https://site.example/"}, {"Cookie", "session=s3cret"}};

// Answers only with the link's cookie, as a stream behind a login does.
OriginReply withCookie(const OriginRequest &request, const OriginReply &served) {
    return request.headers.value("Cookie") == "session=s3cret" ? served : reply("no", "text/plain", 403);
}

// A stand-in outside player: records its command line, then runs until `stop` exists.
QString writeWaitingPlayer(const QTemporaryDir &dir, const QString &name) {
    const QString path = dir.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        qFatal("cannot write the stand-in player");
    const QByteArray folder = dir.path().toUtf8();
    // Its arguments appear at once and whole (written aside, then renamed). It also ends when
    // its folder goes, so a failed test leaves no player behind.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + folder + "/args.part'\nmv '" + folder +
                 "/args.part' '" + folder + "/args'\nwhile [ ! -e '" + folder + "/stop' ] && [ -d '" +
                 folder + "' ]; do sleep 0.05; done\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Ended: gone, or a zombie its new parent has not reaped yet.
bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// A request left running on the event loop, for answers that are still streaming.
struct PendingFetch {
    QNetworkAccessManager network;
    QNetworkReply *reply = nullptr;
    QByteArray body;
    explicit PendingFetch(const QUrl &url) {
        network.setProxy(QNetworkProxy::NoProxy);
        reply = network.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { body += reply->readAll(); });
    }
    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
};

} // namespace

class HandoffSessionsTest : public QObject {
    Q_OBJECT

private slots:
    // The session ends when its player process ends, also when the process ended before the
    // app could watch it; the command line never held the secret header; the loopback
    // address stops working with the session.
    void sessionEndsWithItsPlayer_data() {
        QTest::addColumn<QString>("player");
        QTest::addColumn<bool>("endsBeforeWatched");
        QTest::newRow("mpv, exits later") << "mpv" << false;
        QTest::newRow("vlc, exits later") << "vlc" << false;
        QTest::newRow("mpv, already gone") << "mpv" << true;
    }
    void sessionEndsWithItsPlayer() {
        QFETCH(QString, player);
        QFETCH(bool, endsBeforeWatched);
        TestOrigin origin;
        origin.on("/live/index.m3u8", [](const OriginRequest &request, int) {
            return withCookie(request, reply(mediaPlaylist({"a.ts"}), kPlaylistType));
        });
        origin.on("/live/a.ts", [](const OriginRequest &request, int) {
            return withCookie(request, reply(fixture("clip.ts"), "video/mp2t"));
        });
        QTemporaryDir dir;
        writeWaitingPlayer(dir, player);
        const ScopedEnvironment locations(player == u"mpv" ? "TARVO_MPV_LOCATIONS" : "TARVO_VLC_LOCATIONS",
                                          dir.filePath(player).toUtf8());
        const ExternalPlayer choice = player == u"mpv" ? ExternalPlayer::mpvNet : ExternalPlayer::vlc;

        RivexPlayerServerPolicy policy;
        policy.handoffRoutesOnly = true;
        RivexPlayerServer server(policy);
        OutsidePlayerHandoff handoff(server);
        QSignalSpy ended(&handoff, &OutsidePlayerHandoff::sessionEnded);
        const OutsidePlayerPlan plan =
            await(handoff.prepare(choice, {origin.url("/live/index.m3u8"), kSecret}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
        const PlayerLaunchResult launched =
            await(ExternalPlayerPrefs::launch(choice, plan.url, plan.headers, "t"));
        QVERIFY(launched.ok);
        QVERIFY(launched.pid);
        QTRY_VERIFY(QFile::exists(dir.filePath("args")));
        QFile args(dir.filePath("args"));
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QByteArray commandLine = args.readAll();
        QVERIFY2(!commandLine.contains("s3cret") && !commandLine.contains("Cookie"), commandLine.constData());
        QVERIFY(commandLine.contains(plan.url.toUtf8()));

        if (endsBeforeWatched) {
            QFile(dir.filePath("stop")).open(QIODevice::WriteOnly);
            QTRY_VERIFY(processEnded(*launched.pid));
        }
        handoff.attachPlayer(plan.sessionToken, launched.pid);
        if (!endsBeforeWatched) {
            // While the player runs, its playlist and segments are served with the cookie.
            QCOMPARE(handoff.sessionTokens(), QStringList{plan.sessionToken});
            const Fetched playlist = fetch(QUrl(plan.url));
            QCOMPARE(playlist.status, 200);
            QTest::qWait(100);
            QCOMPARE(handoff.sessionTokens(), QStringList{plan.sessionToken});
            QFile(dir.filePath("stop")).open(QIODevice::WriteOnly);
        }
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(0).toString(), plan.sessionToken);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("player exited"));
        QVERIFY(handoff.sessionTokens().isEmpty());
        QCOMPARE(fetch(QUrl(plan.url)).status, 404);
        const RivexPlayerServer::TableSizes sizes = server.tableSizes();
        QCOMPARE(sizes.sessions, 0);
        QCOMPARE(sizes.manifestSources + sizes.manifestTexts + sizes.mediaRecords, 0);
    }

    // A session no request has touched for the idle time ends; requests for its records
    // count as use.
    void idleSessionEnds() {
        TestOrigin origin;
        origin.on("/live/index.m3u8", [](const OriginRequest &request, int) {
            return withCookie(request, reply(mediaPlaylist({"a.ts"}), kPlaylistType));
        });
        origin.on("/live/a.ts", [](const OriginRequest &request, int) {
            return withCookie(request, reply(fixture("clip.ts"), "video/mp2t"));
        });
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server, OutsidePlayerHandoff::kDefaultMaxSessions,
                                     std::chrono::milliseconds(300));
        QSignalSpy ended(&handoff, &OutsidePlayerHandoff::sessionEnded);
        const OutsidePlayerPlan plan =
            await(handoff.prepare(ExternalPlayer::vlc, {origin.url("/live/index.m3u8"), kSecret}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
        handoff.attachPlayer(plan.sessionToken, std::nullopt); // a player whose end cannot be seen

        const auto before = server.sessionLastActivity(plan.sessionToken);
        QVERIFY(before);
        QTest::qWait(20);
        QCOMPARE(fetch(QUrl(plan.url)).status, 200);
        const auto after = server.sessionLastActivity(plan.sessionToken);
        QVERIFY(after && *after > *before);

        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(ended.first().at(1).toString(), QStringLiteral("idle"));
        QCOMPARE(fetch(QUrl(plan.url)).status, 404);
        QCOMPARE(server.tableSizes().sessions, 0);
    }

    // Ending a session ends its running segment transfer at once: the upstream request goes,
    // and the player's answer ends (short) instead of waiting for the stalled origin.
    void dropEndsRunningTransfers() {
        TestOrigin origin;
        origin.serve("/slow/index.m3u8", mediaPlaylist({"a.png", "b.png"}), kPlaylistType);
        const QByteArray disguised = fixture("frame.png") + fixture("clip.ts");
        origin.serve("/slow/a.png", disguised, "image/png");
        OriginReply stalled = reply(disguised, "image/png");
        stalled.stallAfterBytes = disguised.size() / 2;
        origin.on("/slow/b.png", stalled);
        RivexPlayerServerPolicy policy;
        policy.transferTimeout = std::chrono::minutes(10); // only the drop can end it
        RivexPlayerServer server(policy);
        OutsidePlayerHandoff handoff(server);
        const OutsidePlayerPlan plan =
            await(handoff.prepare(ExternalPlayer::mpvNet, {origin.url("/slow/index.m3u8"), {}}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
        const Fetched playlist = fetch(QUrl(plan.url));
        const QStringList segments =
            QString::fromUtf8(playlist.body).split(u'\n').filter(QRegularExpression("^/hls_media/"));
        QCOMPARE(segments.size(), 2);

        PendingFetch transfer(QUrl(plan.url).resolved(QUrl(segments[1])));
        QTRY_COMPARE(origin.count("/slow/b.png"), 1);
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 1);
        QVERIFY(!transfer.reply->isFinished());

        handoff.release(plan.sessionToken);
        QTRY_VERIFY(transfer.reply->isFinished());
        QVERIFY(transfer.reply->error() != QNetworkReply::NoError || transfer.status() >= 500);
        QCOMPARE(server.tableSizes().upstreamRequests, 0);
        QVERIFY(transfer.body.size() < fixture("clip.ts").size());
    }

    // The same for a picture transfer of a player window's session (pictures are served to
    // the Rivex Player page only).
    void dropEndsRunningPictureTransfers() {
        TestOrigin origin;
        origin.serve("/pics/index.m3u8", mediaPlaylist({"a.png", "b.png"}), kPlaylistType);
        origin.serve("/pics/a.png", fixture("frame.png"), "image/png");
        OriginReply stalled = reply(fixture("frame.png"), "image/png");
        stalled.stallAfterBytes = fixture("frame.png").size() / 2;
        origin.on("/pics/b.png", stalled);
        RivexPlayerServerPolicy policy = quickPolicy();
        policy.transferTimeout = std::chrono::minutes(10); // only the drop can end it
        PlayerHarness h(policy);
        const json::Json answer = h.probeJson(origin.url("/pics/index.m3u8"));
        QCOMPARE(answer["frames"].size(), size_t(2));
        const QString second = QString::fromStdString(answer["frames"][1]["url"].get<std::string>());
        QVERIFY(second.startsWith(u"/hls_image/"));

        PendingFetch transfer(h.at(second));
        QTRY_COMPARE(origin.count("/pics/b.png"), 1);
        QTRY_COMPARE(h.server.tableSizes().upstreamRequests, 1);
        QVERIFY(!transfer.reply->isFinished());

        h.server.dropSession(h.token);
        QTRY_VERIFY(transfer.reply->isFinished());
        QVERIFY(transfer.reply->error() != QNetworkReply::NoError);
        QCOMPARE(h.server.tableSizes().upstreamRequests, 0);
        QCOMPARE(h.server.tableSizes().imageRecords, 0);
    }

    // A playlist refresh that is still waiting for its origin when the session ends registers
    // nothing and answers 404, not the playlist it would have replaced.
    void refreshAfterDropRegistersNothing() {
        TestOrigin origin;
        auto hang = std::make_shared<bool>(false);
        origin.on("/live/index.m3u8", [hang](const OriginRequest &request, int) {
            OriginReply out = withCookie(request, reply(mediaPlaylist({"a.ts"}), kPlaylistType));
            out.neverAnswer = *hang;
            return out;
        });
        origin.on("/live/a.ts", [](const OriginRequest &request, int) {
            return withCookie(request, reply(fixture("clip.ts"), "video/mp2t"));
        });
        RivexPlayerServerPolicy policy;
        policy.freshPlaylistReuse = std::chrono::milliseconds(0);
        RivexPlayerServer server(policy);
        OutsidePlayerHandoff handoff(server);
        const OutsidePlayerPlan plan =
            await(handoff.prepare(ExternalPlayer::mpvNet, {origin.url("/live/index.m3u8"), kSecret}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
        const int fetched = origin.count("/live/index.m3u8");
        *hang = true; // the refresh the player's request starts waits for ever

        PendingFetch refresh{QUrl(plan.url)};
        QTRY_COMPARE(origin.count("/live/index.m3u8"), fetched + 1);
        handoff.release(plan.sessionToken);
        QTRY_VERIFY(refresh.reply->isFinished());
        QCOMPARE(refresh.status(), 404);
        const RivexPlayerServer::TableSizes sizes = server.tableSizes();
        QCOMPARE(sizes.sessions, 0);
        QCOMPARE(sizes.manifestSources + sizes.manifestTexts + sizes.mediaRecords + sizes.imageRecords, 0);
        QCOMPARE(sizes.upstreamRequests, 0);
    }

    // The app-wide server answers only an outside player's routes; a window's server keeps
    // its page, session and probe.
    void routeTable_data() {
        QTest::addColumn<bool>("handoffOnly");
        QTest::newRow("app-wide hand-off server") << true;
        QTest::newRow("player window server") << false;
    }
    void routeTable() {
        QFETCH(bool, handoffOnly);
        TestOrigin origin;
        origin.serve("/live/index.m3u8", mediaPlaylist({"a.ts"}), kPlaylistType);
        origin.serve("/live/a.ts", fixture("clip.ts"), "video/mp2t");
        RivexPlayerServerPolicy policy;
        policy.handoffRoutesOnly = handoffOnly;
        RivexPlayerServer server(policy);
        OutsidePlayerHandoff handoff(server);
        const OutsidePlayerPlan plan =
            await(handoff.prepare(ExternalPlayer::mpvNet, {origin.url("/live/index.m3u8"), kSecret}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
        const QString token = plan.sessionToken;
        const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));

        const int page = handoffOnly ? 404 : 200;
        const QList<std::pair<QString, int>> routes{
            {"/", page},
            {"/external_player.html", page},
            {"/player.js", page},
            {"/player.css", page},
            {"/session/" + token, page},
            {"/hls_probe?token=" + token + "&url=" + QUrl::toPercentEncoding(origin.url("/live/index.m3u8")),
             page},
            {"/unknown", 404},
        };
        for (const auto &[path, status] : routes) {
            const Fetched answer = fetch(base.resolved(QUrl(path)));
            QVERIFY2(answer.status == status, qPrintable(path + ": " + QString::number(answer.status)));
            if (status == 404)
                QCOMPARE(answer.body, QByteArray("Not found"));
        }
        // The hand-off's own routes answer either way.
        const Fetched playlist = fetch(QUrl(plan.url));
        QCOMPARE(playlist.status, 200);
        const QString segment =
            QString::fromUtf8(playlist.body).split(u'\n').filter(QRegularExpression("^/hls_media/")).value(0);
        QCOMPARE(fetch(QUrl(plan.url).resolved(QUrl(segment))).status, 200);
    }

    // Links that are not network streams never reach an outside player, whatever they hold.
    void refusesLocalSchemes_data() {
        QTest::addColumn<QString>("url");
        for (const char *url :
             {"file:///home/user/.ssh/id_rsa", "screen://", "av://lavfi:sine", "v4l2:///dev/video0",
              "dvb://ch1", "lavfi://testsrc", "/dev/video0", "relative/path.m3u8"})
            QTest::newRow(url) << QString::fromLatin1(url);
    }
    void refusesLocalSchemes() {
        QFETCH(QString, url);
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        const OutsidePlayerPlan plan = await(handoff.prepare(ExternalPlayer::vlc, {url, {}}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::refused);
        QVERIFY2(
            plan.notice.value_or(QString()).startsWith("VLC: only network streams open in an outside player"),
            qPrintable(plan.notice.value_or(QString())));
        QVERIFY(!server.isListening());
    }
};

QTEST_GUILESS_MAIN(HandoffSessionsTest)
#include "test_handoff_sessions.moc"
