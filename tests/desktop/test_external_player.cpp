/*
 * Tests the choice of outside player and how a stream is handed to mpv or VLC: the stored
 * preference, the argument lists built from a URL, headers and title, the check that only network
 * addresses pass, the lookup of the player programs, and launching. Launch tests put a shell
 * script in a temporary folder in place of the player and point the lookup at it through
 * TARVO_MPV_LOCATIONS, TARVO_VLC_LOCATIONS or PATH. The script writes each argument it got to a
 * record file, which the test reads back. A refused launch is proven by that record never
 * appearing after a short wait. One test runs a real mpv against a local origin that answers only
 * when the expected Referer and User-Agent arrive.
 */
#include "test_platform.h"

#include "desktop/app/external_player_prefs.h"
#include "headless_mpv.h"
#include "media_fixtures.h"
#include "test_origin.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

using Headers = HeaderMap;

namespace {

// A stand-in for an outside player (named `name`) that records its arguments, one per line.
QString writeFakePlayer(const QTemporaryDir &dir, const QString &record, const QString &name = "vlc") {
    // The script carries the player's name, so a lookup by bare name through PATH finds it.
    const QString path = dir.filePath(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        qFatal("cannot write fake vlc");
    }
    // The script writes to a .tmp file and then renames it, so the record appears only once it is
    // complete; a QTRY_VERIFY on its existence never reads half a list.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                 ".tmp'\n"
                 "mv '" +
                 record.toUtf8() + ".tmp' '" + record.toUtf8() + "'\n");
    script.close();
    // The execute bit lets the script be started; without it the player lookup or the launch would
    // fail.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class ExternalPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void choiceInPreferences() {
        MemoryPreferences preferences;
        // Empty preferences load as the built-in player.
        QCOMPARE(ExternalPlayerPrefs::load(preferences), ExternalPlayer::builtIn);
        // Stored texts match exactly: "VLC" differs from "vlc" and falls back to the built-in
        // player, as the empty text does.
        const QList<std::pair<QString, ExternalPlayer>> stored{{"mpvNet", ExternalPlayer::mpvNet},
                                                               {"vlc", ExternalPlayer::vlc},
                                                               {"VLC", ExternalPlayer::builtIn},
                                                               {"", ExternalPlayer::builtIn},
                                                               {"builtIn", ExternalPlayer::builtIn}};
        for (const auto &[text, player] : stored) {
            preferences.values.insert("external_player", text);
            QCOMPARE(ExternalPlayerPrefs::load(preferences), player);
        }
        ExternalPlayerPrefs::save(preferences, ExternalPlayer::vlc);
        // The saved text is the one load reads back.
        QCOMPARE(preferences.values.value("external_player"), QStringLiteral("vlc"));
        // On Linux mpv is offered under its own name; the stored value keeps "mpvNet".
        QCOMPARE(
            ExternalPlayerPrefs::availableForPlatform(),
            (QList<ExternalPlayer>{ExternalPlayer::builtIn, ExternalPlayer::vlc, ExternalPlayer::mpvNet}));
        QCOMPARE(externalPlayerLabel(ExternalPlayer::builtIn), QStringLiteral("Rivex Player"));
        QCOMPARE(externalPlayerLabel(ExternalPlayer::mpvNet), QStringLiteral("mpv"));
        QCOMPARE(externalPlayerDescription(ExternalPlayer::mpvNet), QStringLiteral("mpv player"));
        QCOMPARE(externalPlayerDownloadPage(ExternalPlayer::mpvNet),
                 QStringLiteral("https://mpv.io/installation/"));
        // mpvNet is stored as "mpvNet", though its label is "mpv".
        ExternalPlayerPrefs::save(preferences, ExternalPlayer::mpvNet);
        QCOMPARE(preferences.values.value("external_player"), QStringLiteral("mpvNet"));
    }

    void mpvArguments_data() {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("arguments");
        const QString url = "https://cdn.example/a.m3u8";
        // "--" ends mpv's options, so the URL after it is never read as one, even if it begins
        // with dashes.
        QTest::newRow("none") << Headers{} << QString() << QStringList{"--", url};
        // Header names match in any case, and the title's run of spaces and line break collapses
        // to one space: "Final  \n match" becomes "Final match".
        QTest::newRow("referer and agent, any case, title")
            << Headers{{"user-agent", "UA 1"}, {"REFERER", "https://r/"}} << "Final  \n match"
            << QStringList{"--referrer=https://r/", "--user-agent=UA 1", "--force-media-title=Final match",
                           "--", url};
        // Cookies, tokens and keys never go on a command line, where every user can read them.
        QTest::newRow("other headers never on the command line")
            << Headers{{"Origin", "https://o"},
                       {"Referer", "https://r/"},
                       {"Cookie", "s=1"},
                       {"Authorization", "Bearer t"},
                       {"X-Key", "k"}}
            << QString() << QStringList{"--referrer=https://r/", "--", url};
        // A Referer with CR LF would add a header line, and the agent holds a line break, so both
        // are dropped, as is the header with an empty name; only "--" and the URL remain.
        QTest::newRow("a value that would split is left out")
            << Headers{{"Referer", "a\r\nX-Injected: 1"}, {"User-Agent", "UA\n2"}, {"", "v"}} << QString()
            << QStringList{"--", url};
    }

    void mpvArguments() {
        QFETCH(Headers, headers);
        QFETCH(QString, title);
        QFETCH(QStringList, arguments);
        QCOMPARE(ExternalPlayerPrefs::mpvArguments("https://cdn.example/a.m3u8", headers, title), arguments);
    }

    // A Referer or User-Agent left off for its line break is told to the user; other headers
    // are no reason for a notice (they go through the app's server instead).
    void droppedHeaderNotice() {
        // The notice names the header as the caller spelt it ("referer" here, "Referer" in
        // launchesMpv); X-Key adds nothing to it.
        QCOMPARE(ExternalPlayerPrefs::droppedHeadersNotice(ExternalPlayer::mpvNet,
                                                           {{"referer", "a\nb"}, {"X-Key", "k"}}),
                 QStringLiteral("mpv: the stream's referer header holds a line break and was left out; the "
                                "stream may not play."));
        // For VLC the Referer is fine, and a broken Cookie is no reason for a notice, so there is
        // none.
        QCOMPARE(ExternalPlayerPrefs::droppedHeadersNotice(ExternalPlayer::vlc,
                                                           {{"Referer", "a"}, {"Cookie", "x\ny"}}),
                 std::nullopt);
        // VLC drops the Referer holding CR LF but keeps the agent, as an option after the URL.
        QCOMPARE(
            ExternalPlayerPrefs::vlcArguments("https://a/b", {{"Referer", "a\r\nb"}, {"User-Agent", "U"}}),
            (QStringList{"https://a/b", ":http-user-agent=U"}));
    }

    void networkStreamAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("network");
        // Accepted: http and https (also an IP with a port), rtmp, rtmps, rtsp, srt and mms, with
        // the scheme in any case. Each row is named by its address.
        for (const char *ok :
             {"https://cdn.example/a.m3u8", "http://1.2.3.4:8080/live", "rtmp://live.example/app/key",
              "rtmps://live.example/app", "rtsp://cam.example/s", "srt://live.example:9000",
              "mms://live.example/s", "HTTPS://CDN.EXAMPLE/A"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        // Refused: file addresses (also on localhost), device, screen and filter schemes, bare
        // paths, text with no scheme or with a leading dash, https with no host, smb, dvd and
        // ytdl.
        for (const char *local :
             {"file:///etc/passwd", "file://localhost/home/u/a.mp4", "screen://", "av://lavfi:testsrc",
              "lavfi://sine", "v4l2:///dev/video0", "dvb://1@channel", "/dev/video0", "a.m3u8", "-a.m3u8",
              "https://", "smb://host/share/a.mkv", "dvd://", "ytdl://x"})
            QTest::newRow(local) << QString::fromLatin1(local) << false;
    }
    void networkStreamAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, network);
        QCOMPARE(ExternalPlayerPrefs::isNetworkStreamAddress(url), network);
    }

    // A link to a local file, device or filter gets a notice and never reaches the player.
    void refusesLocalAddresses() {
        // Both fake players write the same record, so a start of either would leave it behind.
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        writeFakePlayer(dir, record, "mpv");
        writeFakePlayer(dir, record, "vlc");
        const ScopedEnvironment mpvAt("TARVO_MPV_LOCATIONS", dir.filePath("mpv").toUtf8());
        const ScopedEnvironment vlcAt("TARVO_VLC_LOCATIONS", dir.filePath("vlc").toUtf8());
        // Each local address is refused for both players before any program starts.
        for (const ExternalPlayer player : {ExternalPlayer::mpvNet, ExternalPlayer::vlc}) {
            for (const QString &url :
                 {QStringLiteral("file:///etc/passwd"), QStringLiteral("av://lavfi:testsrc"),
                  QStringLiteral("v4l2:///dev/video0")}) {
                const PlayerLaunchResult refused = await(ExternalPlayerPrefs::launch(player, url, {}));
                QVERIFY(!refused.ok);
                // value_or makes a missing message fail the check rather than be dereferenced.
                QVERIFY2(refused.message.value_or(QString()).startsWith(
                             "only network streams open in an outside player"),
                         qPrintable(refused.message.value_or(QString())));
            }
        }
        // The wait gives a wrongly started script time to write; the record must still be absent.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
    }

    // The argument list read by the real mpv: a stream whose origin wants its Referer and
    // User-Agent plays; a secret header of the link never reaches the origin from mpv (it
    // plays through the app's server instead, see the hand-off tests).
    void realMpvSendsRefererAndAgent() {
        // Looks for the first usable mpv in the candidate list; the test fails when there is none.
        const std::optional<QString> mpv =
            await(ExternalPlayerPrefs::findBinary(ExternalPlayerPrefs::mpvCandidates()));
        QVERIFY2(mpv, "no mpv: scripts/setup installs Debian's mpv");
        TestOrigin origin;
        // guarded wraps a reply in a handler that serves it only when both headers match exactly
        // and answers 403 otherwise, so playback proves that mpv sent both.
        const auto guarded = [](const OriginReply &served) {
            return [served](const OriginRequest &request, int) {
                const bool all = request.headers.value("Referer") == "https://r.example/" &&
                                 request.headers.value("User-Agent") == "Agent/2 (test)";
                return all ? served : reply("forbidden", "text/plain", 403);
            };
        };
        origin.on("/s/index.m3u8",
                  guarded(reply(mediaPlaylist({"clip.ts"}), "application/vnd.apple.mpegurl")));
        origin.on("/s/clip.ts", guarded(reply(fixture("clip.ts"), "video/mp2t")));
        // X-Key is the secret header that must never reach the origin.
        const HeaderMap headers{
            {"Referer", "https://r.example/"}, {"User-Agent", "Agent/2 (test)"}, {"X-Key", "k1"}};

        const MpvRun run = runHeadlessMpv(
            *mpv, ExternalPlayerPrefs::mpvArguments(origin.url("/s/index.m3u8"), headers, "Test"));
        QVERIFY2(run.played(), run.output.constData());
        // At least one fetch of the segment shows mpv got past the playlist.
        QVERIFY(origin.count("/s/clip.ts") >= 1);
        // Each request the origin saw is checked, playlist and segment alike.
        for (const OriginRequest &request : origin.requests())
            QVERIFY(!request.headers.contains("X-Key"));
    }

    void launchesMpv() {
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        writeFakePlayer(dir, record, "mpv");
        // A bare "mpv" sends the lookup through PATH, and the next line puts the temporary folder
        // first, so the fake wins over any installed mpv.
        const ScopedEnvironment locations("TARVO_MPV_LOCATIONS", "mpv");
        const ScopedEnvironment path("PATH", dir.path().toUtf8() + ":" + qgetenv("PATH"));

        QVERIFY(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::mpvNet)));
        // The Referer and the title reach the record; X-Key never does.
        const PlayerLaunchResult result = await(
            ExternalPlayerPrefs::launch(ExternalPlayer::mpvNet, "https://cdn.example/a.m3u8",
                                        {{"Referer", "https://r.example/"}, {"X-Key", "k"}}, "Home - Away"));
        QVERIFY(result.ok);
        QTRY_VERIFY(QFile::exists(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--referrer=https://r.example/", "--force-media-title=Home - Away", "--",
                              "https://cdn.example/a.m3u8"}));
        // The started player's process, for the app to see it end.
        QVERIFY(result.pid && *result.pid > 0);
        // Nothing was dropped, so there is no notice.
        QVERIFY(!result.notice);

        // A Referer left off for its line break is told, not kept quiet.
        QFile::remove(record);
        // The launch still succeeds with the Referer left out: the arguments shrink to "--" and
        // the URL, and a notice says why.
        const PlayerLaunchResult told =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::mpvNet, "https://cdn.example/a.m3u8",
                                              {{"Referer", "https://r/\r\nX-Injected: 1"}}));
        QVERIFY(told.ok);
        QCOMPARE(
            told.notice.value_or(QString()),
            QStringLiteral("mpv: the stream's Referer header holds a line break and was left out; the stream "
                           "may not play."));
        QTRY_VERIFY(QFile::exists(record));
        QFile toldArgs(record);
        QVERIFY(toldArgs.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(toldArgs.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--", "https://cdn.example/a.m3u8"}));

        // Addresses without a scheme, or that read as options, never reach the player.
        QFile::remove(record);
        // An address that reads as an option, or one with no scheme, is refused with "Invalid
        // argument(s): ", a different message from the local-address refusal.
        for (const QString &bad :
             {QStringLiteral("--script=/tmp/x.lua"), QStringLiteral("cdn.example/a.m3u8")}) {
            const PlayerLaunchResult refused =
                await(ExternalPlayerPrefs::launch(ExternalPlayer::mpvNet, bad, {}));
            QVERIFY(!refused.ok);
            QVERIFY(refused.message->startsWith("Invalid argument(s): "));
        }
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
    }

    void vlcArguments_data() {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QStringList>("arguments");
        const QString url = "https://cdn.example/a.m3u8";
        // VLC gets no "--": with no headers the URL is its only argument.
        QTest::newRow("none") << Headers{} << QStringList{url};
        QTest::newRow("user agent only")
            << Headers{{"User-Agent", "UA 1"}} << QStringList{url, ":http-user-agent=UA 1"};
        // The referrer goes as two arguments before the URL, the agent as a ":" item option after
        // it, and Origin is dropped.
        QTest::newRow("referer, agent, origin dropped")
            << Headers{{"Referer", "https://r/"}, {"User-Agent", "UA"}, {"Origin", "https://o"}}
            << QStringList{"--http-referrer", "https://r/", url, ":http-user-agent=UA"};
    }

    void vlcArguments() {
        QFETCH(Headers, headers);
        QFETCH(QStringList, arguments);
        QCOMPARE(ExternalPlayerPrefs::vlcArguments("https://cdn.example/a.m3u8", headers), arguments);
    }

    void findsPrograms() {
        QTemporaryDir dir;
        // The record is never used here; the script only has to exist and be executable.
        const QString first = writeFakePlayer(dir, dir.filePath("unused"));
        // The missing path is skipped and the second candidate comes back as its full path.
        QCOMPARE(await(ExternalPlayerPrefs::findBinary({dir.filePath("missing"), first})), first);
        // "sh" is found through PATH and, as the first candidate, wins over the script.
        QCOMPARE(await(ExternalPlayerPrefs::findBinary({"sh", first})),
                 QStringLiteral("sh")); // the name, not its path
        // When no candidate is found, the result is empty.
        QVERIFY(!await(ExternalPlayerPrefs::findBinary({"no-such-program-tarvo", dir.filePath("nope")})));
        // The built-in player counts as installed.
        QVERIFY(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::builtIn)));
        // mpv counts as installed exactly when its candidate list finds a program.
        QCOMPARE(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::mpvNet)),
                 await(ExternalPlayerPrefs::findBinary(ExternalPlayerPrefs::mpvCandidates())).has_value());
    }

    void launchesVlc() {
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        writeFakePlayer(dir, record);
        // Found by its command name on PATH, as a user's VLC is.
        const ScopedEnvironment locations("TARVO_VLC_LOCATIONS", "vlc");
        const ScopedEnvironment path("PATH", dir.path().toUtf8() + ":" + qgetenv("PATH"));

        // Found through PATH by its bare name, the fake counts as an installed VLC.
        QVERIFY(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::vlc)));
        const PlayerLaunchResult result = await(
            ExternalPlayerPrefs::launch(ExternalPlayer::vlc, "https://cdn.example/a.m3u8",
                                        {{"Referer", "https://r.example/"}, {"User-Agent", "Agent/1.0"}}));
        QVERIFY(result.ok);
        // A successful launch carries no message.
        QVERIFY(!result.message);
        QTRY_VERIFY(QFile::exists(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--http-referrer", "https://r.example/", "https://cdn.example/a.m3u8",
                              ":http-user-agent=Agent/1.0"}));

        // A stream address that is not a URL never reaches the player.
        QFile::remove(record);
        // An option-like address is refused before VLC starts.
        const PlayerLaunchResult option =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::vlc, "--extraintf=lua", {}));
        QVERIFY(!option.ok);
        QVERIFY(option.message->startsWith("Invalid argument(s): "));
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
    }

    void launchWithoutPlayer() {
        const PlayerLaunchResult builtIn =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::builtIn, "https://a/b.m3u8", {}));
        // The built-in player has nothing to start, so the launch fails with no message.
        QVERIFY(!builtIn.ok && !builtIn.message);

        QTemporaryDir nowhere;
        // Two candidates separated by ':': a path that does not exist and a name not on PATH, so
        // neither is found.
        const ScopedEnvironment noVlc("TARVO_VLC_LOCATIONS",
                                      nowhere.filePath("vlc").toUtf8() + ":no-such-vlc-tarvo");
        QVERIFY(!await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::vlc)));
        const PlayerLaunchResult missing =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::vlc, "https://a/b.m3u8", {}));
        QVERIFY(!missing.ok);
        // The exact text the user sees when VLC is missing.
        QCOMPARE(missing.message, QStringLiteral("VLC not found. Install from www.videolan.org"));
    }

    // The lookup lists can be set from outside; unset, the platform's own places are used.
    void playerLocations() {
        {
            const ScopedEnvironment unset("TARVO_VLC_LOCATIONS", QByteArray());
            // The variable is removed altogether here, since an empty value differs from none (see
            // the last block): unset, the default places apply.
            qunsetenv("TARVO_VLC_LOCATIONS");
            QCOMPARE(ExternalPlayerPrefs::vlcCandidates(),
                     (QStringList{"vlc", "/usr/bin/vlc", "/snap/bin/vlc"}));
        }
        {
            // The list splits on ':', and the empty part between "::" is skipped, leaving two
            // candidates.
            const ScopedEnvironment set("TARVO_VLC_LOCATIONS", "/opt/v/vlc::vlc");
            QCOMPARE(ExternalPlayerPrefs::vlcCandidates(), (QStringList{"/opt/v/vlc", "vlc"}));
        }
        {
            // Set but empty: no candidates at all, so mpv counts as not installed rather than
            // falling back to the defaults.
            const ScopedEnvironment empty("TARVO_MPV_LOCATIONS", QByteArray());
            QVERIFY(ExternalPlayerPrefs::mpvCandidates().isEmpty());
            QVERIFY(!await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::mpvNet)));
        }
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ExternalPlayerTest)
#include "test_external_player.moc"
