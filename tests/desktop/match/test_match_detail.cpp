// The match detail page's state: which request fills the stream list, its error and empty
// states, the header's live and upcoming rules, the kick-off refresh and the countdown, and
// opening a tile (the opening mark, its hold, the outside player's fallback).
#include "../player/loopback_fetch.h"
#include "fake_backend.h"
#include "reference_backend_fixture.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/match/desktop_match_detail_page.h"
#include "desktop/features/match/match_countdown.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/rivex_player/rivex_player_manager.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using OJ = nlohmann::ordered_json;

namespace {

// Round-trips the test's JSON through its dumped text and the app's own json::parse, then
// MatchModel::fromJson, so each case's match is built from parsed data; .value() is taken
// directly, so every literal passed here must parse and convert.
MatchModel matchFrom(const OJ &json) {
    return MatchModel::fromJson(json::parse(QByteArray::fromStdString(json.dump())).value());
}

// Local wall-clock text with milliseconds and no zone suffix, so the page reads it as local time
// (see zonedKickoffIsAnInstant); the millisecond part matters for the 900 ms and 1500 ms offsets
// in kickoffRefresh.
QString isoLocal(const QDateTime &moment) {
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Fixed noon used as the injected clock in header(), so the live and upcoming rows are judged
// against it rather than the real time: 19:07 on the same day is ahead of it, 00:05 on the same
// day is behind it.
const QDateTime kNow(QDate(2030, 3, 5), QTime(12, 0));

} // namespace

// Each private slot is one test; a slot ending in _data fills a row table that the slot of the
// same name reads with QFETCH and QTEST.
class MatchDetailTest : public QObject {
    Q_OBJECT

private slots:
    // Own streams: shown at once and never requested; type with streamers: the automatic
    // streams; otherwise the main streams of a match or a highlight.
    void streamFetchChoice() {
        // The three stream endpoints answer with different first URLs ("a", "m", "h"), so the
        // first stream's URL shows which endpoint filled the list.
        FakeBackend backend;
        backend.on("/v1/auto/streams",
                   FakeReply::envelope(true, "ok", OJ::array({OJ{{"name", "Auto"}, {"url", "a"}}})));
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", OJ::array({OJ{{"url", "m"}}})));
        backend.on("/v1/highlight/streams", FakeReply::envelope(true, "ok", OJ::array({OJ{{"url", "h"}}})));
        // Building the services already sends requests to the backend, which is why the log is
        // cleared on the next line before any page fetches.
        ServicesRun run(backend.baseUrl());
        backend.clearRequests(); // the session's start-up

        // The match carries its own streams as well as a type and streamers, so this page checks
        // that its own list wins over the streamers rule.
        DesktopMatchDetailPage own;
        own.setServices(run.services.get());
        own.setMatch(matchFrom({{"id", "x"},
                                {"type", "t"},
                                {"streamers", {"s"}},
                                {"streams", OJ::array({OJ{{"name", " Own "}, {"url", "o"}}})}}));
        own.start();
        // start() shows the own list synchronously, so the body is already "streams" before any
        // await.
        QCOMPARE(own.bodyState(), QStringLiteral("streams")); // before any wait
        await(own.fetchStreams());
        // The own stream's name " Own " reaches the tile trimmed.
        QCOMPARE(own.tiles()->value(0, "name").toString(), QStringLiteral("Own"));
        // No request at all: a non-empty own list is never fetched again.
        QCOMPARE(backend.requests().size(), 0);

        // One case: the match JSON, the path its fetch must hit, and the URL the first stream must
        // have afterwards.
        struct Case {
            OJ match;
            QString path;
            QString firstUrl;
        };
        // Rules traced by the rows: a type plus non-empty streamers goes to the automatic streams;
        // an empty streamers array, no streamers, or streamers without a type go to the main
        // streams; a highlight whose own list is empty goes to the highlight streams, so an empty
        // own list does not count as own streams.
        const QList<Case> cases{
            {{{"id", "m1"}, {"type", "football"}, {"streamers", {"alpha", "beta"}}}, "/v1/auto/streams", "a"},
            {{{"id", "m2"}, {"type", "football"}, {"streamers", OJ::array()}}, "/v1/match/streams", "m"},
            {{{"id", "m3"}, {"type", "football"}}, "/v1/match/streams", "m"},
            {{{"streamers", {"alpha"}}}, "/v1/match/streams", "m"},
            {{{"id", "h1"}, {"is_highlight", true}, {"streams", OJ::array()}}, "/v1/highlight/streams", "h"},
        };
        // A fresh page per case and a cleared log, so the single counted request belongs to this
        // case alone.
        for (const Case &c : cases) {
            backend.clearRequests();
            DesktopMatchDetailPage page;
            page.setServices(run.services.get());
            page.setMatch(matchFrom(c.match));
            await(page.fetchStreams());
            QCOMPARE(backend.requests().size(), 1);
            const SeenRequest &seen = backend.requests().first();
            QCOMPARE(seen.path, c.path);
            // The id is read from "match_id", else "id", else "?"; the case without an id expects
            // an empty string, so its request must still carry the key with an empty value.
            QCOMPARE(QString::fromStdString(
                         seen.json().value("match_id", seen.json().value("id", std::string("?")))),
                     QString::fromStdString(c.match.value("id", std::string())));
            // Only the automatic-streams request passes the streamers list and the type through
            // unchanged.
            if (c.path == "/v1/auto/streams") {
                QCOMPARE(seen.json()["streamers"], OJ({"alpha", "beta"}));
                QCOMPARE(seen.json()["type"], OJ("football"));
            }
            QCOMPARE(page.bodyState(), QStringLiteral("streams"));
            QCOMPARE(page.streams().first().url, std::optional<QString>(c.firstUrl));
        }
    }

