// The real app against the real reference backend: from the splash through the tour of the
// screens (the announcement, sign-up on the login page, a match and its source, the account
// panel, a channel and its source picker) to a Rivex Player window whose page plays the
// channel's live stream.
#include "backend_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tarvo::test;

class AppEndToEndTest : public QObject {
    Q_OBJECT

    // The tour's pictures are "<nn>-<name>.png", numbered 00, 01, ... in the order taken, with
    // no number skipped or repeated; each of `names` is among them.
    static void expectShots(const QString &folder, const QStringList &names) {
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        QStringList taken;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString number = QStringLiteral("%1-").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY2(files[i].startsWith(number), qPrintable(files.join(' ')));
            taken << files[i].mid(number.size()).chopped(4);
        }
        for (const QString &name : names) {
            QVERIFY2(taken.contains(name), qPrintable(name + QStringLiteral(" not in ") + taken.join(' ')));
        }
    }

private slots:
    void splashToPlayingPlayerWindow() {
        BackendProcess backend;
        QVERIFY(backend.start());
        QVERIFY2(backend.waitForMedia(), "the sample media could not be made");

        QTemporaryDir profile;
        const QString shots = profile.filePath("shots");
        const QString stateFile = profile.filePath("player-state.log");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM"); // real windows on the test's X display
        for (const char *name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            env.insert(name, profile.filePath(QString::fromLatin1(name).toLower()));
        }
        env.insert("TARVO_AUTH_BASE_URL", backend.baseUrl());
        env.insert("TARVO_API_BASE_URL", backend.baseUrl());
        env.insert("TARVO_DEMO_TOUR", shots);
        env.insert("RIVEX_SHELL_REPORT_STATE", stateFile);
        if (::geteuid() == 0) {
            env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium refuses its sandbox as root
        }

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray out;
        connect(&app, &QProcess::readyReadStandardOutput, this, [&] { out += app.readAllStandardOutput(); });
        app.start(QStringLiteral(TARVO_APP_EXE), {});
        QVERIFY(app.waitForStarted());

        QTRY_VERIFY2_WITH_TIMEOUT(out.contains("tour: player-started") || out.contains("tour: failed") ||
                                      app.state() == QProcess::NotRunning,
                                  out.constData(), 180000);
        QVERIFY2(out.contains("tour: player-started"), out.constData());
        QVERIFY2(out.contains("tour: match-source-started"), out.constData());
        QVERIFY2(out.contains("tour: device-removed"), out.constData());
        // The match's web player source played in the embedded page.
        QVERIFY2(out.contains("tour: match-embed-playing"), out.constData());
        // The pictures up to the player window; the demo script takes that one.
        expectShots(shots, {"announcement", "home-guest", "live", "highlight", "channels", "account", "login",
                            "sign-up", "signed-in", "match-detail", "match-source-opening", "match-embedded",
                            "match-countdown", "settings", "settings-changed", "remove-device",
                            "device-removed", "spoiler-free", "source-picker-dash", "source-picker"});
        // The DASH channel's sources show as working in its picture.
        QVERIFY2(out.contains("tour: dash-sources works works\n"), out.constData());
        if (QTest::currentTestFailed()) {
            return;
        }

        // The player window's page plays past 3 s of the live stream.
        double position = 0;
        QString lastState;
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                QFile file(stateFile);
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                for (const QByteArray &line : file.readAll().split('\n')) {
                    const QJsonObject state = QJsonDocument::fromJson(line.mid(line.indexOf('{'))).object();
                    if (!state.isEmpty()) {
                        lastState = QString::fromUtf8(line);
                        position = std::max(position, state.value("currentTime").toDouble());
                    }
                }
                return position > 3.0;
            }(),
            qPrintable(lastState), 120000);

        // As the demo script does: the whole screen with the player window, under the name the
        // tour gave it.
        const QByteArray started = "tour: player-started ";
        const qsizetype at = out.indexOf(started);
        const QString playerShot =
            QString::fromUtf8(out.mid(at + started.size()).split('\n').value(0)).trimmed();
        QVERIFY2(playerShot.endsWith(QStringLiteral("-rivex-player")), out.constData());
        QCOMPARE(QProcess::execute(QStringLiteral("import"),
                                   {"-window", "root", shots + '/' + playerShot + QStringLiteral(".png")}),
                 0);

        // Then a channel's web player source plays in the embedded page.
        QTRY_VERIFY2_WITH_TIMEOUT(out.contains("tour: channel-embed-playing") ||
                                      out.contains("tour: failed") || app.state() == QProcess::NotRunning,
                                  out.constData(), 120000);
        QVERIFY2(out.contains("tour: channel-embed-playing"), out.constData());
        expectShots(shots, {"rivex-player", "channel-embedded"});

        QProcess::execute(QStringLiteral("pkill"), {"-TERM", "-P", QString::number(app.processId())});
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(AppEndToEndTest)
#include "test_app_end_to_end.moc"
