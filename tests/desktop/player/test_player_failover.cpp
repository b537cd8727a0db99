// A Rivex Player window's report channel and its failover, against a real player server and a
// real origin: only the window's own session may report, and a failed stream moves the
// session to the next source that answers, with the way back.
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "loopback_fetch.h"
#include "media_fixtures.h"
#include "player_harness.h"
#include "test_origin.h"

#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";

LinkModel streamLink(const QString &url, std::optional<QString> name = std::nullopt) {
    LinkModel link;
    link.url = url;
    link.name = std::move(name);
    return link;
}

json::Json bodyJson(const Fetched &answer) {
    return json::parse(answer.body).value_or(json::Json());
}

// A working HLS stream and a dead one on the origin.
void serveStreams(TestOrigin &origin) {
    origin.on(QStringLiteral("/good/index.m3u8"),
              reply(mediaPlaylist({"seg0.ts", "seg1.ts"}), kPlaylistType));
    origin.on(QStringLiteral("/good/seg0.ts"), reply(tsPackets(20), "video/mp2t"));
    origin.on(QStringLiteral("/good/seg1.ts"), reply(tsPackets(20, 1), "video/mp2t"));
    origin.on(QStringLiteral("/dead/index.m3u8"), reply("gone", "text/plain", 404));
    origin.on(QStringLiteral("/page/index.m3u8"), reply("<html><body>Hello</body></html>", "text/html"));
}

} // namespace