    // One page is reused across fetches, so each check also shows what a later fetch keeps or
    // replaces from the one before.
    void errorAndEmptyStates() {
        FakeBackend backend;
        ServicesRun run(backend.baseUrl());
        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        page.setMatch(matchFrom({{"id", "m"}}));

        // A first successful fetch leaves one stream, which the failures below must not clear.
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", OJ::array({OJ{{"url", "u"}}})));
        await(page.fetchStreams());
        QCOMPARE(page.streams().size(), 1);

        // A failure keeps the list and shows the failure's text.
        backend.on("/v1/match/streams", FakeReply::envelope(false, "Match not found"));
        await(page.fetchStreams());
        QCOMPARE(page.bodyState(), QStringLiteral("error"));
        // The error text is "Exception: " followed by the reply's message; with an empty message
        // only "Exception" remains, and an HTTP 404 with an object body gives "Exception: Error ->
        // 404".
        QCOMPARE(page.errorText(), QStringLiteral("Exception: Match not found"));
        QCOMPARE(page.streams().size(), 1);
        backend.on("/v1/match/streams", FakeReply::envelope(false, ""));
        await(page.fetchStreams());
        QCOMPARE(page.errorText(), QStringLiteral("Exception"));
        backend.on("/v1/match/streams", FakeReply::json(OJ::object(), 404));
        await(page.fetchStreams());
        QCOMPARE(page.errorText(), QStringLiteral("Exception: Error -> 404"));

        // A list of the wrong shape is an error too, never a crash.
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", OJ::array({OJ{{"url", 5}}})));
        await(page.fetchStreams());
        QCOMPARE(page.bodyState(), QStringLiteral("error"));

        // An empty successful list turns the body to "empty" and clears the error text left by the
        // failed fetches.
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", OJ::array()));
        await(page.fetchStreams());
        QCOMPARE(page.bodyState(), QStringLiteral("empty"));
        QCOMPARE(page.errorText(), QString());
    }

    // Columns: the raw match map, the expected live and upcoming flags, the time label, the app
    // bar title, home and away joined by "|", and the centre text; every row is judged against
    // kNow.
    void header_data() {
        QTest::addColumn<QVariantMap>("match");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("upcoming");
        QTest::addColumn<QString>("timeLabel");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("teams");
        QTest::addColumn<QString>("centre");

        // With no fields: no time so neither live nor upcoming and an empty label, the default
        // title, the placeholder teams "Home" and "Away", and "VS".
        QTest::newRow("nothing at all") << QVariantMap{} << false << false << ""
                                        << "Match Detail"
                                        << "Home|Away"
                                        << "VS";
        // A time that does not parse is shown as given and makes the match neither live nor
        // upcoming; the league record's name becomes the title.
        QTest::newRow("unparsable time")
            << QVariantMap{{"time", "tonight"}, {"league", QVariantMap{{"name", "Cup"}}}} << false << false
            << "tonight"
            << "Cup"
            << "Home|Away"
            << "VS";
        // 19:07 is after kNow's noon, so upcoming; the label is day, short month, " · " and a
        // 12-hour time, 19:07 giving 7:07 PM; an empty league_name gives an empty title, not the
        // default; a blank score falls back to "VS".
        QTest::newRow("upcoming") << QVariantMap{{"time", "2030-03-05T19:07:00"},
                                                 {"league_name", ""},
                                                 {"home_team", "A"},
                                                 {"away_team", "B"},
                                                 {"score", "  "}}
                                  << false << true << QString::fromUtf8("5 Mar · 7:07 PM") << ""
                                  << "A|B"
                                  << "VS";
        // 00:05 is before noon, so kicked off and live; hour 0 is shown as 12 AM and the padded
        // score is trimmed into the centre.
        QTest::newRow("kicked off") << QVariantMap{{"time", "2030-03-05T00:05:00"}, {"score", " 2 - 1 "}}
                                    << true << false << QString::fromUtf8("5 Mar · 12:05 AM")
                                    << "Match Detail"
                                    << "Home|Away"
                                    << "2 - 1";
        // Hour 12 is shown as 12 PM, not 12 AM.
        QTest::newRow("noon is PM") << QVariantMap{{"time", "2030-03-06T12:30:00"}} << false << true
                                    << QString::fromUtf8("6 Mar · 12:30 PM") << "Match Detail"
                                    << "Home|Away"
                                    << "VS";
        // live_now makes the match live and not upcoming even though its time is still ahead of
        // kNow; without a score the centre stays "VS".
        QTest::newRow("live now before kick-off")
            << QVariantMap{{"time", "2030-03-06T12:30:00"}, {"live_now", true}} << true << false
            << QString::fromUtf8("6 Mar · 12:30 PM") << "Match Detail"
            << "Home|Away"
            << "VS";
        // A highlight with a past time is neither live nor upcoming.
        QTest::newRow("highlight") << QVariantMap{{"time", "2030-03-01T10:00:00"}, {"is_highlight", true}}
                                   << false << false << QString::fromUtf8("1 Mar · 10:00 AM")
                                   << "Match Detail"
                                   << "Home|Away"
                                   << "VS";
    }

