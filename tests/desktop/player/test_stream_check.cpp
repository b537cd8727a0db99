#include "test_platform.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/recent_stream_checks.h"
#include "desktop/features/player/source_health.h"
#include "headless_mpv.h"
#include "kind_printing.h"
#include "loopback_fetch.h"
#include "media_fixtures.h"
#include "test_origin.h"

#include "desktop/features/player/link_tile_model.h"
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

        // Shapes whose bytes alone must tell, served as plain bytes.
        const QByteArray bytesType = "application/octet-stream";
        origin.serve("/dash/manifest.mpd", fixture("manifest.mpd"), "application/dash+xml");
        origin.serve("/dash/live", fixture("manifest.mpd"), bytesType);
        const QByteArray mapped = "#EXT-X-MAP:URI=\"init.mp4\"\n";
        const QByteArray segment = fixture("seg.m4s"); // styp, sidx, moof, mdat
        const QList<std::pair<QString, QByteArray>> fragments{
            {"styp", segment},
            {"sidx", withoutLeadingBoxes(segment, {"styp"})},
            {"emsg", emsgBox() + withoutLeadingBoxes(segment, {"styp", "sidx"})},
        };
        for (const auto &[first, bytes] : fragments) {
            origin.serve("/fmp4-" + first + "/index.m3u8", mediaPlaylist({"a.m4s"}, true, mapped),
                         kPlaylistType);
            origin.serve("/fmp4-" + first + "/init.mp4", fixture("init.mp4"), bytesType);
            origin.serve("/fmp4-" + first + "/a.m4s", bytes, bytesType);
        }
        origin.serve("/audio/index.m3u8", mediaPlaylist({"a.aac"}), kPlaylistType);
        origin.serve("/audio/a.aac", id3Timestamp(900000) + fixture("audio.aac"), bytesType);
        const QByteArray keyed = "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n";
        origin.serve("/aes/index.m3u8", mediaPlaylist({"a.ts"}, true, keyed), kPlaylistType);
        origin.serve("/aes/key.bin", fixture("aes128.key"), bytesType);
        origin.serve("/aes/a.ts", fixture("clip-aes128.ts"), bytesType);
        // Encrypted or not, a page in a segment's place is no stream.
        origin.serve("/aes-page/index.m3u8", mediaPlaylist({"a.ts"}, true, keyed), kPlaylistType);
        origin.serve("/aes-page/a.ts", "<!doctype html><html><body>Sign in</body></html>", "text/html");
        origin.serve("/aes-missing/index.m3u8", mediaPlaylist({"a.ts"}, true, keyed), kPlaylistType);
        // Bytes of no known kind: the check cannot judge them.
        QByteArray noise(4096, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 131 + 7) % 251 + 1);
        origin.serve("/noise/index.m3u8", mediaPlaylist({"a.bin"}), kPlaylistType);
        origin.serve("/noise/a.bin", noise, bytesType);
        origin.serve("/noise/file", noise, bytesType);

        // Failures without a status.
        QByteArray huge = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
        while (huge.size() <= kSmallPlaylistLimit)
            huge += "#EXTINF:2.000,\nsegment-with-a-long-name-to-fill-the-list.ts\n";
        origin.serve("/huge/index.m3u8", huge, kPlaylistType);
        origin.serve("/latin1/index.m3u8", "#EXTM3U\n#EXTINF:2,\ncaf\xe9.ts\n", kPlaylistType);
    }
    // What the board's server may read of one playlist: small enough for a test to exceed,
    // larger than what one read of a media file brings.
    static constexpr qint64 kSmallPlaylistLimit = 2 * 1024 * 1024;
    QString url(const QString &path) const { return origin.url(path); }
};

