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
        for (const char *shot :
             {"00-announcement", "01-home-guest", "02-live", "03-highlight", "04-channels", "05-account",
              "06-login", "07-sign-up", "08-signed-in", "11-match-detail", "12-match-source-opening",
              "13-match-countdown", "14-settings", "16-settings-changed", "17-remove-device",
              "18-device-removed", "20-source-picker"}) {
            QVERIFY2(QFile::exists(shots + '/' + shot + ".png"), shot);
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

        // Then a channel's web player source plays in the embedded page.
        QTRY_VERIFY2_WITH_TIMEOUT(out.contains("tour: channel-embed-playing") || out.contains("tour: failed") ||
                                      app.state() == QProcess::NotRunning,
                                  out.constData(), 120000);
        QVERIFY2(out.contains("tour: channel-embed-playing"), out.constData());
        for (const char *shot : {"19-match-embedded", "22-channel-embedded"}) {
            QVERIFY2(QFile::exists(shots + '/' + shot + ".png"), shot);
        }

        QProcess::execute(QStringLiteral("pkill"), {"-TERM", "-P", QString::number(app.processId())});
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(AppEndToEndTest)
#include "test_app_end_to_end.moc"
