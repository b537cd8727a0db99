#include "test_platform.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/source_health.h"
#include "headless_mpv.h"
#include "loopback_fetch.h"
#include "media_fixtures.h"
#include "test_origin.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";

// A segment disguised as a picture: a real PNG, then the transport stream.
QByteArray disguised() {
    return fixture("frame.png") + fixture("clip.ts");
}

LinkModel makeLink(const QString &url, const QString &type = QStringLiteral("normal")) {
    LinkModel out;
    out.url = url;
    out.type = type;
    return out;
}

// One origin with a source for every outcome a tile can show.
struct SampleOrigin {
    TestOrigin origin;
    SampleOrigin() {
        origin.serve("/plain/index.m3u8", mediaPlaylist({"a.ts", "b.ts"}), kPlaylistType);
        origin.serve("/plain/a.ts", fixture("clip.ts"), "video/mp2t");
        // Answers only with its Referer and key header (sent through the link's pipe part).
        const auto guarded = [](const OriginReply &served) {
            return [served](const OriginRequest &request, int) {
                const bool all = request.headers.value("Referer") == "https://site.example/" &&
                                 request.headers.value("X-Key") == "k1";
                return all ? served : reply("forbidden", "text/plain", 403);
            };
        };
        origin.on("/guarded/index.m3u8", guarded(reply(mediaPlaylist({"a.ts"}), kPlaylistType)));
        origin.on("/guarded/a.ts", guarded(reply(fixture("clip.ts"), "video/mp2t")));
        origin.serve("/disguised/index.m3u8", mediaPlaylist({"a.png", "b.png"}), kPlaylistType);
        origin.serve("/disguised/a.png", disguised(), "image/png");
        origin.serve("/disguised/b.png", disguised(), "image/png");
        origin.on("/refused/index.m3u8", reply("no", "text/plain", 403));
        OriginReply silent;
        silent.neverAnswer = true;
        origin.on("/silent/index.m3u8", silent);
        origin.serve("/page/index.m3u8", "<!doctype html><html><body>Hello</body></html>", "text/html");
        // A media file that never ends.
        OriginReply endless = reply(fixture("clip.ts"), "video/mp2t");
        endless.endless = true;
        endless.announceLength = false;
        origin.on("/endless/live", endless);
    }
    QString url(const QString &path) const { return origin.url(path); }
};

// Waits until the board has no running checks.
bool settle(SourceHealthBoard &board, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (board.running() && clock.elapsed() < ms)
        QTest::qWait(20);
    return !board.running();
}

} // namespace

class StreamCheckTest : public QObject {
    Q_OBJECT

private slots:
    // Every status a tile can show, from one origin, all at once. The silent source ends by the
    // board's own time-out, not the server's longer ones (the time it took is printed, not
    // asserted: tests hold no time limits).
    void boardShowsEveryStatus() {
        SampleOrigin sample;
        RivexPlayerServer server;
        const QList<LinkModel> links{
            makeLink(sample.url("/plain/index.m3u8")),
            makeLink(sample.url("/guarded/index.m3u8") + "|Referer=https%3A%2F%2Fsite.example%2F&X-Key=k1"),
            makeLink(sample.url("/disguised/index.m3u8")),
            makeLink(sample.url("/refused/index.m3u8")),
            makeLink(sample.url("/missing/index.m3u8")),
            makeLink(sample.url("/silent/index.m3u8")),
            makeLink(sample.url("/page/index.m3u8")),
            makeLink("https://www.youtube.com/watch?v=aqz-KE-bpKQ", "youtube"),
            makeLink("https://example.com/embed", "embed"),
            makeLink(sample.url("/endless/live")),
        };
        SourceHealthBoard board;
        const SourceHealthSettings settings{4, std::chrono::milliseconds(1500)};
        QElapsedTimer clock;
        clock.start();
        board.start(server, links, ExternalPlayer::vlc, settings);
        QCOMPARE(board.statuses().value(0).state, SourceHealthBoard::State::checking);
        QCOMPARE(board.statuses().value(7).state, SourceHealthBoard::State::unchecked);
        QVERIFY(settle(board, 30000));
        qInfo("every status shown %lld ms after the start (time-out 1500 ms)", clock.elapsed());

        using State = SourceHealthBoard::State;
        struct Expected {
            State state;
            QString detail; // "" for works: a time
            bool needsHelp;
        };
        const QList<Expected> expected{
            {State::works, {}, false},    // plain
            {State::works, {}, true},     // VLC cannot send X-Key itself
            {State::works, {}, true},     // disguised
            {State::fails, "403", false}, // refused
            {State::fails, "404", false}, // missing
            {State::fails, "time-out", false}, {State::fails, "not a stream", false},
            {State::unchecked, {}, false},     {State::unchecked, {}, false},
            {State::works, {}, false}, // a media file, not a playlist
        };
        const QList<SourceHealthBoard::Status> statuses = board.statuses();
        QCOMPARE(statuses.size(), expected.size());
        for (int i = 0; i < statuses.size(); ++i) {
            const QString where =
                QStringLiteral("link %1: %2 %3")
                    .arg(i)
                    .arg(SourceHealthBoard::stateName(statuses[i].state), statuses[i].detail);
            QVERIFY2(statuses[i].state == expected[i].state, qPrintable(where));
            QVERIFY2(statuses[i].needsHelp == expected[i].needsHelp, qPrintable(where));
            if (expected[i].state == State::works)
                QVERIFY2(QRegularExpression("^\\d+\\.\\d s$").match(statuses[i].detail).hasMatch(),
                         qPrintable(where));
            else
                QCOMPARE(statuses[i].detail, expected[i].detail);
        }
        QCOMPARE(board.firstWorking(), 0);
        // The check sent the link's pipe headers, as playing does.
        QCOMPARE(sample.origin.requestsTo("/guarded/a.ts").value(0).headers.value("X-Key"), QByteArray("k1"));
        // Nothing was left running on the server.
        QCOMPARE(server.tableSizes().upstreamRequests, 0);
        QCOMPARE(server.tableSizes().mediaRecords, 0);
    }