    // Reads one row from header_data; showCountdown is expected to equal the upcoming flag in
    // every row.
    void header() {
        QFETCH(QVariantMap, match);
        QFETCH(bool, live);
        QFETCH(bool, upcoming);
        DesktopMatchDetailPage page;
        // The timings are a hold duration and a clock; here no hold and a clock that always
        // returns kNow.
        page.setTimings({std::chrono::milliseconds(0), [] { return kNow; }});
        page.setMatchValue(match);
        QCOMPARE(page.isLive(), live);
        QCOMPARE(page.isUpcoming(), upcoming);
        QCOMPARE(page.showCountdown(), upcoming);
        QTEST(page.timeLabel(), "timeLabel");
        QTEST(page.appBarTitle(), "title");
        QTEST(page.homeTeam() + "|" + page.awayTeam(), "teams");
        QTEST(page.centreText(), "centre");
    }

    // Logos with a scheme load as given; relative ones under assets_url, as on the cards, and
    // none at all without it.
    void logos() {
        // The config reply supplies assets_url, which the page uses for relative logos once the
        // services are set.
        FakeBackend backend;
        backend.on("/v1/config/get",
                   FakeReply::envelope(true, "ok", OJ{{"assets_url", "https://cdn.example/a"}}));
        ServicesRun run(backend.baseUrl());
        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        // Both logos are trimmed: the relative one is joined to assets_url with one "/", the one
        // with a scheme is used as it is.
        page.setMatchValue(
            QVariantMap{{"home_logo", " teams/lions.png "}, {"away_logo", " https://x.example/b.png"}});
        QCOMPARE(page.homeLogo(), QStringLiteral("https://cdn.example/a/teams/lions.png"));
        QCOMPARE(page.awayLogo(), QStringLiteral("https://x.example/b.png"));
        // A page without services has no assets_url, so a relative logo gives no URL, and a blank
        // logo gives none either.
        DesktopMatchDetailPage bare;
        bare.setMatchValue(QVariantMap{{"home_logo", "teams/lions.png"}, {"away_logo", "  "}});
        QCOMPARE(bare.homeLogo(), QString());
        QCOMPARE(bare.awayLogo(), QString());
    }

    // The bell of the page: offered before kick-off, on once set (shared with the grid's
    // bells through the app's reminders), absent for a match without a time.
    void reminderBell() {
        // No clock is injected here, so the kick-off is set two hours ahead of the real time to
        // make the match upcoming.
        FakeBackend backend;
        ServicesRun run(backend.baseUrl());
        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        // Each notice carries its text and its NoticeKind.
        QSignalSpy notices(&page, &DesktopMatchDetailPage::notice);
        page.setMatchValue(QVariantMap{{"id", "r1"},
                                       {"home_team", "A"},
                                       {"away_team", "B"},
                                       {"time", isoLocal(QDateTime::currentDateTime().addSecs(7200))}});
        // The bell reads "off" before it is set, "on" after, and an empty string when the match
        // has no time.
        QCOMPARE(page.reminder(), QStringLiteral("off"));
        page.toggleReminder();
        QCOMPARE(page.reminder(), QStringLiteral("on"));
        // The reminder is stored under "id:" plus the match id, in the services' reminders shared
        // with the rest of the app.
        QVERIFY(run.services->reminders().has(QStringLiteral("id:r1")));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.last().at(1).value<NoticeKind::Kind>(), NoticeKind::Neutral); // a confirmation
        // Toggling again removes it, which is why the reminders list is empty at the end.
        page.toggleReminder();
        QCOMPARE(page.reminder(), QStringLiteral("off"));
        // The second match has no time, so toggling is refused with an Error notice and nothing is
        // stored.
        page.setMatchValue(QVariantMap{{"id", "r2"}, {"home_team", "A"}});
        QCOMPARE(page.reminder(), QString());
        page.toggleReminder();
        QCOMPARE(notices.last().at(0).toString(), QStringLiteral("This match has no kick-off time"));
        QCOMPARE(notices.last().at(1).value<NoticeKind::Kind>(), NoticeKind::Error); // a refusal
        QVERIFY(run.services->reminders().list().isEmpty());
    }

