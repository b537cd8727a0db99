// The player window as the desktop sees it: a real shell window plays a real page on this
// test's private session bus; playerctl (a real MPRIS client) reads and steers it, and
// stand-in services record how the window keeps the screen on.
#include "inhibit_standin.h"
#include "player_harness.h"
#include "shell_process.h"
#include "test_media.h"
#include "test_origin.h"

#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Generous: a guard against hangs, not a speed check.
constexpr int kPlayTimeoutMs = 90000;
const QString kTitle = QStringLiteral("Harbour City v Northern Lights");
const QString kLeague = QStringLiteral("Coastal League");
const QString kLogo = QStringLiteral("https://img.example/logos/harbour.png");

QString stateText(const QJsonObject &state) {
    return state.value(QStringLiteral("state")).toString();
}

double currentTime(const QJsonObject &state) {
    return state.value(QStringLiteral("currentTime")).toDouble();
}

struct Run {
    int exitCode = -1;
    QString output;
};

// Runs playerctl to its end; the event loop keeps running meanwhile (the player server the
// window reads from lives in this process).
Run playerctl(const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("playerctl"), arguments);
    Run run;
    if (!process.waitForStarted(30000)) {
        run.output =
            QStringLiteral("playerctl did not start (scripts/setup installs it): ") + process.errorString();
        return run;
    }
    for (int i = 0; i < 600 && process.state() != QProcess::NotRunning; ++i)
        QTest::qWait(50);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (run.exitCode != 0)
        run.output += QStringLiteral(" | ") + QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

QStringList playersListed() {
    const Run listed = playerctl({QStringLiteral("--list-all")});
    return listed.exitCode == 0 ? listed.output.split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

} // namespace

class PlayerDesktopTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_media;
    QString m_file;

    // A session for the match clip, with what the desktop's media widgets show.
    QUrl openMatch(RivexPlayerServer &server, TestOrigin &origin) {
        serveFolder(origin, QStringLiteral("/file/"), m_file);
        LinkModel link;
        link.url = origin.url(QStringLiteral("/file/match.mp4"));
        json::OrderedJson session = rivexPlayerSessionFor(link, RivexPlayerLiveMode::live, kTitle);
        session["league"] = kLeague.toStdString();
        session["logoUrl"] = kLogo.toStdString();
        await(server.start());
        return server.createSessionUri(session);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs on a private session bus");
        QVERIFY(m_media.isValid());
        m_file = m_media.filePath(QStringLiteral("file"));
        QVERIFY(QDir().mkpath(m_file));
        // Long enough to pause and go on several times while it plays.
        QStringList arguments = testSignal();
        arguments[arguments.indexOf(QStringLiteral("-t")) + 1] = QStringLiteral("40");
        const QString problem =
            runFfmpeg(arguments + QStringList{"-movflags", "+faststart", m_file + "/match.mp4"});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Listed, read and steered by playerctl; the screen stays on only while it plays.
    void isAMediaPlayerThatKeepsTheScreenOn() {
        InhibitStandIn standIn({.portal = true});
        QVERIFY(standIn.ready());
        TestOrigin origin;
        RivexPlayerServer server(quickPolicy());
        const QUrl page = openMatch(server, origin);
        const QString token = QUrlQuery(page).queryItemValue(QStringLiteral("token"));
        QVERIFY(!token.isEmpty());

        ShellProcess shell(page);
        QVERIFY(shell.started());
        QVERIFY2(
            shell.waitFor([](const QJsonObject &state) { return currentTime(state) > 1.0; }, kPlayTimeoutMs),
            shell.describe().constData());

        const QString player = QStringLiteral("tarvo_tv_pro.instance%1").arg(shell.processId());
        // The window is the one player of its process (the browser inside publishes none).
        const QStringList ofThisWindow =
            playersListed().filter(QStringLiteral(".instance%1").arg(shell.processId()));
        QCOMPARE(ofThisWindow, QStringList{player});
        const auto ask = [&player](const QStringList &arguments) {
            return playerctl(QStringList{QStringLiteral("--player=") + player} + arguments);
        };
        QCOMPARE(ask({"metadata", "title"}).output, kTitle);
        QCOMPARE(ask({"metadata", "album"}).output, kLeague);
        QCOMPARE(ask({"metadata", "mpris:artUrl"}).output, kLogo);
        QCOMPARE(ask({"metadata", "mpris:trackid"}).output,
                 QStringLiteral("'/tv/tarvo/TarvoTvPro/track/1'")); // playerctl quotes paths
        // The session's address is a secret: nothing the desktop sees carries it.
        const Run everything = ask({"metadata"});
        QCOMPARE(everything.exitCode, 0);
        QVERIFY2(!everything.output.contains(token) && !everything.output.contains(u"127.0.0.1"),
                 qPrintable(everything.output));
        QCOMPARE(ask({"status"}).output, QStringLiteral("Playing"));
        QTRY_COMPARE_WITH_TIMEOUT(standIn.active(), 1, kPlayTimeoutMs);
        // Nor does the window's title, which every program on the desktop can read.
        const QList<QByteArray> lines = shell.output().split('\n');
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [](const QByteArray &line) { return line.startsWith("title: "); }));
        for (const QByteArray &line : lines) {
            if (line.startsWith("title: "))
                QVERIFY2(!line.contains(token.toUtf8()), line.constData());
        }

        // Pause, play and a jump, as media keys and a media widget send them.
        struct Step {
            QStringList command;
            QString pageState;
            QString status;
            int holds;
        };
        const Step steps[] = {
            {{"pause"}, "paused", "Paused", 0},
            {{"play"}, "playing", "Playing", 1},
            {{"play-pause"}, "paused", "Paused", 0},
            {{"play-pause"}, "playing", "Playing", 1},
        };
        for (const Step &step : steps) {
            const QByteArray what = step.command.join(u' ').toUtf8();
            QCOMPARE(ask(step.command).exitCode, 0);
            QVERIFY2(
                shell.waitFor([&](const QJsonObject &state) { return stateText(state) == step.pageState; },
                              kPlayTimeoutMs),
                what + "\n" + shell.describe());
            QTRY_COMPARE_WITH_TIMEOUT(ask({"status"}).output, step.status, kPlayTimeoutMs);
            QTRY_COMPARE_WITH_TIMEOUT(standIn.active(), step.holds, kPlayTimeoutMs);
        }
        QCOMPARE(ask({"position", "20"}).exitCode, 0);
        QVERIFY2(shell.waitFor([](const QJsonObject &state) { return currentTime(state) >= 20.0; },
                               kPlayTimeoutMs),
                 shell.describe().constData());
        const double position = ask({"position"}).output.toDouble();
        QVERIFY2(position >= 20.0 && position <= 40.0, qPrintable(ask({"position"}).output));

        // The window closes while playing: the hold goes with it, and so does the player.
        QVERIFY2(shell.terminate(), shell.describe().constData());
        QCOMPARE(standIn.active(), 0);
        QCOMPARE(standIn.calls().last(), QStringLiteral("portal close"));
        QVERIFY(!playersListed().contains(player));
    }

    // Without a session bus the window plays as before, holds nothing and does not fail.
    void playsWithoutASessionBus() {
        InhibitStandIn standIn({.portal = true, .screenSaver = true});
        QVERIFY(standIn.ready());
        TestOrigin origin;
        RivexPlayerServer server(quickPolicy());
        // Neither a bus address nor the per-user bus socket's folder.
        ShellProcess shell(openMatch(server, origin),
                           {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("XDG_RUNTIME_DIR")});
        QVERIFY(shell.started());
        QVERIFY2(
            shell.waitFor([](const QJsonObject &state) { return currentTime(state) > 1.0; }, kPlayTimeoutMs),
            shell.describe().constData());
        QVERIFY(!playersListed().contains(QStringLiteral("tarvo_tv_pro.instance%1").arg(shell.processId())));
        QVERIFY2(shell.terminate(), shell.describe().constData());
        QCOMPARE(standIn.calls(), QStringList());
    }
};

QTEST_MAIN(PlayerDesktopTest)
#include "test_player_desktop.moc"
