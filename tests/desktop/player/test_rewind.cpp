// Going back in a live stream: the history a live playlist is served from, and the cache on
// disk the player server keeps its segments in, against a real origin on 127.0.0.1.
#include "media_fixtures.h"
#include "player_harness.h"
#include "test_origin.h"

#include "desktop/features/player/rivex_player/live_history.h"

#include <QDir>
#include <QDirIterator>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

const QByteArray kPlaylistType = "application/vnd.apple.mpegurl";
const QByteArray kRefererJson = "{\"Referer\":\"https://site.example/\"}";

// A live list: `count` segments from `first` on, numbered by the media sequence.
QString liveList(int first, int count, const QString &extra = {}, double duration = 2) {
    QString text =
        QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%1\n#EXT-X-MEDIA-SEQUENCE:%2\n")
            .arg(qint64(std::ceil(duration)))
            .arg(first);
    text += extra;
    for (int i = first; i < first + count; ++i)
        text += QStringLiteral("#EXTINF:%1,\n/hls_media/seg%2.ts\n").arg(duration).arg(i);
    return text;
}

std::optional<hls::LiveHistory::Source> anySource(QStringView path) {
    return hls::LiveHistory::Source{QStringLiteral("http://origin.example") + path.toString(), {}, 0};
}

// The segment lines of a served history.
QStringList uris(const QString &playlist) {
    QStringList out;
    for (const QString &line : playlist.split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(u'#'))
            out.append(line);
    }
    return out;
}

qint64 folderBytes(const QString &path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().endsWith(u".lock"))
            total += it.fileInfo().size();
    }
    return total;
}

int filesIn(const QString &path) {
    int count = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().endsWith(u".lock"))
            ++count;
    }
    return count;
}

// A live origin sliding a window of `window` segments on by one at each playlist request;
// every segment is its own bytes.
struct SlidingOrigin {
    explicit SlidingOrigin(int window, int segmentPackets = 40)
        : window(window) {
        origin.on(QStringLiteral("/live.m3u8"), [this](const OriginRequest &, int) {
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int i = first; i < first + this->window; ++i)
                text += "#EXTINF:2.0,\ns" + QByteArray::number(i) + ".ts\n";
            if (ended)
                text += "#EXT-X-ENDLIST\n";
            if (sliding)
                ++first;
            return reply(text, kPlaylistType);
        });
        for (int i = 0; i < 400; ++i)
            origin.serve(QStringLiteral("/s%1.ts").arg(i), tsPackets(segmentPackets, i), "video/mp2t");
    }
    int window;
    int first = 0;
    bool sliding = true;
    bool ended = false;
    TestOrigin origin;
};

RewindSettings settingsIn(const QString &root) {
    RewindSettings settings;
    settings.cacheRoot = root;
    settings.diskReserveBytes = 0;
    return settings;
}