// A task running on its own; its result once it has ended.
template <class T> class Pending {
public:
    explicit Pending(QCoro::Task<T> task)
        : m_result(std::make_shared<std::optional<T>>())
        , m_running(run(std::move(task), m_result)) {}
    bool done() const { return m_result->has_value(); }
    const std::optional<T> &result() const { return *m_result; }

private:
    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
        out->emplace(co_await task);
    }
    std::shared_ptr<std::optional<T>> m_result;
    QCoro::Task<> m_running;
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
    // Every status a tile can show, from one origin, all at once: each shape of stream that
    // plays works (DASH, fMP4 whatever box its segments start with, packed audio, AES-128 served
    // as plain bytes), a refusal shows its status, a failure without one a precise label, and
    // bytes the check cannot judge show "Not checked". The deadline is far away: nothing here
    // may end by it.
    void boardShowsEveryStatus() {
        SampleOrigin sample;
        RivexPlayerServerPolicy policy;
        policy.maxPlaylistBytes = SampleOrigin::kSmallPlaylistLimit;
        RivexPlayerServer server(policy);
        using State = SourceHealthBoard::State;
        struct Row {
            LinkModel link;
            State state;
            QString detail; // "" for works: a time
            bool needsHelp = false;
        };
        const QList<Row> rows{
            {makeLink(sample.url("/plain/index.m3u8")), State::works, {}},
            // VLC cannot send X-Key itself.
            {makeLink(sample.url("/guarded/index.m3u8") + "|Referer=https%3A%2F%2Fsite.example%2F&X-Key=k1"),
             State::works,
             {},
             true},
            {makeLink(sample.url("/disguised/index.m3u8")), State::works, {}, true},
            {makeLink(sample.url("/refused/index.m3u8")), State::fails, "403"},
            {makeLink(sample.url("/missing/index.m3u8")), State::fails, "404"},
            {makeLink(sample.url("/page/index.m3u8")), State::fails, "not a stream"},
            {makeLink("https://www.youtube.com/watch?v=aqz-KE-bpKQ", "youtube"), State::unchecked, {}},
            {makeLink("https://example.com/embed", "embed"), State::unchecked, {}},
            {makeLink(sample.url("/endless/live")), State::works, {}}, // a media file, not a playlist
            {makeLink(sample.url("/dash/manifest.mpd"), "dash"), State::works, {}},
            {makeLink(sample.url("/dash/live")), State::works, {}},
            {makeLink(sample.url("/fmp4-styp/index.m3u8")), State::works, {}},
            {makeLink(sample.url("/fmp4-sidx/index.m3u8")), State::works, {}},
            {makeLink(sample.url("/fmp4-emsg/index.m3u8")), State::works, {}},
            {makeLink(sample.url("/audio/index.m3u8")), State::works, {}},
            {makeLink(sample.url("/aes/index.m3u8")), State::works, {}},
            {makeLink(sample.url("/aes-page/index.m3u8")), State::fails, "not a stream"},
            {makeLink(sample.url("/aes-missing/index.m3u8")), State::fails, "404"},
            {makeLink(sample.url("/noise/index.m3u8")), State::unchecked, {}},
            {makeLink(sample.url("/noise/file")), State::unchecked, {}},
            {makeLink(sample.url("/huge/index.m3u8")), State::fails, "too large"},
            {makeLink(sample.url("/latin1/index.m3u8")), State::fails, "not a stream"},
            {makeLink("http://:8080/index.m3u8"), State::fails, "bad address"},
            // Nothing listens on port 1.
            {makeLink("http://127.0.0.1:1/index.m3u8"), State::fails, "unreachable"},
        };
        QList<LinkModel> links;
        for (const Row &row : rows)
            links.append(row.link);
        SourceHealthBoard board;
        board.start(server, links, ExternalPlayer::vlc, {4, std::chrono::minutes(10)});
        QCOMPARE(board.statuses().value(0).state, State::checking);
        QCOMPARE(board.statuses().value(6).state, State::unchecked);
        QVERIFY(settle(board, 60000));

        const QList<SourceHealthBoard::Status> statuses = board.statuses();
        QCOMPARE(statuses.size(), rows.size());
        for (int i = 0; i < statuses.size(); ++i) {
            const QString where =
                QStringLiteral("%1: %2 %3")
                    .arg(rows[i].link.url.value_or(QString()),
                         SourceHealthBoard::stateName(statuses[i].state), statuses[i].detail);
            QVERIFY2(statuses[i].state == rows[i].state, qPrintable(where));
            QVERIFY2(statuses[i].needsHelp == rows[i].needsHelp, qPrintable(where));
            if (rows[i].state == State::works)
                QVERIFY2(QRegularExpression("^\\d+\\.\\d s$").match(statuses[i].detail).hasMatch(),
                         qPrintable(where));
            else
                QVERIFY2(statuses[i].detail == rows[i].detail, qPrintable(where));
        }
        QCOMPARE(board.statusMaps().value(18).toMap().value("label").toString(),
                 QStringLiteral("Not checked"));
        QCOMPARE(board.firstWorking(), 0);
        // The source that played last time is offered first, while it works.
        int laterWorking = -1;
        int failing = -1;
        for (int i = 1; i < rows.size(); ++i) {
            if (rows[i].state == State::works && laterWorking < 0)
                laterWorking = i;
            if (rows[i].state == State::fails && failing < 0)
                failing = i;
        }
        QVERIFY(laterWorking > 0 && failing > 0);
        QCOMPARE(board.offeredFirst(), 0);
        board.setRemembered(LinkTileModel::rememberedKeyOf(rows[laterWorking].link));
        QCOMPARE(board.offeredFirst(), laterWorking);
        board.setRemembered(LinkTileModel::rememberedKeyOf(rows[failing].link));
        QCOMPARE(board.offeredFirst(), 0);
        // The check sent the link's pipe headers, as playing does.
        QCOMPARE(sample.origin.requestsTo("/guarded/a.ts").value(0).headers.value("X-Key"), QByteArray("k1"));
        // Nothing was left running on the server.
        QCOMPARE(server.tableSizes().upstreamRequests, 0);
        QCOMPARE(server.tableSizes().mediaRecords, 0);
    }

    // One deadline for the whole board, counted from its start: the check running then ends
    // as a time-out and the sources not begun stay "Not checked", however many there are (one
    // time-out per source would make them wait in turn). Times are printed, not asserted.
    void oneDeadlineForTheBoard() {
        SampleOrigin sample;
        RivexPlayerServer server;
        QList<LinkModel> links{makeLink(sample.url("/plain/index.m3u8"))};
        for (int i = 0; i < 20; ++i)
            links.append(makeLink(sample.url("/silent/index.m3u8")));
        SourceHealthBoard board;
        QElapsedTimer clock;
        clock.start();
        board.start(server, links, ExternalPlayer::builtIn, {1, std::chrono::milliseconds(1500)});
        QVERIFY(settle(board, 30000));
        qInfo("the board ended %lld ms after its start (deadline 1500 ms)", clock.elapsed());
        using State = SourceHealthBoard::State;
        const QList<SourceHealthBoard::Status> statuses = board.statuses();
        QCOMPARE(statuses.value(0).state, State::works);
        QCOMPARE(statuses.value(1).state, State::fails);
        QCOMPARE(statuses.value(1).detail, QStringLiteral("time-out"));
        for (int i = 2; i < statuses.size(); ++i)
            QCOMPARE(statuses[i].state, State::unchecked);
        QCOMPARE(sample.origin.count("/silent/index.m3u8"), 1);
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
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

    // The one rule the hand-off and the boards' mark share: how a checked stream reaches each
    // player.
    void routeRule() {
        using Route = OutsidePlayerPlan::Route;
        const HeaderMap plain{{"Referer", "https://r/"}, {"User-Agent", "UA"}};
        const HeaderMap secret{{"Referer", "https://r/"}, {"Cookie", "c=1"}};
        const auto check = [](StreamCheckKind kind, SegmentKind segments = SegmentKind::unknown) {
            RivexPlayerServer::StreamCheck out;
            out.kind = kind;
            out.segmentKind = segments;
            return out;
        };
        struct Row {
            ExternalPlayer player;
            RivexPlayerServer::StreamCheck check;
            HeaderMap headers;
            Route route;
        };
        const QList<Row> rows{
            {ExternalPlayer::vlc, check(StreamCheckKind::hls, SegmentKind::videoHls), plain, Route::direct},
            {ExternalPlayer::vlc, check(StreamCheckKind::hls, SegmentKind::videoHls), secret, Route::server},
            {ExternalPlayer::mpvNet, check(StreamCheckKind::hls, SegmentKind::wrappedVideoHls), plain,
             Route::server},
            {ExternalPlayer::mpvNet, check(StreamCheckKind::hls, SegmentKind::imageSequence), plain,
             Route::rivexPlayer},
            {ExternalPlayer::vlc, check(StreamCheckKind::direct), plain, Route::direct},
            {ExternalPlayer::vlc, check(StreamCheckKind::dash), secret, Route::rivexPlayer},
            {ExternalPlayer::mpvNet, check(StreamCheckKind::unknown), plain, Route::direct},
            {ExternalPlayer::builtIn, check(StreamCheckKind::hls, SegmentKind::videoHls), secret,
             Route::direct},
            {ExternalPlayer::builtIn, check(StreamCheckKind::hls, SegmentKind::wrappedVideoHls), plain,
             Route::server},
        };
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows[i];
            QVERIFY2(OutsidePlayerHandoff::routeFor(row.player, row.check, row.headers) == row.route,
                     qPrintable(QString::number(i)));
        }
    }

    // A pick checked by the picker within the last minute is not checked again; an older check,
    // or one of the same address with other headers, is not used.
    void recentChecksAreUsed() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        SourceHealthBoard board;
        board.setRecentChecks(&handoff.recentChecks());
        const LinkModel link = makeLink(sample.url("/plain/index.m3u8"));
        board.start(server, {link}, ExternalPlayer::mpvNet);
        QVERIFY(settle(board, 10000));
        const qsizetype requests = sample.origin.requests().size();
        PlayerLoadingDialog dialog;
        const QSignalSpy shown(&dialog, &PlayerLoadingDialog::openChanged);
        // The source as playing the link makes it (with the default user agent).
        const OutsidePlayerPlan plan =
            await(handoff.prepare(ExternalPlayer::mpvNet, streamMediaSourceFor(link), "t", &dialog));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::direct);
        QCOMPARE(sample.origin.requests().size(), requests); // nothing fetched again
        QCOMPARE(shown.count(), 0);                          // nothing to wait for: no dialog

        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        RecentStreamChecks recent([&now] { return now; });
        const StreamMediaSource source{"https://a.example/x.m3u8", HeaderMap{{"Referer", "https://r/"}}};
        RivexPlayerServer::StreamCheck check;
        check.kind = StreamCheckKind::hls;
        recent.remember(source, check);
        struct Row {
            std::chrono::seconds age;
            StreamMediaSource asked;
            bool found;
        };
        const QList<Row> rows{
            {std::chrono::seconds(0), source, true},
            {std::chrono::seconds(59), source, true},
            {std::chrono::seconds(60), source, false},
            {std::chrono::seconds(0), {source.url, HeaderMap{{"Referer", "https://other/"}}}, false},
            {std::chrono::seconds(0), {"https://a.example/y.m3u8", source.headers}, false},
        };
        const auto remembered = now;
        for (const Row &row : rows) {
            now = remembered + row.age;
            QCOMPARE(recent.find(row.asked).has_value(), row.found);
        }
    }

    // While a hand-off checks, the loading dialog shows it with Cancel; Cancel ends the check
    // at once and nothing opens.
    void handoffCancel() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        PlayerLoadingDialog dialog;
        Pending<OutsidePlayerPlan> pending(
            handoff.prepare(ExternalPlayer::mpvNet, {sample.url("/silent/index.m3u8"), {}}, "t", &dialog));
        QTRY_COMPARE(sample.origin.count("/silent/index.m3u8"), 1);
        QVERIFY(dialog.isOpen());
        QVERIFY(dialog.cancellable());
        QCOMPARE(dialog.text(), OutsidePlayerHandoff::kCheckingText);
        dialog.cancel();
        QTRY_VERIFY(pending.done());
        QCOMPARE(pending.result()->route, OutsidePlayerPlan::Route::cancelled);
        QVERIFY(!dialog.isOpen());
        QVERIFY(!handoff.isRunning());
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
        QCOMPARE(server.tableSizes().sessions, 0);
    }

    // The check has one deadline (shortened here); then the player gets the stream's own
    // address with a notice, or the Rivex Player when the stream's headers may not go on a
    // command line. The dialog closes either way.
    void handoffDeadline() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        handoff.setCheckDeadline(std::chrono::milliseconds(300));
        PlayerLoadingDialog dialog;
        const QString url = sample.url("/silent/index.m3u8");
        struct Row {
            HeaderMap headers;
            OutsidePlayerPlan::Route route;
            QString notice;
        };
        const QList<Row> rows{
            {HeaderMap{{"Referer", "https://r/"}}, OutsidePlayerPlan::Route::direct,
             "VLC: the stream could not be checked (no answer within 0.3 s); it opens with its own address."},
            {HeaderMap{{"Cookie", "c=1"}}, OutsidePlayerPlan::Route::rivexPlayer,
             "VLC: the stream could not be checked (no answer within 0.3 s); it opens in Rivex Player."},
        };
        for (const Row &row : rows) {
            const OutsidePlayerPlan plan =
                await(handoff.prepare(ExternalPlayer::vlc, {url, row.headers}, "t", &dialog));
            QCOMPARE(plan.route, row.route);
            QCOMPARE(plan.url, url);
            QCOMPARE(plan.headers, row.headers);
            QCOMPARE(plan.notice.value_or(QString()), row.notice);
            QVERIFY(!dialog.isOpen());
        }
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
    }

    // A second pick while a hand-off runs replaces it: the first answers `cancelled` (its
    // player never starts), the second goes on.
    void secondPickReplacesTheFirst() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        // This test program stands in for mpv: only its presence matters here.
        const ScopedEnvironment mpv("TARVO_MPV_LOCATIONS", QCoreApplication::applicationFilePath().toUtf8());
        PlayerLoadingDialog dialog;
        Pending<OutsidePlayerPlan> first(handoff.handOff(
            ExternalPlayer::mpvNet, {sample.url("/silent/index.m3u8"), {}}, "first", &dialog));
        QTRY_COMPARE(sample.origin.count("/silent/index.m3u8"), 1);
        const OutsidePlayerPlan second = await(handoff.handOff(
            ExternalPlayer::mpvNet, {sample.url("/disguised/index.m3u8"), {}}, "second", &dialog));
        QTRY_VERIFY(first.done());
        QCOMPARE(first.result()->route, OutsidePlayerPlan::Route::cancelled);
        QCOMPARE(second.route, OutsidePlayerPlan::Route::server);
        QCOMPARE(handoff.sessionTokens(), QStringList{second.sessionToken});
        QVERIFY(!dialog.isOpen());
        QTRY_COMPARE(server.tableSizes().upstreamRequests, 0);
    }

    // The player's program is looked for first: a missing one says so before anything is
    // fetched, and the Rivex Player plays instead.
    void missingPlayerSaysSoFirst() {
        SampleOrigin sample;
        RivexPlayerServer server;
        OutsidePlayerHandoff handoff(server);
        QTemporaryDir empty;
        const ScopedEnvironment nowhere("TARVO_VLC_LOCATIONS", empty.filePath("vlc").toUtf8());
        PlayerLoadingDialog dialog;
        const OutsidePlayerPlan plan =
            await(handoff.handOff(ExternalPlayer::vlc, {sample.url("/plain/index.m3u8"), {}}, "t", &dialog));
        QCOMPARE(plan.route, OutsidePlayerPlan::Route::rivexPlayer);
        QCOMPARE(plan.notice.value_or(QString()),
                 QStringLiteral("VLC: VLC not found. Install from www.videolan.org"));
        QCOMPARE(sample.origin.requests().size(), 0);
        QVERIFY(!dialog.isOpen());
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