    // A source with a secret header needs help for every outside player (such headers never
    // go on a command line); the Rivex Player sends them itself.
    void helpDependsOnThePlayer() {
        SampleOrigin sample;
        RivexPlayerServer server;
        for (const auto &[player, help] :
             {std::pair{ExternalPlayer::builtIn, false}, std::pair{ExternalPlayer::mpvNet, true},
              std::pair{ExternalPlayer::vlc, true}}) {
            SourceHealthBoard board;
            board.start(server,
                        {makeLink(sample.url("/guarded/index.m3u8") +
                                  "|Referer=https%3A%2F%2Fsite.example%2F&X-Key=k1")},
                        player);
            QVERIFY(settle(board, 10000));
            QCOMPARE(board.statuses().value(0).state, SourceHealthBoard::State::works);
            QCOMPARE(board.statuses().value(0).needsHelp, help);
        }
    }

    // Closing the picker ends the checks: the running request is dropped and no further
    // request goes out; statuses not reached stay unchecked.
    void stopSendsNothingMore() {
        SampleOrigin sample;
        RivexPlayerServer server;
        SourceHealthBoard board;
        QList<LinkModel> links;
        for (int i = 0; i < 50; ++i)
            links.append(makeLink(sample.url("/silent/index.m3u8")));
        board.start(server, links, ExternalPlayer::builtIn, {2, std::chrono::milliseconds(5000)});
        QTRY_COMPARE(sample.origin.count("/silent/index.m3u8"), 2);
        board.stop();
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
        QTest::qWait(500);
        QCOMPARE(sample.origin.count("/silent/index.m3u8"), 2);
        QVERIFY(!board.running());
        for (const SourceHealthBoard::Status &status : board.statuses())
            QCOMPARE(status.state, SourceHealthBoard::State::unchecked);
        QTRY_COMPARE(sample.origin.openConnections(), 0);
    }

    // A board that goes away mid-check leaves nothing behind that could touch it.
    void boardDestroyedMidCheck() {
        SampleOrigin sample;
        RivexPlayerServer server;
        {
            SourceHealthBoard board;
            board.start(
                server,
                {makeLink(sample.url("/silent/index.m3u8")), makeLink(sample.url("/plain/index.m3u8"))},
                ExternalPlayer::builtIn);
            QTRY_COMPARE(sample.origin.count("/silent/index.m3u8"), 1);
        }
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
        QTest::qWait(200);
    }