    void zonedKickoffIsAnInstant() {
        DesktopMatchDetailPage page;
        // A time ending in "Z" is read as a UTC instant; the same text without the suffix is read
        // as local wall-clock time.
        page.setMatchValue(QVariantMap{{"time", "2030-03-05T12:00:00Z"}});
        QCOMPARE(page.matchDateTime()->toUTC(), QDateTime(QDate(2030, 3, 5), QTime(12, 0), Qt::UTC));
        page.setMatchValue(QVariantMap{{"time", "2030-03-05T12:00:00"}});
        QCOMPARE(page.matchDateTime()->toLocalTime(), QDateTime(QDate(2030, 3, 5), QTime(12, 0)));
    }

    // Under a second to kick-off starts no timer; a near kick-off turns the page to LIVE and
    // fetches again.
    void kickoffRefresh() {
        // An empty successful list, so every fetch in this test ends without error.
        FakeBackend backend;
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", OJ::array()));
        ServicesRun run(backend.baseUrl());

        DesktopMatchDetailPage soon;
        soon.setServices(run.services.get());
        // 900 ms ahead is under a second, so start() arms no kick-off timer.
        soon.setMatchValue(
            QVariantMap{{"id", "m"}, {"time", isoLocal(QDateTime::currentDateTime().addMSecs(900))}});
        soon.start();
        QVERIFY(!soon.kickoffTimerActive());
        DesktopMatchDetailPage past;
        // 30 s in the past: scheduling arms nothing.
        past.setMatchValue(QVariantMap{{"time", isoLocal(QDateTime::currentDateTime().addSecs(-30))}});
        past.scheduleKickoffRefresh();
        QVERIFY(!past.kickoffTimerActive());
        DesktopMatchDetailPage far;
        // 40 days is 3,456,000,000 ms, more than the largest int interval a QTimer takes
        // (2,147,483,647 ms, about 24.8 days), yet a timer is still armed.
        far.setMatchValue(QVariantMap{{"time", isoLocal(QDateTime::currentDateTime().addDays(40))}});
        far.scheduleKickoffRefresh(); // longer than a QTimer can count in one go
        QVERIFY(far.kickoffTimerActive());

        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        // 1.5 s ahead: enough for start() to arm the timer and fetch once while the match is still
        // upcoming.
        page.setMatchValue(
            QVariantMap{{"id", "k"}, {"time", isoLocal(QDateTime::currentDateTime().addMSecs(1500))}});
        page.start();
        QVERIFY(page.kickoffTimerActive());
        QVERIFY(page.isUpcoming());
        // Counts only stream requests for match "k", since the page "soon" above sends its own
        // fetch for "m" to the same backend.
        const auto fetchesOfK = [&backend] {
            int count = 0;
            for (const SeenRequest &seen : backend.requestsTo("/v1/match/streams")) {
                count += seen.json().value("match_id", std::string()) == "k";
            }
            return count;
        };
        // The first fetch is start()'s own, made while the match is still upcoming.
        QTRY_COMPARE(fetchesOfK(), 1);
        QVERIFY(!page.isLive());
        // The second fetch follows the timer firing near kick-off; after it the page is live, the
        // countdown is hidden and the timer is no longer active.
        QTRY_COMPARE(fetchesOfK(), 2);
        QVERIFY(page.isLive());
        QVERIFY(!page.showCountdown());
        QVERIFY(!page.kickoffTimerActive());
    }

