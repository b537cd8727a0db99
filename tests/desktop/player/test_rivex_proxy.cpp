// rivex-proxy end to end: real ffmpeg-made HLS streams on an origin that demands a Referer,
// read by Debian's ffmpeg through the proxy.
#include "fake_backend.h"
#include "loopback_fetch.h"
#include "media_fixtures.h"
#include "test_origin.h"

#include "shared/util/json.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The defaults (-1, CrashExit) make a process that never reported back read as failed.
struct Finished {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// Waits on the event loop, so that the origin of this process keeps serving.
Finished waitFor(QProcess &process) {
    // A process that has already ended, or never started, skips the loop; otherwise the loop would
    // wait for a finished signal that has already been sent.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Output is read only after the process ends, so this suits short runs. ProxyProcess::lines
    // reads a long-running proxy as it goes.
    return {process.exitCode(), process.exitStatus(), process.readAllStandardOutput(),
            process.readAllStandardError()};
}

Finished run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return waitFor(process);
}

// ffprobe prints only the container duration, for example "6.000000", which becomes 6.0. Output
// that does not parse gives -1, so every duration check then fails.
double durationOf(const QString &file) {
    const Finished probe = run(QStringLiteral("ffprobe"),
                               {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    bool ok = false;
    const double seconds = probe.out.trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

// A running rivex-proxy with its output lines.
class ProxyProcess {
public:
    // XDG_STATE_HOME points at the test's temporary directory, so the proxy writes its log where
    // ffmpegReadsThroughTheProxy later reads it.
    ProxyProcess(const QStringList &arguments, const QString &stateHome) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(RIVEX_PROXY_PATH), arguments);
    }
    // A proxy still running when a test ends, for example after a failed check, is killed and
    // reaped here.
    ~ProxyProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Waits until `count` lines are out (or the process ended); answers them.
    QStringList lines(int count) {
        // have() counts newline bytes in the buffer. The buffer grows across calls, so a later
        // call with a larger count also counts lines read earlier.
        const auto have = [&] { return buffer.count('\n') >= count; };
        QEventLoop loop;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, [&] {
            buffer += process.readAllStandardOutput();
            if (have())
                loop.quit();
        });
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Output that arrived before the connections were made is read first. If it already holds
        // enough lines, or the process has ended, the loop is skipped, since its signals would not
        // come again.
        buffer += process.readAllStandardOutput();
        if (!have() && process.state() != QProcess::NotRunning)
            loop.exec();
        QStringList out = QString::fromUtf8(buffer).split(u'\n');
        // Removing empty strings drops the piece after the final newline; an unfinished last line
        // is still returned.
        out.removeAll(QString());
        return out;
    }

    QString value(const QString &lineStart, int count) {
        for (const QString &line : lines(count)) {
            if (line.startsWith(lineStart + u' '))
                return line.mid(lineStart.size() + 1);
        }
        return QString();
    }

    // Both fields are public: tests send signals through process and print buffer in failure
    // messages.
    QProcess process;
    QByteArray buffer;
};

} // namespace