class PlayerFailoverTest : public QObject {
    Q_OBJECT

private slots:
    // The report route answers only requests with a live session's token, from the page's own
    // origin; what it receives goes to the window's handler.
    void reportRouteAccess_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        QTest::newRow("the session's own token")
            << QStringLiteral("/session/{token}/report?state=playing") << QByteArray() << 200;
        QTest::newRow("no token") << QStringLiteral("/session//report?state=playing") << QByteArray() << 404;
        QTest::newRow("a wrong token")
            << QStringLiteral("/session/AAAAAAAAAAAAAAAAAAAAAAAA/report?state=playing") << QByteArray()
            << 404;
        QTest::newRow("the token with one character changed")
            << QStringLiteral("/session/{token}x/report?state=playing") << QByteArray() << 404;
        QTest::newRow("another page's origin") << QStringLiteral("/session/{token}/report?state=playing")
                                               << QByteArray("http://evil.example") << 403;
        QTest::newRow("an over-long report")
            << QStringLiteral("/session/{token}/report?state=") + QString(3000, u'a') << QByteArray() << 414;
        QTest::newRow("a path below the report")
            << QStringLiteral("/session/{token}/report/x") << QByteArray() << 404;
    }
    void reportRouteAccess() {
        QFETCH(QString, path);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        PlayerHarness harness;
        int handled = 0;
        QString handledToken;
        harness.server.setReportHandler([&](const QString &token, const QUrlQuery &query) {
            ++handled;
            handledToken = token;
            json::OrderedJson answer = json::OrderedJson::object();
            answer["state"] = query.queryItemValue(QStringLiteral("state")).toStdString();
            return answer;
        });
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!origin.isEmpty())
            headers.append({"Origin", origin});
        const Fetched answer =
            fetch(harness.at(QString(path).replace(QStringLiteral("{token}"), harness.token)), headers);
        QCOMPARE(answer.status, status);
        QCOMPARE(handled, status == 200 ? 1 : 0);
        if (status == 200) {
            QCOMPARE(handledToken, harness.token);
            QCOMPARE(jsonText(bodyJson(answer), "state"), QStringLiteral("playing"));
        }
    }

    // A dropped session's page can report no more.
    void reportRouteEndsWithTheSession() {
        PlayerHarness harness;
        const QUrl report = harness.at(QStringLiteral("/session/%1/report?state=playing").arg(harness.token));
        QCOMPARE(fetch(report).status, 200);
        harness.server.dropSession(harness.token);
        QCOMPARE(fetch(report).status, 404);
    }

    // The window's stream fails: the next source is checked (a page and a dead stream are
    // skipped), the session moves to the one that answers, the page's next report learns of it
    // with the notice, and "back" returns to the first one.
    void failedStreamMovesToTheNextWorkingSource() {
        TestOrigin origin;
        serveStreams(origin);
        PlayerHarness harness;
        const QList<LinkModel> links{
            streamLink(origin.url(QStringLiteral("/good/index.m3u8"))),
            streamLink(origin.url(QStringLiteral("/dead/index.m3u8"))),
            streamLink(origin.url(QStringLiteral("/page/index.m3u8"))),
            streamLink(origin.url(QStringLiteral("/good/index.m3u8")), QStringLiteral("Backup HD"))};
        QList<int> worked;
        FailoverSources sources;
        sources.links = links;
        sources.index = 0;
        sources.worked = [&](int index) { worked.append(index); };
        // As for a channel: a named source names the window.
        sources.titleFor = [](const LinkModel &link) {
            return playWindowTitle(link, true, QStringLiteral("Derby"));
        };
        sources.meta =
            PlayMeta{QStringLiteral("Coastal League"), QStringLiteral("https://img.example/coastal.png")};
        RivexPlayerFailover failover(harness.server, harness.token, sources, RivexPlayerLiveMode::live,
                                     QStringLiteral("Derby"));
        const auto report = [&](const QString &query) {
            return bodyJson(
                fetch(harness.at(QStringLiteral("/session/%1/report?%2").arg(harness.token, query))));
        };

        json::Json answer = report(QStringLiteral("state=playing&since=0"));
        QCOMPARE(answer["generation"].get<int>(), 0);
        QCOMPARE(worked, QList<int>{0});

        answer = report(QStringLiteral("state=error&since=0"));
        QCOMPARE(answer["choosing"].get<bool>(), true);
        QTRY_COMPARE_WITH_TIMEOUT(failover.generation(), 1, 30000);
        QCOMPARE(failover.state().current(), 3);

        answer = report(QStringLiteral("state=loading&since=0"));
        QCOMPARE(answer["generation"].get<int>(), 1);
        QCOMPARE(jsonText(answer, "notice"), QStringLiteral("Source 1 stopped — now playing Backup HD"));
        QCOMPARE(jsonText(answer, "back"), QStringLiteral("Source 1"));
        const json::Json session = bodyJson(fetch(harness.at(QStringLiteral("/session/") + harness.token)));
        QCOMPARE(jsonText(session, "manifestUrl"), origin.url(QStringLiteral("/good/index.m3u8")));
        QCOMPARE(jsonText(session, "title"), QStringLiteral("Backup HD"));
        // Another source of the same match: the window keeps showing its league and logo.
        QCOMPARE(jsonText(session, "league"), QStringLiteral("Coastal League"));
        QCOMPARE(jsonText(session, "logoUrl"), QStringLiteral("https://img.example/coastal.png"));
        QCOMPARE(session["failoverGeneration"].get<int>(), 1);
        // The dead stream and the page were asked; the first source, which had just failed, not.
        QVERIFY(origin.count(QStringLiteral("/dead/index.m3u8")) >= 1);
        QVERIFY(origin.count(QStringLiteral("/page/index.m3u8")) >= 1);

        report(QStringLiteral("state=playing&since=0"));
        QCOMPARE(worked, (QList<int>{0, 3}));

        answer = report(QStringLiteral("action=back"));
        QCOMPARE(answer["generation"].get<int>(), 2);
        QCOMPARE(failover.state().current(), 0);
        QCOMPARE(jsonText(answer, "back"), QStringLiteral("Backup HD"));
        QCOMPARE(jsonText(bodyJson(fetch(harness.at(QStringLiteral("/session/") + harness.token))), "title"),
                 QStringLiteral("Derby")); // the first source has no name of its own
    }

    // Nothing answers: the page hears "No working source left"; its Retry checks again, and a
    // source that came back plays.
    void noSourceLeftThenRetry() {
        TestOrigin origin;
        serveStreams(origin);
        bool revived = false;
        origin.on(QStringLiteral("/late/index.m3u8"), [&](const OriginRequest &, int) {
            return revived ? reply(mediaPlaylist({"../good/seg0.ts", "../good/seg1.ts"}), kPlaylistType)
                           : reply("down", "text/plain", 503);
        });
        PlayerHarness harness;
        FailoverSources sources;
        sources.links = {streamLink(origin.url(QStringLiteral("/good/index.m3u8"))),
                         streamLink(origin.url(QStringLiteral("/dead/index.m3u8"))),
                         streamLink(origin.url(QStringLiteral("/late/index.m3u8")))};
        sources.index = 0;
        RivexPlayerFailover failover(harness.server, harness.token, sources, RivexPlayerLiveMode::live,
                                     QStringLiteral("Derby"));
        const auto report = [&](const QString &query) {
            return bodyJson(
                fetch(harness.at(QStringLiteral("/session/%1/report?%2").arg(harness.token, query))));
        };
        report(QStringLiteral("state=error"));
        QTRY_VERIFY_WITH_TIMEOUT(failover.state().exhausted(), 30000);
        json::Json answer = report(QStringLiteral("state=error"));
        QCOMPARE(answer["exhausted"].get<bool>(), true);
        QCOMPARE(jsonText(answer, "message"), QStringLiteral("No working source left"));
        QCOMPARE(failover.generation(), 0);

        revived = true;
        answer = report(QStringLiteral("action=retry"));
        QCOMPARE(answer["exhausted"].get<bool>(), false);
        QTRY_COMPARE_WITH_TIMEOUT(failover.generation(), 1, 30000);
        // Retry starts with the source the window played last, which answers again.
        QCOMPARE(failover.state().current(), 0);
    }

    // Hostile or odd reports change nothing and break nothing.
    void oddReportsAreIgnored() {
        PlayerHarness harness;
        FailoverSources sources;
        sources.links = {streamLink(QStringLiteral("http://127.0.0.1:1/a.m3u8")),
                         streamLink(QStringLiteral("http://127.0.0.1:1/b.m3u8"))};
        sources.index = 0;
        RivexPlayerFailover failover(harness.server, harness.token, sources, RivexPlayerLiveMode::live,
                                     QStringLiteral("Derby"));
        for (const QString &query :
             {QStringLiteral("state=dancing"), QStringLiteral("state=buffering&since=-5"),
              QStringLiteral("state=buffering&since=abc"), QStringLiteral("action=back"),
              QStringLiteral("action=launch&state=paused"), QStringLiteral("state=loading&since=1e3")}) {
            const Fetched answer =
                fetch(harness.at(QStringLiteral("/session/%1/report?%2").arg(harness.token, query)));
            QCOMPARE(answer.status, 200);
            QVERIFY2(!failover.state().choosing(), qPrintable(query));
        }
        QCOMPARE(failover.generation(), 0);
    }
};

QTEST_GUILESS_MAIN(PlayerFailoverTest)
#include "test_player_failover.moc"