// Runs the event loop until `done` or about 20 s have passed (a guard against a hang, not a
// time limit on what is tested).
template <class Condition> bool waitFor(Condition done) {
    for (int i = 0; i < 2000 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

} // namespace

class RewindTest : public QObject {
    Q_OBJECT

private slots:
    // ---- The history of a live list ------------------------------------------------------

    void historyGrows_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("expected");          // segment URIs served after the last answer
        QTest::addColumn<QList<qint64>>("discontinuities"); // numbers of segments that start anew

        QTest::newRow("sliding window keeps everything seen")
            << QStringList{liveList(0, 3), liveList(1, 3), liveList(2, 3), liveList(3, 3)}
            << QStringList{"0", "1", "2", "3", "4", "5"} << QList<qint64>{};
        QTest::newRow("same answer twice adds nothing")
            << QStringList{liveList(5, 3), liveList(5, 3)} << QStringList{"0", "1", "2"} << QList<qint64>{};
        QTest::newRow("segments missed between answers start anew")
            << QStringList{liveList(0, 3), liveList(10, 3)} << QStringList{"0", "1", "2", "3", "4", "5"}
            << QList<qint64>{3};
        QTest::newRow("a list that starts over is appended")
            << QStringList{liveList(100, 2),
                           QString(liveList(0, 2)).replace(QStringLiteral("seg"), QStringLiteral("new"))}
            << QStringList{"0", "1", "2", "3"} << QList<qint64>{2};
        QTest::newRow("tagged discontinuity is kept")
            << QStringList{liveList(0, 2),
                           QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n"
                                          "#EXTINF:2,\n/hls_media/seg1.ts\n#EXT-X-DISCONTINUITY\n"
                                          "#EXTINF:2,\n/hls_media/ad0.ts\n")}
            << QStringList{"0", "1", "2"} << QList<qint64>{2};
    }

    void historyGrows() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        QFETCH(QList<qint64>, discontinuities);
        hls::LiveHistory history;
        for (const QString &answer : answers)
            history.update(answer, anySource);
        QStringList numbers;
        for (const QString &uri : uris(history.playlist(u"/h/")))
            numbers.append(uri.mid(3).section(u'.', 0, 0));
        QCOMPARE(numbers, expected);
        QList<qint64> starts;
        for (const hls::LiveHistory::Segment &segment : history.segments()) {
            if (segment.discontinuity)
                starts.append(segment.number);
        }
        QCOMPARE(starts, discontinuities);
        // The served list is a live list: no end, numbered from its first segment.
        const QString served = history.playlist(u"/h/");
        QVERIFY(!served.contains(u"#EXT-X-ENDLIST"));
        QVERIFY(served.contains(u"#EXT-X-MEDIA-SEQUENCE:0\n"));
        QCOMPARE(served.count(u"#EXT-X-DISCONTINUITY\n"), discontinuities.size());
    }

    // Keys and maps stay in force for the segments after them, also once the upstream's
    // window no longer repeats the segments they came with.
    void keysAndMapsFollowTheirSegments() {
        hls::LiveHistory history;
        history.update(liveList(0, 2,
                                QStringLiteral("#EXT-X-MAP:URI=\"/hls_media/init1.mp4\"\n"
                                               "#EXT-X-KEY:METHOD=AES-128,URI=\"/hls_media/k1.key\"\n")),
                       anySource);
        history.update(liveList(2, 2,
                                QStringLiteral("#EXT-X-MAP:URI=\"/hls_media/init2.mp4\"\n"
                                               "#EXT-X-KEY:METHOD=NONE\n")),
                       anySource);
        const QStringList lines = history.playlist(u"/h/").split(u'\n');
        const auto indexOf = [&](const QString &line) { return lines.indexOf(line); };
        QVERIFY(indexOf("#EXT-X-MAP:URI=\"/hls_media/init1.mp4\"") < indexOf("/h/0.ts"));
        QVERIFY(indexOf("#EXT-X-KEY:METHOD=AES-128,URI=\"/hls_media/k1.key\"") < indexOf("/h/0.ts"));
        QVERIFY(indexOf("#EXT-X-MAP:URI=\"/hls_media/init2.mp4\"") > indexOf("/h/1.ts"));
        QVERIFY(indexOf("#EXT-X-MAP:URI=\"/hls_media/init2.mp4\"") < indexOf("/h/2.ts"));
        QVERIFY(indexOf("#EXT-X-KEY:METHOD=NONE") > indexOf("/h/1.ts"));
        QVERIFY(indexOf("#EXT-X-KEY:METHOD=NONE") < indexOf("/h/2.ts"));
    }

    void evictionKeepsCapAndCounts_data() {
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<double>("maxSeconds");
        QTest::addColumn<qint64>("incoming");
        QTest::addColumn<qint64>("firstKept");

        // Ten 2-second segments of 100 bytes each, a discontinuity at 3.
        QTest::newRow("within both caps") << qint64(1000) << 20.0 << qint64(0) << qint64(0);
        QTest::newRow("bytes: room for an incoming segment")
            << qint64(1000) << 20.0 << qint64(250) << qint64(3);
        QTest::newRow("seconds") << qint64(1 << 20) << 9.0 << qint64(0) << qint64(6);
        QTest::newRow("the newest always stays") << qint64(10) << 0.5 << qint64(0) << qint64(9);
    }

    void evictionKeepsCapAndCounts() {
        QFETCH(qint64, maxBytes);
        QFETCH(double, maxSeconds);
        QFETCH(qint64, incoming);
        QFETCH(qint64, firstKept);
        hls::LiveHistory history;
        history.update(liveList(0, 3), anySource);
        history.update(liveList(20, 7), anySource); // a gap: number 3 starts anew
        for (const hls::LiveHistory::Segment &segment : history.segments())
            history.setCached(*history.find(segment.number), 100);
        const auto removed = history.evict(maxBytes, maxSeconds, incoming);
        QCOMPARE(history.firstNumber(), firstKept);
        QCOMPARE(qint64(removed.size()), firstKept);
        QVERIFY(history.cachedBytes() + incoming <= maxBytes || history.segments().size() == 1);
        QCOMPARE(history.cachedBytes(), qint64(history.segments().size()) * 100);
        // The player counts discontinuities from the first segment on.
        const QString served = history.playlist(u"/h/");
        QCOMPARE(served.contains(u"#EXT-X-DISCONTINUITY-SEQUENCE:1\n"), firstKept > 3);
        QVERIFY(served.contains(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:%1\n").arg(firstKept)));
    }

    void startOfMatchOffered_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("offers");
        QTest::newRow("short window") << liveList(0, 6) << false;
        QTest::newRow("an hour of 6 s segments") << liveList(0, 600, {}, 6) << true;
        QTest::newRow("event list") << liveList(0, 6, QStringLiteral("#EXT-X-PLAYLIST-TYPE:EVENT\n")) << true;
        QTest::newRow("long but ended")
            << liveList(0, 600, {}, 6) + QStringLiteral("#EXT-X-ENDLIST\n") << false;
        QTest::newRow("long window of long segments")
            << liveList(0, 8, {}, 60) << false; // 8 target durations is a normal window
    }

    void startOfMatchOffered() {
        QFETCH(QString, first);
        QFETCH(bool, offers);
        hls::LiveHistory history(60);
        history.update(first, anySource);
        QCOMPARE(history.offersStart(), offers);
        // Only the last minute of a first answer is fetched without being asked for.
        qsizetype background = 0;
        for (const hls::LiveHistory::Segment &segment : history.segments())
            background += segment.onDemand ? 0 : 1;
        const double each = history.segments().front().duration;
        QCOMPARE(background, std::min<qsizetype>(history.segments().size(), qsizetype(std::ceil(60 / each))));
    }

    void unsupportedLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("supported");
        QTest::newRow("media list") << liveList(0, 3) << true;
        QTest::newRow("multivariant")
            << QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n#EXTINF:1,\n") << false;
        QTest::newRow("byte ranges") << liveList(0, 3, QStringLiteral("#EXT-X-BYTERANGE:100@0\n")) << false;
        QTest::newRow("no segments") << QStringLiteral("#EXTM3U\n") << false;
    }

    void unsupportedLists() {
        QFETCH(QString, text);
        QFETCH(bool, supported);
        QCOMPARE(hls::LiveHistory::unsupportedReason(text).isEmpty(), supported);
    }

    // ---- The server's cache --------------------------------------------------------------

    // The player is served the whole history; each segment comes from the origin once, whether
    // the player or the background asked first, and is kept on disk unwrapped.
    void servedFromHistoryAndKept() {
        SlidingOrigin live(3);
        // One disguised segment: a picture in front of the transport stream.
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        live.origin.serve(QStringLiteral("/s1.ts"), png + tsPackets(40, 1), "image/png");
        QTemporaryDir cache;
        PlayerHarness h;
        h.server.setRewind(settingsIn(cache.path()));
        const QString path =
            jsonText(h.probeJson(live.origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        QVERIFY(!path.isEmpty());
        QString served;
        for (int i = 0; i < 6; ++i)
            served = QString::fromUtf8(fetch(h.at(path)).body);
        const QStringList segments = uris(served);
        QCOMPARE(segments.size(), 8); // 3 at first, then one more per refresh
        QVERIFY(segments.first().startsWith(u"/hls_history/"));
        // The player asks for one; the background fetches the rest.
        const Fetched first = fetch(h.at(segments.at(1)));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body, tsPackets(40, 1));
        QVERIFY(waitFor([&] { return filesIn(cache.path()) == 8; }));
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(fetch(h.at(segments.at(i))).body, tsPackets(40, i));
            QCOMPARE(live.origin.count(QStringLiteral("/s%1.ts").arg(i)), 1);
        }
        QCOMPARE(folderBytes(cache.path()), qint64(8) * tsPackets(40, 0).size());

        // The window closing drops the history and its files.
        h.server.dropSession(h.token);
        QCOMPARE(filesIn(cache.path()), 0);
        QCOMPARE(fetch(h.at(segments.at(0))).status, 404);
        QCOMPARE(h.server.tableSizes().histories, 0);
    }

    // The cache never holds more than its cap: the oldest segments go first, and the served
    // list starts after them.
    void capIsNeverExceeded() {
        SlidingOrigin live(3);
        QTemporaryDir cache;
        PlayerHarness h;
        RewindSettings settings = settingsIn(cache.path());
        const qint64 segmentBytes = tsPackets(40, 0).size();
        settings.maxBytes = 5 * segmentBytes + segmentBytes / 2;
        h.server.setRewind(settings);
        const QString path =
            jsonText(h.probeJson(live.origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        qint64 largest = 0;
        QString served;
        for (int i = 0; i < 20; ++i) {
            served = QString::fromUtf8(fetch(h.at(path)).body);
            // The background keeps what the list names (at most what fits).
            waitFor([&] { return filesIn(cache.path()) >= std::min(5, i + 3); });
            largest = std::max(largest, folderBytes(cache.path()));
        }
        QVERIFY2(largest <= settings.maxBytes, QByteArray::number(largest).constData());
        // Once the background has caught up, the list holds what is kept.
        live.sliding = false;
        QVERIFY(waitFor([&] {
            served = QString::fromUtf8(fetch(h.at(path)).body);
            return uris(served).size() == 5;
        }));
        QCOMPARE(filesIn(cache.path()), 5);
        QVERIFY(folderBytes(cache.path()) <= settings.maxBytes);
        const QStringList segments = uris(served);
        QCOMPARE(segments.size(), 5);
        // Numbered as the origin's segments: no gaps, the oldest gone.
        const auto numberOf = [](const QString &uri) {
            return uri.section(u'/', -1).section(u'.', 0, 0).toInt();
        };
        const int last = numberOf(segments.last());
        QVERIFY(last >= 21);
        QCOMPARE(numberOf(segments.first()), last - 4);
        QCOMPARE(fetch(h.at(segments.first())).body, tsPackets(40, last - 4));
        QCOMPARE(fetch(h.at(segments.last())).body, tsPackets(40, last));
    }

    // With the disk nearly full, the window says so, keeps nothing more, and plays on live.
    void fullDiskTurnsRewindOff() {
        SlidingOrigin live(3);
        QTemporaryDir cache;
        PlayerHarness h;
        RewindSettings settings = settingsIn(cache.path());
        qint64 free = 10 * 1024 * 1024;
        settings.freeBytes = [&free](const QString &) { return free; };
        settings.diskReserveBytes = 1024 * 1024;
        h.server.setRewind(settings);
        const QString path =
            jsonText(h.probeJson(live.origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        for (int i = 0; i < 4; ++i)
            fetch(h.at(path));
        QVERIFY(waitFor([&] { return filesIn(cache.path()) == 6; }));
        json::Json status = json::parse(fetch(h.at(QStringLiteral("/session/") + h.token + "/rewind")).body)
                                .value_or(json::Json());
        QCOMPARE(status["available"], json::Json(true));

        free = 1024 * 1024; // less than the reserve plus a segment
        fetch(h.at(path));
        QVERIFY(waitFor([&] { return filesIn(cache.path()) == 0; }));
        status = json::parse(fetch(h.at(QStringLiteral("/session/") + h.token + "/rewind")).body)
                     .value_or(json::Json());
        QCOMPARE(status["available"], json::Json(false));
        QVERIFY(jsonText(status, "notice").contains(u"disk is nearly full"));
        // Playback goes on: the list is the live window, and its segments are served.
        const QStringList segments = uris(QString::fromUtf8(fetch(h.at(path)).body));
        QCOMPARE(segments.size(), 3);
        const Fetched newest = fetch(h.at(segments.last()));
        QCOMPARE(newest.status, 200);
        QCOMPARE(newest.body, tsPackets(40, 7));
        QCOMPARE(filesIn(cache.path()), 0);
    }

    // What a crashed run left is removed at the next start; a running one's folder stays.
    void crashLeftoversRemoved() {
        QTemporaryDir cache;
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList());
        QVERIFY(gone.waitForFinished());
        const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
        const auto leave = [&](const QString &name, qint64 pid) {
            QDir(cache.path()).mkpath(name);
            QFile segment(cache.filePath(name + QStringLiteral("/h1-0.seg")));
            QVERIFY(segment.open(QIODevice::WriteOnly));
            segment.write(tsPackets(10));
            segment.close();
            QFile lock(cache.filePath(name + QStringLiteral(".lock")));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                       QSysInfo::machineHostName().toUtf8() + '\n');
        };
        leave(QStringLiteral("crashed"), deadPid);
        QDir(cache.path()).mkpath(QStringLiteral("no-lock"));
        // A folder held by a running server.
        QLockFile held(cache.filePath(QStringLiteral("running.lock")));
        held.setStaleLockTime(0);
        QVERIFY(held.tryLock(0));
        QDir(cache.path()).mkpath(QStringLiteral("running"));

        PlayerHarness h;
        h.server.setRewind(settingsIn(cache.path()));
        QVERIFY(!QFileInfo::exists(cache.filePath(QStringLiteral("crashed"))));
        QVERIFY(!QFileInfo::exists(cache.filePath(QStringLiteral("crashed.lock"))));
        QVERIFY(!QFileInfo::exists(cache.filePath(QStringLiteral("no-lock"))));
        QVERIFY(QFileInfo::exists(cache.filePath(QStringLiteral("running"))));
    }

    // Record from the start of what is kept: the kept segments, then each new one, end up in a
    // file in the videos folder that ffprobe reads with the length that was recorded.
    void recordFromWhatIsKept() {
        TestOrigin origin;
        int first = 0;
        origin.on(QStringLiteral("/live.m3u8"), [&first](const OriginRequest &, int) {
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int i = first; i < first + 3; ++i) {
                // The clip starts over in every segment: its timestamps step back each time.
                text += "#EXTINF:1.046,\nc" + QByteArray::number(i) + ".ts\n";
            }
            ++first;
            return reply(text, kPlaylistType);
        });
        for (int i = 0; i < 20; ++i)
            origin.serve(QStringLiteral("/c%1.ts").arg(i), fixture(QStringLiteral("clip.ts")), "video/mp2t");
        QTemporaryDir cache;
        QTemporaryDir videos;
        PlayerHarness h;
        RewindSettings settings = settingsIn(cache.path());
        settings.videosDir = videos.path();
        h.server.setRewind(settings);
        const QString path =
            jsonText(h.probeJson(origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        for (int i = 0; i < 4; ++i)
            fetch(h.at(path));
        QVERIFY(waitFor([&] { return filesIn(cache.path()) == 6; }));
        const auto command = [&](const QString &query) {
            return json::parse(fetch(h.at(QStringLiteral("/session/") + h.token + "/record?" + query)).body)
                .value_or(json::Json());
        };
        const json::Json started = command(QStringLiteral("action=start&from=kept"));
        QCOMPARE(started["active"], json::Json(true));
        const QString file = jsonText(started, "file");
        QVERIFY2(file.startsWith(videos.path() + QStringLiteral("/Tarvo TV Pro/Test ")), qPrintable(file));
        QVERIFY(file.endsWith(u".mkv"));
        // Asking again while it records is refused with a reason.
        QVERIFY(!jsonText(command(QStringLiteral("action=start&from=now")), "error").isEmpty());
        // Two more segments come while it records.
        fetch(h.at(path));
        fetch(h.at(path));
        const auto status = [&] {
            return json::parse(fetch(h.at(QStringLiteral("/session/") + h.token + "/rewind")).body)
                .value_or(json::Json());
        };
        QVERIFY(waitFor([&] { return status()["recording"]["seconds"].get<double>() > 7; }));
        QVERIFY(status()["recording"]["bytes"].get<qint64>() > 0);
        command(QStringLiteral("action=stop"));
        QVERIFY(waitFor(
            [&] { return jsonText(status()["recording"], "notice").startsWith(u"Recording saved"); }));
        QCOMPARE(status()["recording"]["active"], json::Json(false));

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                     file});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        const double seconds = probe.readAllStandardOutput().trimmed().toDouble();
        // Eight segments of the 1.05 s clip, within one segment.
        QVERIFY2(std::abs(seconds - 8 * 1.046) <= 1.05, QByteArray::number(seconds).constData());
    }

    // Only a session's live media list gets a history; a list that has ended, and a server
    // without a cache, answer as before.
    void whoGetsAHistory_data() {
        QTest::addColumn<bool>("rewindOn");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("history");
        QTest::newRow("live, rewind on") << true << false << true;
        QTest::newRow("ended list") << true << true << false;
        QTest::newRow("no cache") << false << false << false;
    }

    void whoGetsAHistory() {
        QFETCH(bool, rewindOn);
        QFETCH(bool, ended);
        QFETCH(bool, history);
        SlidingOrigin live(3);
        live.ended = ended;
        QTemporaryDir cache;
        PlayerHarness h;
        if (rewindOn)
            h.server.setRewind(settingsIn(cache.path()));
        const QString path =
            jsonText(h.probeJson(live.origin.url(QStringLiteral("/live.m3u8")), kRefererJson), "manifestUrl");
        const QString served = QString::fromUtf8(fetch(h.at(path)).body);
        QCOMPARE(served.contains(u"/hls_history/"), history);
        QCOMPARE(served.contains(u"/hls_media/"), !history);
        QCOMPARE(h.server.tableSizes().histories, history ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(RewindTest)
#include "test_rewind.moc"