// m_media and m_origin are set up once in initTestCase and shared by every slot.
class RivexProxyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A 6-second H.264/AAC stream in three 2-second segments, and a copy whose segments
        // hide behind a PNG picture.
        QVERIFY(m_media.isValid());
        const QString dir = m_media.path();
        // At 25 frames per second, -g 50 puts a keyframe every 2 s, matching -hls_time 2.
        // -hls_list_size 0 keeps every segment in the playlist, so 6 s gives seg0.ts to seg2.ts.
        const Finished made = run(QStringLiteral("ffmpeg"), {"-v",
                                                             "error",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "testsrc=size=320x240:rate=25",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "sine=frequency=440:sample_rate=44100",
                                                             "-t",
                                                             "6",
                                                             "-c:v",
                                                             "libx264",
                                                             "-preset",
                                                             "ultrafast",
                                                             "-g",
                                                             "50",
                                                             "-c:a",
                                                             "aac",
                                                             "-f",
                                                             "hls",
                                                             "-hls_time",
                                                             "2",
                                                             "-hls_list_size",
                                                             "0",
                                                             "-hls_segment_filename",
                                                             dir + "/seg%d.ts",
                                                             dir + "/index.m3u8"});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        m_sourceDuration = durationOf(dir + QStringLiteral("/index.m3u8"));
        // Requiring more than 5.5 s rather than exactly 6 allows for the encoder's rounding of the
        // duration.
        QVERIFY(m_sourceDuration > 5.5);

        QFile playlist(dir + QStringLiteral("/index.m3u8"));
        QVERIFY(playlist.open(QIODevice::ReadOnly));
        const QByteArray text = playlist.readAll();
        const auto demandReferer = [](QByteArray body, QByteArray type) {
            return [body, type](const OriginRequest &request, int) {
                OriginReply reply;
                if (request.headers.value("Referer") != "https://site.example/") {
                    reply.status = 403;
                    reply.body = "hotlinking denied";
                    reply.contentType = "text/plain";
                    return reply;
                }
                reply.body = body;
                reply.contentType = type;
                return reply;
            };
        };
        m_origin.on(QStringLiteral("/tv/index.m3u8"), demandReferer(text, "application/vnd.apple.mpegurl"));
        QByteArray wrapped = text;
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        // Each segment is served twice under the Referer rule: as seg<n>.ts, and as seg<n>.png
        // with the PNG fixture's bytes in front of the segment. The wrapped playlist names the
        // .png copies, for example seg0.ts becomes seg0.png.
        for (const QString &name : QDir(dir).entryList({QStringLiteral("seg*.ts")})) {
            QFile segment(dir + u'/' + name);
            QVERIFY(segment.open(QIODevice::ReadOnly));
            const QByteArray bytes = segment.readAll();
            m_origin.on(QStringLiteral("/tv/") + name, demandReferer(bytes, "video/mp2t"));
            QString pngName = name;
            pngName.replace(QStringLiteral(".ts"), QStringLiteral(".png"));
            m_origin.on(QStringLiteral("/tv/") + pngName, demandReferer(png + bytes, "image/png"));
            wrapped.replace(name.toUtf8(), pngName.toUtf8());
        }
        m_origin.on(QStringLiteral("/tv/wrapped.m3u8"),
                    demandReferer(wrapped, "application/vnd.apple.mpegurl"));
        // The /open playlist and segment need no Referer, so a probe finds no reason to proxy
        // them.
        m_origin.serve(QStringLiteral("/open/index.m3u8"), mediaPlaylist({"a.ts"}),
                       "application/vnd.apple.mpegurl");
        m_origin.serve(QStringLiteral("/open/a.ts"), tsPackets(40), "video/mp2t");

        // Answers that are no HLS playlist: what a player can take directly, and what not.
        m_origin.serve(QStringLiteral("/other/page.html"),
                       "<!DOCTYPE html><html><head><title>Live</title></head><body>" + QByteArray(8000, ' ') +
                           "</body></html>",
                       "text/html; charset=utf-8");
        // Leading whitespace and an empty content type mean the page has to be recognised from its
        // content; probeOutcomes expects the same error as for the typed page.
        m_origin.serve(QStringLiteral("/other/page-untyped"), "\n  <html><body>No stream here</body></html>",
                       "");
        m_origin.serve(QStringLiteral("/other/frame.png"), fixture(QStringLiteral("frame.png")), "image/png");
        m_origin.serve(
            QStringLiteral("/other/manifest.mpd"),
            "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\">"
            "</MPD>\n",
            "application/dash+xml");
        // TS packets under a generic binary type must still count as media.
        m_origin.serve(QStringLiteral("/other/clip.ts"), tsPackets(40), "application/octet-stream");
        // Bytes that are no text at all (the probe cannot read them as a playlist).
        QByteArray mp4("\0\0\0\x18"
                       "ftypmp42\0\0\0\0mp42isom",
                       24);
        // i % 0x80 runs from 0 to 127, so each added byte lies between 0x80 and 0xFF and none is
        // ASCII.
        for (int i = 0; i < 2000; ++i)
            mp4 += char(0x80 + i % 0x80);
        m_origin.serve(QStringLiteral("/other/clip.mp4"), mp4, "video/mp4");
        m_origin.serve(QStringLiteral("/other/song.aac"), "ID3\x04" + QByteArray(500, '\0'), "audio/aac");
    }

    void ffmpegReadsThroughTheProxy_data() {
        QTest::addColumn<QString>("playlist");
        QTest::newRow("plain segments") << "/tv/index.m3u8";
        QTest::newRow("png-wrapped segments") << "/tv/wrapped.m3u8";
    }
    void ffmpegReadsThroughTheProxy() {
        QFETCH(QString, playlist);
        QTemporaryDir work;
        // The Referer is given only on the command line, so the origin serves the stream only when
        // the proxy passes that header on.
        ProxyProcess proxy({"--url", m_origin.url(playlist), "--header", "Referer: https://site.example/"},
                           work.path());
        // Waits for two output lines; the second, starting with "playlist ", carries the local
        // manifest URL with a 24-character token.
        const QString url = proxy.value(QStringLiteral("playlist"), 2);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/hls_manifest/[A-Za-z0-9_-]{24}\\.m3u8$"))
                     .match(url)
                     .hasMatch(),
                 proxy.buffer.constData());

        const QString output = work.filePath(QStringLiteral("out.ts"));
        // ffmpeg copies the stream through the proxy's URL, and the result must last within 0.1 s
        // of the source.
        const Finished remux =
            run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", url, "-c", "copy", "-y", output});
        QVERIFY2(remux.exitCode == 0, remux.err.constData());
        QVERIFY2(qAbs(durationOf(output) - m_sourceDuration) < 0.1,
                 qPrintable(QStringLiteral("%1 s of %2 s").arg(durationOf(output)).arg(m_sourceDuration)));

        if (playlist.contains(u"wrapped")) {
            // The premise: ffmpeg alone cannot read the disguised segments.
            const Finished direct =
                run(QStringLiteral("ffmpeg"),
                    {"-v", "error", "-headers", "Referer: https://site.example/\r\n", "-i",
                     m_origin.url(playlist), "-c", "copy", "-y", work.filePath(QStringLiteral("direct.ts"))});
            // The direct run must either fail or yield less than 1 s of media; otherwise the proxy
            // test would prove nothing.
            QVERIFY(direct.exitCode != 0 || durationOf(work.filePath(QStringLiteral("direct.ts"))) < 1);
        }

        proxy.process.terminate(); // SIGTERM
        // After SIGTERM the proxy must exit normally with code 0.
        const Finished ended = waitFor(proxy.process);
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.exitCode, 0);
        QFile log(work.filePath(QStringLiteral("Tarvo TV Pro/rivex_player.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        QVERIFY(logged.contains(" server-start uri=http://127.0.0.1:"));
        QVERIFY(logged.contains(" hls-probe manifestUrl=" + m_origin.url(playlist).toUtf8()));
        QByteArray errors;
        // Every hls-media-error line is collected so that a failure prints them all.
        for (const QByteArray &line : logged.split('\n')) {
            if (line.contains(" hls-media-error ")) {
                errors += line + '\n';
            }
        }
        QVERIFY2(errors.isEmpty(), errors.constData());
    }

    void sessionAsALaunchBuildsIt() {
        QTemporaryDir work;
        // The chosen port is passed with --port, so the page line must name exactly that port.
        const quint16 port = closedPort();
        // The text after "|" in the URL adds headers. The expected session shows the manifestUrl
        // stripped of it, X-Pipe kept, Referer=pipe overridden by --header, and "a&b=c" kept
        // whole.
        ProxyProcess proxy({"--url", m_origin.url(QStringLiteral("/tv/index.m3u8|X-Pipe=1&Referer=pipe")),
                            "--header", "Referer: https://site.example/", "--header", "X-Extra: a&b=c",
                            "--live-mode", "auto", "--title", "Match of the day", "--port",
                            QString::number(port), "--no-probe"},
                           work.path());
        // Taken after start, so the comparison below shows that --no-probe fetched no playlist at
        // all.
        const int playlistFetches = m_origin.count(QStringLiteral("/tv/index.m3u8"));
        const QStringList lines = proxy.lines(1);
        QCOMPARE(lines.size(), 1);
        const QRegularExpressionMatch page =
            QRegularExpression(
                QStringLiteral(
                    "^page http://127\\.0\\.0\\.1:%1/external_player\\.html\\?token=([A-Za-z0-9_-]{24})$")
                    .arg(port))
                .match(lines[0]);
        QVERIFY2(page.hasMatch(), qPrintable(lines[0]));
        const Fetched session =
            fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/session/%2").arg(port).arg(page.captured(1))));
        // The session JSON holds every field, with league, logoUrl, kid and key as empty strings,
        // and the headers in the order X-Pipe, Referer, X-Extra.
        QCOMPARE(session.body,
                 json::dump(json::OrderedJson::parse(
                     "{\"playerType\":\"stream\",\"manifestUrl\":\"" +
                     m_origin.url(QStringLiteral("/tv/index.m3u8")).toStdString() +
                     "\",\"title\":\"Match of the day\",\"league\":\"\",\"logoUrl\":\"\",\"liveMode\":\"auto\",\"kid\":\"\",\"key\":\"\","
                     "\"headers\":{\"X-Pipe\":\"1\",\"Referer\":\"https://site.example/\",\"X-Extra\":"
                     "\"a&b=c\"}}")));
        // --no-probe: nothing fetched yet.
        QCOMPARE(m_origin.count(QStringLiteral("/tv/index.m3u8")), playlistFetches);

        // Only the session contents matter here, so the proxy is killed rather than stopped with a
        // signal.
        proxy.process.kill();
        waitFor(proxy.process);
    }

    // An exitCode of -1 means the proxy keeps serving, and its second line must then read
    // "playlist -"; any other code means it exits with that code after printing the stderr line.
    void probeOutcomes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stdoutLine");
        QTest::addColumn<QString>("stderrLine");
        QTest::addColumn<int>("exitCode"); // -1: keeps serving
        QTest::newRow("no proxy needed") << "/open/index.m3u8"
                                         << "playlist -"
                                         << "" << -1;
        // Without --header, the origin's 403 ends the proxy with exit code 1.
        QTest::newRow("refused without the header") << "/tv/index.m3u8"
                                                    << ""
                                                    << "error HLS manifest returned 403" << 1;
        QTest::newRow("missing playlist") << "/nothing.m3u8"
                                          << ""
                                          << "error HLS manifest returned 404" << 1;
        // No playlist, but something a player reads directly.
        QTest::newRow("an MPD") << "/other/manifest.mpd"
                                << "playlist -"
                                << "" << -1;
        QTest::newRow("media bytes") << "/other/clip.ts"
                                     << "playlist -"
                                     << "" << -1;
        QTest::newRow("an MP4 file") << "/other/clip.mp4"
                                     << "playlist -"
                                     << "" << -1;
        QTest::newRow("audio") << "/other/song.aac"
                               << "playlist -"
                               << "" << -1;
        // Nothing a player could play: an error, not "play directly".
        const QString page =
            QStringLiteral("error --url answered a web page, not a playlist, an MPD or media");
        QTest::newRow("a web page") << "/other/page.html"
                                    << "" << page << 1;
        QTest::newRow("a web page without a type") << "/other/page-untyped"
                                                   << "" << page << 1;
        QTest::newRow("a picture")
            << "/other/frame.png"
            << ""
            << "error --url answered neither a playlist, an MPD nor media (content type image/png)" << 1;
    }
    void probeOutcomes() {
        QFETCH(QString, path);
        QFETCH(QString, stdoutLine);
        QFETCH(QString, stderrLine);
        QFETCH(int, exitCode);
        QTemporaryDir work;
        ProxyProcess proxy({"--url", m_origin.url(path)}, work.path());
        // Waits for two lines or for the process to end; the first line is always the page URL.
        const QStringList lines = proxy.lines(2);
        QVERIFY(lines.value(0).startsWith(u"page http://127.0.0.1:"));
        if (exitCode < 0) {
            QCOMPARE(lines.value(1), stdoutLine);
            proxy.process.kill();
            waitFor(proxy.process);
            return;
        }
        // On an error only the page line was printed, and stderr holds a single error line.
        const Finished ended = waitFor(proxy.process);
        QCOMPARE(ended.exitCode, exitCode);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(QString::fromUtf8(ended.err).trimmed(), stderrLine);
    }

    void signalsEndItCleanly() {
        QTemporaryDir work;
        ProxyProcess proxy({"--url", m_origin.url(QStringLiteral("/open/index.m3u8")), "--no-probe"},
                           work.path());
        // Waiting for the first line makes SIGINT arrive after startup, not during it.
        QCOMPARE(proxy.lines(1).size(), 1);
        ::kill(pid_t(proxy.process.processId()), SIGINT);
        const Finished ended = waitFor(proxy.process);
        // SIGINT must end the proxy with a normal exit and code 0, as SIGTERM does in
        // ffmpegReadsThroughTheProxy.
        QCOMPARE(ended.status, QProcess::NormalExit);
        QCOMPARE(ended.exitCode, 0);
    }

    // Both help spellings exit 0 with a usage text that names each option.
    void commandLine() {
        for (const char *help : {"--help", "-h"}) {
            const Finished shown = run(QStringLiteral(RIVEX_PROXY_PATH), {help});
            QCOMPARE(shown.exitCode, 0);
            QVERIFY(shown.out.startsWith("Usage: "));
            for (const char *option : {"--url", "--header", "--live-mode", "--title", "--port", "--no-probe"})
                QVERIFY2(shown.out.contains(option), option);
        }
        // A wrong command line: a message naming the mistake, and 2.
        const QList<QPair<QStringList, QByteArray>> wrong{
            {{"--no-probe"}, "--url is required"},
            {{"--url", "http://x/", "--header", "novalue"}, "a header must read 'Name: value'"},
            {{"--url", "http://x/", "--live-mode", "vod"}, "--live-mode must be live or auto"},
            {{"--url", "http://x/", "--port", "70000"}, "--port must be a number"},
            {{"--url", "http://x/", "--frobnicate"}, "Unknown option 'frobnicate'"},
            {{"--url"}, "Missing value after '--url'"},
            {{"--url", "http://x/", "extra"}, "unexpected argument 'extra'"},
        };
        for (const auto &[arguments, message] : wrong) {
            const Finished refused = run(QStringLiteral(RIVEX_PROXY_PATH), arguments);
            QVERIFY2(refused.exitCode == 2, qPrintable(arguments.join(u' ')));
            QVERIFY2(refused.err.startsWith("rivex-proxy: " + message), refused.err.constData());
            QVERIFY(refused.out.isEmpty());
        }
        // A pipe part that is not valid URL text fails like a launch would.
        const Finished badPipe =
            run(QStringLiteral(RIVEX_PROXY_PATH), {"--url", "http://x/a.m3u8|Referer=%zz"});
        // A pipe part with an invalid percent escape gets past argument parsing and fails with
        // exit code 1 and the "error " prefix used for launch failures, not 2.
        QCOMPARE(badPipe.exitCode, 1);
        QVERIFY2(badPipe.err.startsWith("error Invalid argument(s): "), badPipe.err.constData());
    }

private:
    // Holds the generated playlist and segments for the whole test run.
    QTemporaryDir m_media;
    // A member, so its handlers keep serving through every slot.
    TestOrigin m_origin;
    // Measured once from the generated playlist and compared against each remuxed output.
    double m_sourceDuration = 0;
};

QTEST_GUILESS_MAIN(RivexProxyTest)
#include "test_rivex_proxy.moc"
