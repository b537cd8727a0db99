// An outside player that ends at once: the next working source of the same list is offered on
// a notice's button, and only the press plays it, in the same player, through the play flow.
#include "await.h"
#include "test_platform.h"

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/outside_player_retry.h"
#include "desktop/features/player/play_flow.h"
#include "media_fixtures.h"
#include "test_origin.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";

// A stand-in outside player that fails at once: appends its command line to `launches`
// (one line per start) and exits with status 1.
QString writeFailingPlayer(const QTemporaryDir &dir) {
    const QString path = dir.filePath(QStringLiteral("mpv"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        qFatal("cannot write the stand-in player");
    script.write("#!/bin/sh\necho \"$*\" >> '" + dir.filePath(QStringLiteral("launches")).toUtf8() +
                 "'\nexit 1\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList launches(const QTemporaryDir &dir) {
    QFile file(dir.filePath(QStringLiteral("launches")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

LinkModel streamLink(const QString &url) {
    LinkModel link;
    link.url = url;
    return link;
}

// Each source of a list: "ok" plays, "dead" answers 404, "page" is a page link.
struct Sources {
    TestOrigin origin;
    QList<LinkModel> links;

    explicit Sources(const QStringList &kinds) {
        for (int i = 0; i < kinds.size(); ++i) {
            const QString base = QStringLiteral("/s%1/").arg(i);
            if (kinds.at(i) == u"ok") {
                origin.on(base + "index.m3u8", reply(mediaPlaylist({"a.ts"}), kPlaylistType));
                origin.on(base + "a.ts", reply(fixture("clip.ts"), "video/mp2t"));
            } else {
                origin.on(base + "index.m3u8", reply("gone", "text/plain", 404));
            }
            LinkModel link = streamLink(origin.url(base + "index.m3u8"));
            if (kinds.at(i) == u"page")
                link.type = QStringLiteral("embed");
            links.append(link);
        }
    }
    PlayRequest requestFor(int index) const {
        PlayRequest request;
        request.link = links.at(index);
        request.title = QStringLiteral("Match");
        request.player = int(ExternalPlayer::mpvNet);
        FailoverSources failover;
        failover.links = links;
        failover.index = index;
        request.failover = failover;
        return request;
    }
};

} // namespace

class OutsidePlayerRetryTest : public QObject {
    Q_OBJECT

private slots:
    // The rules of an offer: what counts as an early end, the texts, the labels the picker uses.
    void rules() {
        using std::chrono::milliseconds;
        const struct {
            milliseconds lived;
            bool early;
        } lifetimes[] = {
            {milliseconds(0), true},
            {OutsidePlayerRetry::kEarlyExit - milliseconds(1), true},
            {OutsidePlayerRetry::kEarlyExit, false},
            {std::chrono::minutes(90), false},
            {milliseconds(-1), false}, // a clock that went back proves nothing
        };
        for (const auto &row : lifetimes)
            QCOMPARE(OutsidePlayerRetry::earlyExit(row.lived), row.early);

        QCOMPARE(OutsidePlayerRetry::actionTextFor(QStringLiteral("Source 3")),
                 QStringLiteral("Try Source 3"));
        QVERIFY(OutsidePlayerRetry::noticeText(ExternalPlayer::vlc, QStringLiteral("Source 2"))
                    .contains(QStringLiteral("Source 2")));

        FailoverSources sources;
        LinkModel named = streamLink(QStringLiteral("https://a.example/x.m3u8"));
        named.name = QStringLiteral("  HD feed ");
        LinkModel page = streamLink(QStringLiteral("https://a.example/watch"));
        page.type = QStringLiteral("embed");
        sources.links = {streamLink(QStringLiteral("https://a.example/1.m3u8")), named, page,
                         streamLink(QStringLiteral("https://a.example/4.m3u8"))};
        sources.labels = {QString(), QString(), QString(), QStringLiteral("Backup")};
        QCOMPARE(OutsidePlayerRetry::labelsOf(sources),
                 (QStringList{"Source 1", "HD feed", "Source 3", "Backup"}));
        QCOMPARE(OutsidePlayerRetry::offerableOf(sources), (QList<bool>{true, true, false, true}));
    }

    // A real stand-in player fails at once on the first source: the first later source that
    // works is offered (dead sources and page links skipped), or nothing when none works.
    void offersTheNextWorkingSource_data() {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("actionText");
        QTest::newRow("the next one") << QStringList{"ok", "ok", "ok"} << 0 << 1 << "Try Source 2";
        QTest::newRow("past a dead one") << QStringList{"ok", "dead", "ok"} << 0 << 2 << "Try Source 3";
        QTest::newRow("past a page link") << QStringList{"ok", "page", "ok"} << 0 << 2 << "Try Source 3";
        QTest::newRow("round the end") << QStringList{"ok", "dead", "ok"} << 2 << 0 << "Try Source 1";
        QTest::newRow("none works") << QStringList{"ok", "dead", "dead"} << 0 << -1 << "";
        QTest::newRow("only pages left") << QStringList{"ok", "page"} << 0 << -1 << "";
    }
    void offersTheNextWorkingSource() {
        QFETCH(QStringList, kinds);
        QFETCH(int, start);
        QFETCH(int, offered);
        QFETCH(QString, actionText);
        QTemporaryDir dir;
        writeFailingPlayer(dir);
        const ScopedEnvironment locations("TARVO_MPV_LOCATIONS", dir.filePath("mpv").toUtf8());
        auto services = await(DesktopServices::create(testPlatform(QStringLiteral("http://127.0.0.1:9"))));
        OutsidePlayerRetry &retry = services->outsidePlayerRetry();
        QSignalSpy searched(&retry, &OutsidePlayerRetry::searchFinished);
        QSignalSpy offers(&retry, &OutsidePlayerRetry::offered);

        Sources sources(kinds);
        await(PlayFlow::play(*services, sources.requestFor(start), {}));
        QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 30000);
        QCOMPARE(searched.first().first().toInt(), offered);
        QCOMPARE(retry.offeredSource(), offered);
        QCOMPARE(retry.actionText(), actionText);
        QCOMPARE(offers.size(), offered < 0 ? 0 : 1);
        // Nothing started by itself: the player ran once.
        QCOMPARE(launches(dir).size(), 1);
    }

    // The press plays the offered source in the same stand-in player; when that one fails too,
    // the source that failed first is not offered again.
    void pressPlaysTheOfferInTheSamePlayer() {
        QTemporaryDir dir;
        writeFailingPlayer(dir);
        const ScopedEnvironment locations("TARVO_MPV_LOCATIONS", dir.filePath("mpv").toUtf8());
        auto services = await(DesktopServices::create(testPlatform(QStringLiteral("http://127.0.0.1:9"))));
        OutsidePlayerRetry &retry = services->outsidePlayerRetry();
        QSignalSpy searched(&retry, &OutsidePlayerRetry::searchFinished);
        QSignalSpy notices(&retry, &OutsidePlayerRetry::notice);

        Sources sources({"ok", "dead", "ok"});
        await(PlayFlow::play(*services, sources.requestFor(0), {}));
        QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 1, 30000);
        QCOMPARE(retry.actionText(), QStringLiteral("Try Source 3"));
        QCOMPARE(launches(dir).size(), 1);
        QVERIFY(launches(dir).at(0).contains(sources.links.at(0).url.value()));

        retry.accept();
        QVERIFY(retry.actionText().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(launches(dir).size(), 2, 30000);
        QVERIFY(launches(dir).at(1).contains(sources.links.at(2).url.value()));
        // Source 3 fails in turn: Source 1 failed a moment ago and Source 2 is dead.
        QTRY_COMPARE_WITH_TIMEOUT(searched.size(), 2, 30000);
        QCOMPARE(searched.at(1).first().toInt(), -1);
        QVERIFY(retry.actionText().isEmpty());
        QVERIFY2(notices.isEmpty(),
                 qPrintable(notices.isEmpty() ? QString() : notices.first().first().toString()));
        // A second press without an offer starts nothing.
        retry.accept();
        QTest::qWait(0);
        QCOMPARE(launches(dir).size(), 2);
    }
};

QTEST_MAIN(OutsidePlayerRetryTest)
#include "test_outside_player_retry.moc"