    // Hours are not capped and are padded to two digits: 50 h 3 min 9 s is 180,189 s, giving "50",
    // "03", "09"; 100 h gives "100"; 42 s gives 00:00:42; zero gives all "00".
    void countdownCells_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("cells");
        QTest::newRow("50 h 3 min 9 s") << qint64(50 * 3600 + 3 * 60 + 9) << "50:03:09";
        QTest::newRow("100 hours") << qint64(100 * 3600) << "100:00:00";
        QTest::newRow("under a minute") << qint64(42) << "00:00:42";
        QTest::newRow("zero") << qint64(0) << "00:00:00";
    }

    void countdownCells() {
        QFETCH(qint64, seconds);
        // cells() turns a remaining duration into the three text cells the countdown shows.
        const MatchCountdown::Cells cells = MatchCountdown::cells(std::chrono::seconds(seconds));
        QTEST(cells.hours + ":" + cells.minutes + ":" + cells.seconds, "cells");
    }

    void countdownStopsAtKickoff() {
        // The clock lambda captures this variable by reference, so assigning to it moves the
        // countdown's time.
        QDateTime clock = kNow;
        MatchCountdown countdown;
        countdown.setClock([&clock] { return clock; });
        // Two days and 5 s is 172,805 s, which is 48 whole hours, so the hours cell reads "48".
        countdown.setKickoff(kNow.addSecs(2 * 86400 + 5));
        QVERIFY(countdown.ticking());
        QCOMPARE(countdown.hours(), QStringLiteral("48"));
        // One second past kick-off: tick() stops the countdown and the seconds cell shows "00",
        // not a negative value.
        clock = kNow.addSecs(2 * 86400 + 6);
        countdown.tick();
        QVERIFY(!countdown.ticking());
        QCOMPARE(countdown.seconds(), QStringLiteral("00"));
        // Past already at the start: no ticker at all.
        MatchCountdown late;
        // A kick-off already 1 s behind the clock starts no ticking at all.
        late.setClock([] { return kNow; });
        late.setKickoff(kNow.addSecs(-1));
        QVERIFY(!late.ticking());
    }

    void tileNames() {
        // A default LinkModel has no name, so the tile name falls back to "Server" with the number
        // passed in.
        LinkModel link;
        QCOMPARE(DesktopMatchDetailPage::tileName(link, 3), QStringLiteral("Server 3"));
        // A whitespace-only name also falls back; a padded name is trimmed.
        link.name = QStringLiteral("   ");
        QCOMPARE(DesktopMatchDetailPage::tileName(link, 1), QStringLiteral("Server 1"));
        link.name = QStringLiteral(" HD ");
        QCOMPARE(DesktopMatchDetailPage::tileName(link, 1), QStringLiteral("HD"));
        // "YouTube" maps to the "youtube" icon, so the type is matched without regard to case.
        link.type = QStringLiteral("YouTube");
        QCOMPARE(DesktopMatchDetailPage::tileIcon(link), QStringLiteral("youtube"));
        // With a leading space the type is not recognised and the generic "play" icon is used.
        link.type = QStringLiteral(" embed"); // not trimmed
        QCOMPARE(DesktopMatchDetailPage::tileIcon(link), QStringLiteral("play"));
    }

    // With VLC chosen and missing: its notice, then the Rivex Player; the tile stays opening
    // through the hold and ignores taps; another tile opens meanwhile; a blank URL is silent.
    void openingTiles() {
        // Backend comes from the reference backend fixture and serves real media, here the live
        // playlist built on the next lines.
        Backend backend;
        // The stream is checked before it is handed to VLC: wait until the sample plays.
        QVERIFY(backend.process->waitForMedia());
        const QString live = backend.baseUrl() + "/media/live/index.m3u8";
        QTemporaryDir tools;
        // VLC is nowhere, whatever this machine has installed.
        const ScopedEnvironment noVlc("TARVO_VLC_LOCATIONS", tools.filePath("vlc").toUtf8());

        StandInPlayers players(tools.path());
        auto preferences = std::make_shared<MemoryPreferences>();
        auto &launchers = players.launchers;
        ServicesRun run(preferences, players.platformFor(backend.baseUrl(), preferences));
        // The outside player is chosen in the preferences, but the lookup path above points
        // nowhere, so every opening falls back to the app's own player window.
        ExternalPlayerPrefs::save(*preferences, ExternalPlayer::vlc);
        // Up to four player windows, so the two openings below both fit.
        RivexPlayerWindowPrefs::saveMaxWindows(*preferences, 4);

        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        // A 400 ms hold with the real clock: how long a tile keeps its opening mark after the
        // player starts.
        page.setTimings({std::chrono::milliseconds(400), [] { return QDateTime::currentDateTime(); }});
        // Three own streams: a named normal stream, an unnamed m3u8 whose query keeps its URL
        // distinct from the first, and one with a blank URL; with no away team the title becomes
        // "Lions vs Away".
        page.setMatchValue(QVariantMap{
            {"home_team", "Lions"},
            {"is_highlight", true},
            {"streams", QVariantList{QVariantMap{{"name", "HD"}, {"url", live}, {"type", "normal"}},
                                     QVariantMap{{"url", live + "?second"}, {"type", "m3u8"}},
                                     QVariantMap{{"name", "Blank"}, {"url", "  "}}}}});
        // start() turns the own streams into tiles without any request.
        page.start();
        // The spy starts after start(), so only the notices from the openings are counted.
        QSignalSpy notices(&page, &DesktopMatchDetailPage::notice);

        page.openTile(0);
        // The opening mark is set at once, both on the page and in the tile model's "opening"
        // role.
        QVERIFY(page.isOpening(0));
        QVERIFY(page.tiles()->value(0, "opening").toBool());
        page.openTile(0); // ignored while opening
        page.openTile(1); // another tile opens meanwhile
        QVERIFY(page.isOpening(1));
        // Exactly two launchers: the second tap on tile 0 started nothing.
        QTRY_COMPARE(launchers.size(), std::size_t(2));
        QTRY_VERIFY(!page.isOpening(0) && !page.isOpening(1)); // after the hold
        // One player window per opened tile.
        QCOMPARE(run.services->playerManager().windowKeys().size(), 2);
        // One Error notice per tile, each with the outside player's "VLC: " prefix, before the
        // fallback window opens.
        QCOMPARE(notices.size(), 2);
        for (const QList<QVariant> &notice : notices) {
            QVERIFY2(notice.at(0).toString().startsWith(QStringLiteral("VLC: ")),
                     qPrintable(notice.at(0).toString()));
            QCOMPARE(notice.at(1).value<NoticeKind::Kind>(), NoticeKind::Error);
        }
        const QByteArray logText = players.logText();
        // The title is the teams', and a highlight plays from the start.
        QVERIFY2(logText.contains("launch-request title=Lions vs Away manifestUrl=" + live.toUtf8() +
                                  " liveMode=auto"),
                 logText.constData());

        // The blank-URL stream is opened directly: no notice, no mark and no third launcher.
        notices.clear();
        await(page.openLink(page.streams().at(2)));
        QCOMPARE(notices.size(), 0);
        QVERIFY(!page.isOpening(2));
        QCOMPARE(launchers.size(), std::size_t(2));
    }

    // A tile is known by its link: while a link is opening, a refreshed list that moves it
    // keeps its mark on the row that now holds it, a tap there starts nothing, and only that
    // row's "opening" changes in the view's model (no reset, no other row touched).
    void openingSurvivesReload() {
        // Two streams A and B first; the refresh below adds C in front of them.
        FakeBackend backend;
        const QString a = QStringLiteral("http://127.0.0.1:9/a.m3u8");
        const QString b = QStringLiteral("http://127.0.0.1:9/b.m3u8");
        const QString c = QStringLiteral("http://127.0.0.1:9/c.m3u8");
        backend.on("/v1/match/streams",
                   FakeReply::envelope(true, "ok",
                                       OJ::array({OJ{{"name", "A"}, {"url", a.toStdString()}},
                                                  OJ{{"name", "B"}, {"url", b.toStdString()}}})));
        QTemporaryDir tools;
        StandInPlayers players(tools.path());
        auto preferences = std::make_shared<MemoryPreferences>();
        ServicesRun run(preferences, players.platformFor(backend.baseUrl(), preferences));
        // The built-in player is chosen, so openings here go straight to a player window with no
        // outside-player notice.
        ExternalPlayerPrefs::save(*preferences, ExternalPlayer::builtIn);
        RivexPlayerWindowPrefs::saveMaxWindows(*preferences, 4);

        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        // Long enough a hold for the refresh below to land inside it.
        page.setTimings({std::chrono::milliseconds(3000), [] { return QDateTime::currentDateTime(); }});
        // The league record's padded name and the league logo reach the player session below.
        page.setMatchValue(QVariantMap{{"id", "m"},
                                       {"home_team", "Lions"},
                                       {"league", QVariantMap{{"name", " Coastal League "}}},
                                       {"league_logo", "https://img.example/coastal.png"}});
        await(page.fetchStreams());
        QCOMPARE(page.tiles()->count(), 2);

        LinkTileModel &tiles = *page.tiles();
        // The role id of "opening", so the roles in dataChanged can be compared with it.
        const int openingRole = tiles.roleNames().key("opening");
        QSignalSpy resets(&tiles, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&tiles, &QAbstractItemModel::dataChanged);
        // Opening row 0 emits a single dataChanged whose range runs from row 0 to row 0 and whose
        // roles list holds only the opening role.
        page.openTile(0);
        QVERIFY(page.isOpening(0));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 0);
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{openingRole});
        QTRY_COMPARE(players.launchers.size(), std::size_t(1)); // A plays, and is held
        // The window's session carries the match's league and logo for the desktop's controls.
        const RivexPlayerLauncher &window = *players.launchers.front();
        // The launcher's local server returns the session for its token; the body is matched as
        // one substring, so the key order title, league, logoUrl and the trimmed league name are
        // part of the check.
        const Fetched session = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/session/%2")
                                               .arg(window.server().port())
                                               .arg(window.sessionToken())));
        QCOMPARE(session.status, 200);
        QVERIFY2(session.body.contains("\"title\":\"Lions vs Away\",\"league\":\"Coastal League\","
                                       "\"logoUrl\":\"https://img.example/coastal.png\""),
                 session.body.constData());

        // The refreshed list puts a new link first: A is now the second row.
        backend.on("/v1/match/streams",
                   FakeReply::envelope(true, "ok",
                                       OJ::array({OJ{{"name", "C"}, {"url", c.toStdString()}},
                                                  OJ{{"name", "A"}, {"url", a.toStdString()}},
                                                  OJ{{"name", "B"}, {"url", b.toStdString()}}})));
        // Made only now, so it counts just the inserts from the refresh.
        QSignalSpy inserted(&tiles, &QAbstractItemModel::rowsInserted);
        await(page.fetchStreams());
        // The refresh adds C as one insert at row 0 without a model reset; A's opening mark moves
        // with A to row 1, and row 2's number becomes 3, so numbers follow the rows.
        QCOMPARE(tiles.count(), 3);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QVERIFY(!page.isOpening(0));
        QVERIFY(page.isOpening(1));
        QVERIFY(tiles.value(1, "opening").toBool());
        QCOMPARE(tiles.value(1, "name").toString(), QStringLiteral("A"));
        QCOMPARE(tiles.value(2, "number").toInt(), 3);

        // A is still inside its 3 s hold, so the tap on its new row starts nothing.
        page.openTile(1); // A again: ignored
        page.openTile(2); // B: opens
        QVERIFY(page.isOpening(2));
        QTRY_COMPARE(players.launchers.size(), std::size_t(2));
        // The longer timeout covers the two 3 s holds that started at different times.
        QTRY_VERIFY_WITH_TIMEOUT(!page.isOpening(1) && !page.isOpening(2), 20000); // both holds are over
        QCOMPARE(players.launchers.size(), std::size_t(2));
        // A was launched exactly once across both taps and the reload.
        QCOMPARE(players.logText().count("launch-request title=Lions vs Away manifestUrl=" + a.toUtf8()), 1);
        QCOMPARE(resets.size(), 0);
    }

    // The title a player gets: the teams while at least one is named, else the league as the
    // app bar shows it.
    void playTitles_data() {
        // Columns: the match map and the title a player is given for it.
        QTest::addColumn<QVariantMap>("match");
        QTest::addColumn<QString>("title");
        QTest::newRow("both teams") << QVariantMap{{"home_team", "Lions"},
                                                   {"away_team", "Tigers"},
                                                   {"league_name", "Cup"}}
                                    << "Lions vs Tigers";
        // A missing team takes its placeholder, so only an away team gives "Home vs Tigers".
        QTest::newRow("one team") << QVariantMap{{"away_team", "Tigers"}, {"league_name", "Cup"}}
                                  << "Home vs Tigers";
        QTest::newRow("no teams, league name") << QVariantMap{{"league_name", "Cup"}} << "Cup";
        QTest::newRow("no teams, league record")
            << QVariantMap{{"league", QVariantMap{{"name", "Premier"}}}} << "Premier";
        // Whitespace-only and empty team names count as unnamed, so the league name is used.
        QTest::newRow("blank teams") << QVariantMap{{"home_team", " "},
                                                    {"away_team", ""},
                                                    {"league_name", "Cup"}}
                                     << "Cup";
        // With neither teams nor a league the default title remains.
        QTest::newRow("nothing") << QVariantMap{} << "Match Detail";
    }

    // No services are needed: the title comes from the match map alone.
    void playTitles() {
        QFETCH(QVariantMap, match);
        DesktopMatchDetailPage page;
        page.setMatchValue(match);
        QTEST(page.playTitle(), "title");
    }

    // An embedded source of a match without teams opens titled with the league.
    void embedTitle() {
        // With no teams the embed's title must come from league_name.
        FakeBackend backend;
        ServicesRun run(backend.baseUrl());
        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        page.setMatchValue(QVariantMap{
            {"league_name", "Cup"},
            {"streams", QVariantList{QVariantMap{{"url", "https://player.example/e"}, {"type", "embed"}}}}});
        page.start();
        // An embed type emits embedRequested instead of starting a player; its second argument is
        // the title.
        QSignalSpy embeds(&page, &DesktopMatchDetailPage::embedRequested);
        page.openTile(0);
        QTRY_COMPARE(embeds.size(), 1);
        QCOMPARE(embeds.first().at(1).toString(), QStringLiteral("Cup"));
        // The tile keeps its opening mark while the embedded page is open, and loses it only after
        // embedPageClosed().
        QVERIFY(page.isOpening(0));
        page.embedPageClosed();
        QTRY_VERIFY(!page.isOpening(0));
    }

    // The page is closed while its work runs: a stream list on its way, a page link being
    // resolved behind the loading dialog, an embedded page open. Each flow ends (its task
    // completes) without touching the closed page, and nothing is started for it afterwards.
    void closedWhileWorking() {
        FakeBackend backend;
        // Each slow reply is delayed 400 ms, so the flow is still in flight when the page is
        // destroyed.
        FakeReply slowList = FakeReply::envelope(
            true, "ok", OJ::array({OJ{{"name", "A"}, {"url", "http://127.0.0.1:9/a.m3u8"}}}));
        slowList.delayMs = 400;
        backend.on("/v1/match/streams", slowList);
        FakeReply slowPage = FakeReply::text("<html>nothing here</html>", 200);
        slowPage.delayMs = 400;
        backend.on("/stream/stream-1.php", slowPage);
        QTemporaryDir tools;
        StandInPlayers players(tools.path());
        auto preferences = std::make_shared<MemoryPreferences>();
        ServicesRun run(preferences, players.platformFor(backend.baseUrl(), preferences));
        ExternalPlayerPrefs::save(*preferences, ExternalPlayer::builtIn);

        // Held in a unique_ptr so reset() can destroy the page while its task runs.
        auto page = std::make_unique<DesktopMatchDetailPage>();
        page->setServices(run.services.get());
        page->setMatchValue(QVariantMap{{"id", "m"}, {"home_team", "Lions"}});
        // The task is kept and awaited after the page is gone; it must still complete, having sent
        // its one request.
        QCoro::Task<> fetching = page->fetchStreams();
        QVERIFY(page->loading());
        page.reset();
        await(std::move(fetching));
        QCOMPARE(backend.requestsTo(QStringLiteral("/v1/match/streams")).size(), 1);

        page = std::make_unique<DesktopMatchDetailPage>();
        page->setServices(run.services.get());
        // A "daddy" link is resolved by fetching its page with the referer; while that runs the
        // loading dialog is open.
        LinkModel daddy;
        daddy.type = QStringLiteral("daddy");
        daddy.url = backend.baseUrl() + "/stream/stream-1.php";
        daddy.referer = backend.baseUrl() + "/";
        QCoro::Task<> resolving = page->openLink(daddy);
        QVERIFY(page->loadingDialog()->isOpen());
        // Waits until the page request has reached the backend, so the resolution is really under
        // way when the page is destroyed.
        QTRY_COMPARE(backend.requestsTo(QStringLiteral("/stream/stream-1.php")).size(), 1);
        page.reset();
        await(std::move(resolving));

        page = std::make_unique<DesktopMatchDetailPage>();
        page->setServices(run.services.get());
        QSignalSpy embeds(page.get(), &DesktopMatchDetailPage::embedRequested);
        LinkModel embedded;
        embedded.type = QStringLiteral("embed");
        embedded.url = QStringLiteral("https://player.example/e");
        // The embed flow reaches embedRequested; destroying the page then lets the task finish
        // without opening anything.
        QCoro::Task<> showing = page->openLink(embedded);
        QTRY_COMPARE(embeds.size(), 1);
        page.reset();
        await(std::move(showing));
        // None of the three flows started a launcher or left a player window.
        QCOMPARE(players.launchers.size(), std::size_t(0));
        QCOMPARE(run.services->playerManager().windowKeys().size(), 0);
    }

    // A page link that cannot be resolved: the notice, and the tile is free again.
    void unresolvableLink() {
        FakeBackend backend;
        // The page answers without delay, and with no frame in it the link cannot be resolved.
        backend.on("/stream/stream-1.php", FakeReply::text("<html>nothing here</html>", 200));
        ServicesRun run(backend.baseUrl());
        DesktopMatchDetailPage page;
        page.setServices(run.services.get());
        QSignalSpy notices(&page, &DesktopMatchDetailPage::notice);
        // Counts the loading dialog's open state changes.
        QSignalSpy dialog(page.loadingDialog(), &PlayerLoadingDialog::openChanged);
        LinkModel link;
        link.type = QStringLiteral("daddy");
        link.url = backend.baseUrl() + "/stream/stream-1.php";
        link.referer = backend.baseUrl() + "/";
        await(page.openLink(link));
        QCOMPARE(backend.requestsTo(QStringLiteral("/stream/stream-1.php")).size(),
                 1);                // fetched, no frame in it
        QCOMPARE(dialog.size(), 2); // opened, then closed
        // A single failure notice with the page's fixed message, and no mark left at row 0.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("Stream ဖွင့်မရပါ။ ထပ်မံကြိုးစားပါ။"));
        QVERIFY(!page.isOpening(0));
    }
};

// Runs the tests with a non-GUI application object; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(MatchDetailTest)
#include "test_match_detail.moc"