    void checkableLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("checkable");
        QTest::newRow("stream") << "https://a.example/x.m3u8"
                                << "normal" << true;
        QTest::newRow("pipe headers") << "http://a.example/x.m3u8|Referer=x"
                                      << "normal" << true;
        QTest::newRow("youtube") << "https://youtu.be/aqz-KE-bpKQ"
                                 << "youtube" << false;
        QTest::newRow("embedded page") << "https://a.example/"
                                       << "embed" << false;
        QTest::newRow("page to resolve") << "https://a.example/"
                                         << "daddy" << false;
        QTest::newRow("no scheme") << "a.example/x.m3u8"
                                   << "normal" << false;
        QTest::newRow("leading dash") << "-x.m3u8"
                                      << "normal" << false;
        QTest::newRow("file") << "file:///etc/passwd"
                              << "normal" << false;
    }
    void checkableLinks() {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(bool, checkable);
        QCOMPARE(SourceHealthBoard::checkable(makeLink(url, type)), checkable);
    }

    // The switch in the account panel: on unless turned off.
    void checksSwitch() {
        const auto preferences = std::make_shared<MemoryPreferences>();
        QVERIFY(SourceHealthBoard::enabled(*preferences));
        SourceHealthBoard::setEnabled(*preferences, false);
        QVERIFY(!SourceHealthBoard::enabled(*preferences));
        SourceHealthBoard::setEnabled(*preferences, true);
        QVERIFY(SourceHealthBoard::enabled(*preferences));
    }

    // Which streams go through the server, for which player.
    void handoffRoutes() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        const StreamMediaSource plain{sample.url("/plain/index.m3u8"), {}};
        const StreamMediaSource guarded{sample.url("/guarded/index.m3u8"),
                                        HeaderMap{{"Referer", "https://site.example/"}, {"X-Key", "k1"}}};
        const StreamMediaSource disguisedSource{sample.url("/disguised/index.m3u8"), {}};
        const StreamMediaSource file{sample.url("/movie.mp4"), {}};
        using Route = OutsidePlayerPlan::Route;

        OutsidePlayerPlan plan = await(handoff.prepare(ExternalPlayer::mpvNet, plain, "t"));
        QCOMPARE(plan.route, Route::direct);
        QCOMPARE(plan.url, plain.url);
        QVERIFY(!plan.notice);

        // A secret header goes through the server for either player, never on its command line.
        for (const ExternalPlayer player : {ExternalPlayer::mpvNet, ExternalPlayer::vlc}) {
            plan = await(handoff.prepare(player, guarded, "t"));
            QCOMPARE(plan.route, Route::server);
            QCOMPARE(plan.reason, QStringLiteral("headers"));
            QVERIFY(plan.headers.isEmpty());
            QVERIFY(
                plan.url.startsWith(QStringLiteral("http://127.0.0.1:%1/hls_manifest/").arg(server.port())));
            QVERIFY(!plan.sessionToken.isEmpty());
            const QStringList mpvLine = ExternalPlayerPrefs::mpvArguments(plan.url, plan.headers, "t");
            const QStringList vlcLine = ExternalPlayerPrefs::vlcArguments(plan.url, plan.headers);
            QVERIFY(!mpvLine.join(' ').contains("k1") && !vlcLine.join(' ').contains("k1"));
            // The playlist the player gets plays with the header, which the server adds.
            QCOMPARE(fetch(QUrl(plan.url)).status, 200);
        }
        // A file with a secret header cannot go through the server: the Rivex Player plays it.
        plan =
            await(handoff.prepare(ExternalPlayer::mpvNet, {sample.url("/movie.mp4"), guarded.headers}, "t"));
        QCOMPARE(plan.route, Route::rivexPlayer);
        QCOMPARE(
            plan.notice.value_or(QString()),
            QStringLiteral("mpv: this stream needs request headers that are only sent through the app; it "
                           "opens in Rivex Player."));

        const int before = sample.origin.count("/movie.mp4");
        plan = await(handoff.prepare(ExternalPlayer::vlc, file, "t"));
        QCOMPARE(plan.route, Route::direct);
        QCOMPARE(sample.origin.count("/movie.mp4"), before); // not even checked

        plan = await(handoff.prepare(ExternalPlayer::mpvNet, disguisedSource, "t"));
        QCOMPARE(plan.route, Route::server);
        QCOMPARE(plan.reason, QStringLiteral("disguised segments"));
        // The loopback playlist leads to the segment without its picture.
        const Fetched playlist = fetch(QUrl(plan.url));
        QCOMPARE(playlist.status, 200);
        const QString firstSegment =
            QString::fromUtf8(playlist.body).split(u'\n').filter(QRegularExpression("^/hls_media/")).value(0);
        QVERIFY2(!firstSegment.isEmpty(), playlist.body.constData());
        const Fetched segment = fetch(QUrl(plan.url).resolved(QUrl(firstSegment)));
        QCOMPARE(segment.status, 200);
        QVERIFY(segment.body == fixture("clip.ts"));
    }

    // A failed check still starts the player, with the stream's own address and a notice;
    // a stream of pictures goes to the Rivex Player.
    void handoffFailuresAndPictures() {
        SampleOrigin sample;
        sample.origin.serve("/pictures/index.m3u8", mediaPlaylist({"a.png"}), kPlaylistType);
        sample.origin.serve("/pictures/a.png", fixture("frame.png"), "image/png");
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        const StreamMediaSource refused{sample.url("/refused/index.m3u8"),
                                        HeaderMap{{"Referer", "https://r/"}}};
        OutsidePlayerPlan plan = await(handoff.prepare(ExternalPlayer::vlc, refused, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::direct);
        QCOMPARE(plan.url, refused.url);
        QCOMPARE(plan.headers, refused.headers);
        QCOMPARE(plan.notice.value_or(QString()),
                 QStringLiteral("VLC: the stream could not be checked (HLS manifest returned 403); it opens "
                                "with its own address."));

        plan = await(handoff.prepare(ExternalPlayer::mpvNet, {sample.url("/pictures/index.m3u8"), {}}, "t"));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::rivexPlayer);
        QVERIFY(plan.notice);
        QCOMPARE(server.tableSizes().sessions, 0);
    }

    // At the bound, a further hand-off opens in the Rivex Player with a notice: no session
    // whose player may still play is ended to make room. An ended session frees its place.
    void handoffTableIsBounded() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server, 2);
        const StreamMediaSource source{sample.url("/disguised/index.m3u8"), {}};
        QStringList urls;
        QStringList tokens;
        for (int i = 0; i < 2; ++i) {
            const OutsidePlayerPlan plan = await(handoff.prepare(ExternalPlayer::mpvNet, source, "t"));
            QCOMPARE(plan.route, OutsidePlayerPlan::Route::server);
            urls.append(plan.url);
            tokens.append(plan.sessionToken);
        }
        const RivexPlayerServer::TableSizes full = server.tableSizes();
        const OutsidePlayerPlan third = await(handoff.prepare(ExternalPlayer::vlc, source, "t"));
        QCOMPARE(third.route, OutsidePlayerPlan::Route::rivexPlayer);
        QCOMPARE(
            third.notice.value_or(QString()),
            QStringLiteral("VLC: 2 outside players already play through the app (close one to open another "
                           "there); it opens in Rivex Player."));
        QCOMPARE(handoff.sessionTokens(), tokens);
        QCOMPARE(server.tableSizes().mediaRecords, full.mediaRecords);
        for (const QString &url : urls)
            QCOMPARE(fetch(QUrl(url)).status, 200);

        handoff.release(tokens[0]);
        QCOMPARE(fetch(QUrl(urls[0])).status, 404);
        const OutsidePlayerPlan fourth = await(handoff.prepare(ExternalPlayer::vlc, source, "t"));
        QCOMPARE(fourth.route, OutsidePlayerPlan::Route::server);
        QCOMPARE(handoff.sessionTokens(), (QStringList{tokens[1], fourth.sessionToken}));
    }

    // End to end with Debian's mpv: the disguised stream plays through the hand-off (the
    // origin saw its segments requested by our server), the plain one directly.
    void mpvPlaysThroughTheHandoff() {
        const std::optional<QString> mpv =
            await(ExternalPlayerPrefs::findBinary(ExternalPlayerPrefs::mpvCandidates()));
        QVERIFY2(mpv, "no mpv: scripts/setup installs Debian's mpv");
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        const auto play = [&](const OutsidePlayerPlan &plan) {
            return runHeadlessMpv(*mpv, ExternalPlayerPrefs::mpvArguments(plan.url, plan.headers, "Test"));
        };

        const OutsidePlayerPlan through =
            await(handoff.prepare(ExternalPlayer::mpvNet, {sample.url("/disguised/index.m3u8"), {}}, "Test"));
        QCOMPARE(through.route, OutsidePlayerPlan::Route::server);
        const int segmentRequests = sample.origin.count("/disguised/a.png");
        const MpvRun played = play(through);
        QVERIFY2(played.played(), played.output.constData());
        QVERIFY(sample.origin.count("/disguised/a.png") > segmentRequests);

        const OutsidePlayerPlan direct =
            await(handoff.prepare(ExternalPlayer::mpvNet, {sample.url("/plain/index.m3u8"), {}}, "Test"));
        QCOMPARE(direct.route, OutsidePlayerPlan::Route::direct);
        const MpvRun plain = play(direct);
        QVERIFY2(plain.played(), plain.output.constData());
        QVERIFY(sample.origin.count("/plain/a.ts") >= 1);
    }
};

QTEST_GUILESS_MAIN(StreamCheckTest)
#include "test_stream_check.moc"
