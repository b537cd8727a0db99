#include "test_platform.h"

#include "desktop/app/external_player_prefs.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

using Headers = HeaderMap;

namespace {

// A stand-in for VLC that records its arguments, one per line.
QString writeFakeVlc(const QTemporaryDir &dir, const QString &record)
{
    const QString path = dir.filePath("vlc");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        qFatal("cannot write fake vlc");
    }
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() + ".tmp'\n"
                 "mv '" + record.toUtf8() + ".tmp' '" + record.toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

class ExternalPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void choiceInPreferences()
    {
        MemoryPreferences preferences;
        QCOMPARE(ExternalPlayerPrefs::load(preferences), ExternalPlayer::builtIn);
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
        QCOMPARE(preferences.values.value("external_player"), QStringLiteral("vlc"));
        QCOMPARE(ExternalPlayerPrefs::availableForPlatform(),
                 (QList<ExternalPlayer>{ExternalPlayer::builtIn, ExternalPlayer::vlc}));
        QCOMPARE(externalPlayerLabel(ExternalPlayer::builtIn), QStringLiteral("Rivex Player"));
    }

    void vlcArguments_data()
    {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QStringList>("arguments");
        const QString url = "https://cdn.example/a.m3u8";
        QTest::newRow("none") << Headers{} << QStringList{url};
        QTest::newRow("user agent only") << Headers{{"User-Agent", "UA 1"}}
                                         << QStringList{url, ":http-user-agent=UA 1"};
        QTest::newRow("referer, agent, origin dropped")
            << Headers{{"Referer", "https://r/"}, {"User-Agent", "UA"}, {"Origin", "https://o"}}
            << QStringList{"--http-referrer", "https://r/", url, ":http-user-agent=UA"};
    }

    void vlcArguments()
    {
        QFETCH(Headers, headers);
        QFETCH(QStringList, arguments);
        QCOMPARE(ExternalPlayerPrefs::vlcArguments("https://cdn.example/a.m3u8", headers), arguments);
    }

    void findsPrograms()
    {
        QTemporaryDir dir;
        const QString first = writeFakeVlc(dir, dir.filePath("unused"));
        QCOMPARE(await(ExternalPlayerPrefs::findBinary({dir.filePath("missing"), first})), first);
        QCOMPARE(await(ExternalPlayerPrefs::findBinary({"sh", first})), QStringLiteral("sh")); // the name, not its path
        QVERIFY(!await(ExternalPlayerPrefs::findBinary({"no-such-program-tarvo", dir.filePath("nope")})));
        QVERIFY(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::builtIn)));
        QVERIFY(!await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::mpvNet)));
    }

    void launchesVlc()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath("args.txt");
        writeFakeVlc(dir, record);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);

        QVERIFY(await(ExternalPlayerPrefs::isInstalled(ExternalPlayer::vlc)));
        const PlayerLaunchResult result = await(ExternalPlayerPrefs::launch(
            ExternalPlayer::vlc, "https://cdn.example/a.m3u8",
            {{"Referer", "https://r.example/"}, {"User-Agent", "Agent/1.0"}}));
        QVERIFY(result.ok);
        QVERIFY(!result.message);
        QTRY_VERIFY(QFile::exists(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"--http-referrer", "https://r.example/", "https://cdn.example/a.m3u8",
                              ":http-user-agent=Agent/1.0"}));

        // A stream address that is not a URL never reaches the player.
        QFile::remove(record);
        const PlayerLaunchResult option =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::vlc, "--extraintf=lua", {}));
        QVERIFY(!option.ok);
        QVERIFY(option.message->startsWith("Invalid argument(s): "));
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
        qputenv("PATH", oldPath);
    }

    void launchWithoutPlayer()
    {
        const PlayerLaunchResult builtIn =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::builtIn, "https://a/b.m3u8", {}));
        QVERIFY(!builtIn.ok && !builtIn.message);
        const PlayerLaunchResult mpv = await(ExternalPlayerPrefs::launch(ExternalPlayer::mpvNet, "https://a/b.m3u8", {}));
        QVERIFY(!mpv.ok && !mpv.message);

        if (!ExternalPlayerPrefs::vlcCandidates().contains("/usr/bin/vlc") || QFile::exists("/usr/bin/vlc") ||
            QFile::exists("/snap/bin/vlc")) {
            QSKIP("VLC is installed here; the not-found path cannot be shown");
        }
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QByteArray("/usr/bin:/bin"));
        if (await(ExternalPlayerPrefs::findBinary({"vlc"}))) {
            qputenv("PATH", oldPath);
            QSKIP("VLC is on PATH here");
        }
        const PlayerLaunchResult missing =
            await(ExternalPlayerPrefs::launch(ExternalPlayer::vlc, "https://a/b.m3u8", {}));
        qputenv("PATH", oldPath);
        QVERIFY(!missing.ok);
        QCOMPARE(missing.message, QStringLiteral("VLC not found. Install from www.videolan.org"));
    }
};

QTEST_GUILESS_MAIN(ExternalPlayerTest)
#include "test_external_player.moc"
