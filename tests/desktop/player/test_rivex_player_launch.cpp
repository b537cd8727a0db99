#include "await.h"
#include "loopback_fetch.h"
#include "test_platform.h"

#include "desktop/features/player/rivex_player/rivex_electron_shell_launcher.h"
#include "desktop/features/player/rivex_player/rivex_player_links.h"
#include "desktop/features/player/rivex_player/rivex_player_manager.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"
#include "shared/util/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>

using namespace tarvo;
using namespace tarvo::test;

namespace {

LinkModel makeLink(const QString &url, const QString &type = QStringLiteral("normal")) {
    LinkModel l;
    l.url = url;
    l.type = type;
    return l;
}

// Lines of a log without their time stamps.
QStringList logEvents(const QString &path) {
    QFile file(path);
    QStringList out;
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            out << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        }
    }
    return out;
}

QStringList eventsNamed(const QString &path, const QString &event) {
    QStringList out;
    for (const QString &line : logEvents(path)) {
        if (line.startsWith(event + u' ')) {
            out << line;
        }
    }
    return out;
}

// Shell folders in a temporary place: a folder with the marker file and the stand-in program
// under the shell's program name, or parts of that.
class ShellFolders {
public:
    QString folder(const QString &name, bool marker, bool program, bool executable = true) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        if (marker) {
            QFile file(RivexElectronShellLauncher::markerPathIn(path));
            file.open(QIODevice::WriteOnly);
        }
        if (program) {
            const QString target = RivexElectronShellLauncher::programPathIn(path);
            if (executable) {
                QFile::link(QStringLiteral(STAND_IN_SHELL), target);
            } else {
                QFile file(target);
                file.open(QIODevice::WriteOnly);
                file.write("not a program");
            }
        }
        return path;
    }
    QString logPath() const { return dir.filePath(QStringLiteral("state/rivex_player.log")); }
    RivexPlayerLog log() const { return RivexPlayerLog(logPath()); }

    // What the stand-in recorded in a folder: "start <pid> <argc>\t<args>" and "term <pid>".
    static QStringList launches(const QString &folder) {
        QFile file(folder + QStringLiteral("/launches.log"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
};

bool processAlive(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

Q_DECLARE_METATYPE(tarvo::LinkModel)

class RivexPlayerLaunchTest : public QObject {
    Q_OBJECT

private slots:
    void playKeys_data() {
        QTest::addColumn<LinkModel>("a");
        QTest::addColumn<LinkModel>("b");
        QTest::addColumn<bool>("same");

        LinkModel withReferer = makeLink("https://cdn.example/live.m3u8");
        withReferer.referer = "https://site.example/";
        LinkModel withKid = makeLink("https://cdn.example/live.m3u8");
        withKid.kid = " 0123 ";
        LinkModel otherKid = withKid;
        otherKid.kid = "4567";
        LinkModel trimmedKid = makeLink("https://cdn.example/live.m3u8");
        trimmedKid.kid = "0123";

        QTest::newRow("pipe headers and referer are not part of the key")
            << makeLink("https://cdn.example/live.m3u8|Referer=https%3A%2F%2Fa.example%2F&User-Agent=x")
            << withReferer << true;
        QTest::newRow("kid is part of the key") << withKid << otherKid << false;
        QTest::newRow("kid is trimmed") << withKid << trimmedKid << true;
        QTest::newRow("youtube forms with one id")
            << makeLink(" https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ ", " YouTube ")
            << makeLink("https://youtu.be/dQw4w9WgXcQ", "youtube") << true;
        QTest::newRow("youtube and a stream of the same address")
            << makeLink("https://youtu.be/dQw4w9WgXcQ", "youtube") << makeLink("https://youtu.be/dQw4w9WgXcQ")
            << false;
    }

    void playKeys() {
        QFETCH(LinkModel, a);
        QFETCH(LinkModel, b);
        QFETCH(bool, same);
        QCOMPARE(rivexPlayerPlayKeyFor(a) == rivexPlayerPlayKeyFor(b), same);
    }

    void playKeyForms() {
        LinkModel stream = makeLink(" https://cdn.example/a.m3u8|Referer=x ");
        stream.kid = " k1 ";
        stream.key = "v1";
        QCOMPARE(rivexPlayerPlayKeyFor(stream), QStringLiteral("stream|https://cdn.example/a.m3u8|k1|v1"));
        QCOMPARE(rivexPlayerPlayKeyFor(makeLink("https://youtu.be/dQw4w9WgXcQ", "youtube")),
                 QStringLiteral("youtube:dQw4w9WgXcQ"));
        // No id: the trimmed address itself.
        QCOMPARE(rivexPlayerPlayKeyFor(makeLink(" https://youtu.be/short ", "youtube")),
                 QStringLiteral("https://youtu.be/short"));
        LinkModel noUrl;
        noUrl.type = "youtube";
        QCOMPARE(rivexPlayerPlayKeyFor(noUrl), QString());
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 rivexPlayerPlayKeyFor(makeLink("https://a.example/x|Referer=%zz")));
    }

    void forcedLinks_data() {
        QTest::addColumn<LinkModel>("link");
        QTest::addColumn<bool>("forced");
        QTest::newRow("youtube type, capitals and blanks")
            << makeLink("https://x.example/", " YouTube ") << true;
        QTest::newRow("mpd type") << makeLink("https://x.example/a", "MPD") << true;
        QTest::newRow("dash type") << makeLink("https://x.example/a", "dash") << true;
        QTest::newRow("upper-case .MPD with a query")
            << makeLink("https://x.example/live/Stream.MPD?t=1") << true;
        QTest::newRow(".mpd with pipe headers") << makeLink("https://x.example/a.mpd|Referer=y") << true;
        QTest::newRow("further extension after mpd") << makeLink("https://x.example/a.mpd.m3u8") << false;
        QTest::newRow("hls") << makeLink("https://x.example/a.m3u8") << false;
        QTest::newRow("no url") << LinkModel{} << false;
    }

    void forcedLinks() {
        QFETCH(LinkModel, link);
        QFETCH(bool, forced);
        QCOMPARE(shouldForceRivexPlayer(link), forced);
    }

    void windowCountPreference() {
        MemoryPreferences preferences;
        QCOMPARE(RivexPlayerWindowPrefs::loadMaxWindows(preferences), 1);
        const QList<std::pair<QString, int>> stored{{"0", 1},  {"9", 4},    {"3", 3},
                                                    {"-2", 1}, {"lots", 1}, {"", 1}};
        for (const auto &[text, expected] : stored) {
            preferences.values.insert(RivexPlayerWindowPrefs::kPreferenceKey, text);
            QCOMPARE(RivexPlayerWindowPrefs::loadMaxWindows(preferences), expected);
        }
        RivexPlayerWindowPrefs::saveMaxWindows(preferences, 7);
        QCOMPARE(preferences.values.value(RivexPlayerWindowPrefs::kPreferenceKey), QStringLiteral("4"));
        RivexPlayerWindowPrefs::saveMaxWindows(preferences, 0);
        QCOMPARE(preferences.values.value(RivexPlayerWindowPrefs::kPreferenceKey), QStringLiteral("1"));
    }

    void shellSearchOrderAndLaunch() {
        ShellFolders folders;
        const QString none = folders.folder("none", false, false);
        const QString markerOnly = folders.folder("marker-only", true, false);
        const QString shell = folders.folder("shell", true, true);
        const QString later = folders.folder("later", true, true);
        RivexElectronShellLauncher launcher(folders.log(), QStringList{none, markerOnly, shell, later});

        const QUrl uri(QStringLiteral("http://127.0.0.1:4321/external_player.html?token=a-b_c&x=1"));
        await(launcher.launch(uri));

        const QStringList events = logEvents(folders.logPath());
        const QStringList expected{
            "shell-candidate appDirectory=" + none +
                " mainJs=" + RivexElectronShellLauncher::markerPathIn(none) + " hasMain=false",
            "shell-candidate appDirectory=" + markerOnly +
                " mainJs=" + RivexElectronShellLauncher::markerPathIn(markerOnly) + " hasMain=true",
            "shell-candidate executable=" + RivexElectronShellLauncher::programPathIn(markerOnly) +
                " exists=false",
            "shell-candidate appDirectory=" + shell +
                " mainJs=" + RivexElectronShellLauncher::markerPathIn(shell) + " hasMain=true",
            "shell-candidate executable=" + RivexElectronShellLauncher::programPathIn(shell) + " exists=true",
            // The session token is masked in the log.
            "shell-start executable=" + RivexElectronShellLauncher::programPathIn(shell) +
                " appDirectory=" + shell + " uri=http://127.0.0.1:4321/external_player.html?token=...&x=1",
        };
        QCOMPARE(events.mid(0, expected.size()), expected);
        const std::optional<qint64> pid = launcher.runningPid();
        QVERIFY(pid);
        QCOMPARE(events.value(expected.size()), "shell-pid pid=" + QString::number(*pid));

        // One argument, the folder; the URI (token, "&" and "=" included) comes as one line on
        // standard input, never on the command line.
        QTRY_COMPARE(ShellFolders::launches(shell).size(), 1);
        QCOMPARE(ShellFolders::launches(shell).first(),
                 QStringLiteral("start %1 1\t%2\tinput=%3").arg(*pid).arg(shell, uri.toString()));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(*pid));
        QVERIFY(commandLine.open(QIODevice::ReadOnly));
        QVERIFY(!commandLine.readAll().contains("token="));
        QVERIFY(ShellFolders::launches(later).isEmpty());

        // A second launch ends the first process first; its late exit leaves the new one alone.
        QSignalSpy exits(&launcher, &RivexElectronShellLauncher::shellExited);
        await(launcher.launch(uri));
        const std::optional<qint64> second = launcher.runningPid();
        QVERIFY(second && *second != *pid);
        QTRY_VERIFY(ShellFolders::launches(shell).join('\n').contains("start " + QString::number(*second)));
        QTRY_VERIFY(exits.size() == 1);
        QCOMPARE(exits.first().at(0).toLongLong(), *pid);
        QCOMPARE(launcher.runningPid(), second);
        QVERIFY(ShellFolders::launches(shell).contains("term " + QString::number(*pid)));

        launcher.close();
        QCOMPARE(launcher.runningPid(), std::nullopt);
        QTRY_VERIFY(exits.size() == 2);
        QVERIFY(!processAlive(*second));
        launcher.close(); // nothing left to close
        QCOMPARE(eventsNamed(folders.logPath(), "shell-exit"),
                 QStringList({"shell-exit exitCode=0", "shell-exit exitCode=0"}));
    }

    void shellFailures() {
        ShellFolders folders;
        const QUrl uri(QStringLiteral("http://127.0.0.1:4321/external_player.html?token=t"));

        // Nothing found.
        RivexElectronShellLauncher missing(folders.log(), QStringList{folders.folder("empty", false, false)});
        try {
            await(missing.launch(uri));
            QFAIL("a missing shell must fail the launch");
        } catch (const std::exception &error) {
            QCOMPARE(errorText(error),
                     QStringLiteral("Unsupported operation: Rivex Player Electron shell was not found"));
        }
        QCOMPARE(eventsNamed(folders.logPath(), "shell-missing"),
                 QStringList{"shell-missing uri=http://127.0.0.1:4321/external_player.html?token=..."});

        // A program that cannot run: its start error, and nothing held.
        RivexElectronShellLauncher broken(folders.log(),
                                          QStringList{folders.folder("broken", true, true, false)});
        QVERIFY_THROWS_EXCEPTION(GeneralException, await(broken.launch(uri)));
        QCOMPARE(broken.runningPid(), std::nullopt);

        // A shell that ends at once still launched; its exit is only logged, and close() after
        // it does nothing.
        const QString quitting = folders.folder("quitting", true, true);
        QFile code(quitting + "/exit-code");
        QVERIFY(code.open(QIODevice::WriteOnly));
        code.write("3");
        code.close();
        RivexElectronShellLauncher launcher(folders.log(), QStringList{quitting});
        QSignalSpy exits(&launcher, &RivexElectronShellLauncher::shellExited);
        await(launcher.launch(uri));
        QTRY_COMPARE(exits.size(), 1);
        QCOMPARE(exits.first().at(1).toInt(), 3);
        QCOMPARE(launcher.runningPid(), std::nullopt);
        launcher.close();
        QCOMPARE(eventsNamed(folders.logPath(), "shell-exit"), QStringList{"shell-exit exitCode=3"});
    }

    void launcherOpensOneWindow() {
        ShellFolders folders;
        const QString shell = folders.folder("shell", true, true);
        RivexPlayerLauncher launcher(
            std::make_unique<RivexPlayerServer>(RivexPlayerServerPolicy{}, folders.log()),
            std::make_unique<RivexElectronShellLauncher>(folders.log(), QStringList{shell}));
        LinkModel stream = makeLink("https://cdn.example/live.m3u8|Referer=https%3A%2F%2Fsite.example%2F");
        stream.kid = "  ";
        stream.key = "abc";
        const RivexPlayerLaunchResult result = await(launcher.launchLink(
            stream, RivexPlayerLiveMode::auto_, QStringLiteral("Final, live"),
            PlayMeta{QStringLiteral("Cup"), QStringLiteral("https://img.example/cup.png")}));
        QCOMPARE(result, RivexPlayerLaunchResult::success());

        QCOMPARE(
            eventsNamed(folders.logPath(), "launch-request"),
            QStringList{
                "launch-request title=Final, live manifestUrl=https://cdn.example/live.m3u8 liveMode=auto "
                "type=normal kidPresent=false keyPresent=true headers={Referer:https://site.example/} "
                "logPath=" +
                folders.logPath()});
        // The shell got the session page, and the page's session is there.
        QTRY_COMPARE(ShellFolders::launches(shell).size(), 1);
        const QString launched = ShellFolders::launches(shell).first();
        const QString marker = QStringLiteral("\tinput=");
        QVERIFY(launched.contains(marker));
        const QString uri = launched.mid(launched.indexOf(marker) + marker.size());
        const QString token = QUrlQuery(QUrl(uri)).queryItemValue("token");
        QVERIFY(token.size() > 8);

        // The log names the page with its token masked.
        const QString logged = QString(uri).replace(token, RivexPlayerLog::maskToken(token));
        QCOMPARE(eventsNamed(folders.logPath(), "launch-player-url"),
                 QStringList{"launch-player-url uri=" + logged});
        QCOMPARE(eventsNamed(folders.logPath(), "launch-success"),
                 QStringList{"launch-success uri=" + logged});
        const Fetched session = fetch(
            QUrl(QStringLiteral("http://127.0.0.1:%1/session/%2").arg(launcher.server().port()).arg(token)));
        QCOMPARE(session.status, 200);
        QVERIFY(session.body.contains("\"manifestUrl\":\"https://cdn.example/live.m3u8\""));
        QVERIFY(session.body.contains("\"league\":\"Cup\",\"logoUrl\":\"https://img.example/cup.png\""));

        // Closing ends the shell and the server.
        const std::optional<qint64> pid = launcher.shellLauncher().runningPid();
        QVERIFY(pid);
        await(launcher.close());
        QVERIFY(!launcher.server().isListening());
        QTRY_VERIFY(!processAlive(*pid));
    }

    void launcherFailures_data() {
        QTest::addColumn<LinkModel>("link");
        QTest::addColumn<bool>("shellPresent");
        QTest::addColumn<QString>("message");
        QTest::newRow("youtube id of 10 characters")
            << makeLink("https://www.youtube.com/watch?a=1&v=dQw4w9WgXc", "youtube") << true
            << "Invalid argument(s): Cannot extract YouTube video ID";
        QTest::newRow("no shell") << makeLink("https://cdn.example/a.m3u8") << false
                                  << "Unsupported operation: Rivex Player Electron shell was not found";
        QTest::newRow("malformed pipe header")
            << makeLink("https://cdn.example/a.m3u8|Referer=%G1") << true << QString();
    }

    void launcherFailures() {
        QFETCH(LinkModel, link);
        QFETCH(bool, shellPresent);
        QFETCH(QString, message);
        ShellFolders folders;
        const QString shell = folders.folder("shell", shellPresent, shellPresent);
        RivexPlayerLauncher launcher(
            std::make_unique<RivexPlayerServer>(RivexPlayerServerPolicy{}, folders.log()),
            std::make_unique<RivexElectronShellLauncher>(folders.log(), QStringList{shell}));
        const RivexPlayerLaunchResult result =
            await(launcher.launchLink(link, RivexPlayerLiveMode::live, QStringLiteral("T")));
        QVERIFY(!result.ok);
        QVERIFY(result.message && !result.message->isEmpty());
        if (!message.isEmpty()) {
            QCOMPARE(*result.message, message);
        }
        QCOMPARE(eventsNamed(folders.logPath(), "launch-error"),
                 QStringList{"launch-error error=" + *result.message});
        QVERIFY(eventsNamed(folders.logPath(), "launch-success").isEmpty());
        QVERIFY(ShellFolders::launches(shell).isEmpty());
        await(launcher.close());
    }

    void windowSlots() {
        ShellFolders folders;
        const QString shell = folders.folder("shell", true, true);
        auto preferences = std::make_shared<MemoryPreferences>();
        QList<std::shared_ptr<RivexPlayerLauncher>> made;
        // What was still open each time a new window was about to be made.
        QList<int> openBeforeEach;
        RivexPlayerManager manager(preferences, [&] {
            int open = 0;
            for (const auto &launcher : made) {
                open += launcher->server().isListening() ? 1 : 0;
                if (launcher->server().isListening() != launcher->shellLauncher().runningPid().has_value()) {
                    qFatal("server and shell of one window disagree");
                }
            }
            openBeforeEach << open;
            made << std::make_shared<RivexPlayerLauncher>(
                std::make_unique<RivexPlayerServer>(RivexPlayerServerPolicy{}, folders.log()),
                std::make_unique<RivexElectronShellLauncher>(folders.log(), QStringList{shell}));
            return made.last();
        });
        const auto play = [&](const QString &name) {
            return await(manager.launchLink(makeLink("https://cdn.example/" + name + ".m3u8"),
                                            RivexPlayerLiveMode::live, name));
        };
        const auto key = [](const QString &name) { return "stream|https://cdn.example/" + name + ".m3u8||"; };

        // Limit 1 (nothing stored): B closes A before it opens; A again replaces A.
        QVERIFY(play("A").ok);
        QVERIFY(play("B").ok);
        QCOMPARE(openBeforeEach, QList<int>({0, 0}));
        QVERIFY(!made[0]->server().isListening());
        QCOMPARE(manager.windowKeys(), QStringList{key("B")});
        QVERIFY(play("B").ok);
        QCOMPARE(openBeforeEach.last(), 0);
        QCOMPARE(manager.windowKeys(), QStringList{key("B")});

        // Limit 3, read at the next launch: B again goes to the end; D evicts the oldest only.
        RivexPlayerWindowPrefs::saveMaxWindows(*preferences, 3);
        QVERIFY(play("A").ok);
        QVERIFY(play("C").ok);
        QCOMPARE(manager.windowKeys(), QStringList({key("B"), key("A"), key("C")}));
        const std::shared_ptr<RivexPlayerLauncher> firstB = made[2];
        QVERIFY(play("A").ok);
        QCOMPARE(manager.windowKeys(), QStringList({key("B"), key("C"), key("A")}));
        QVERIFY(firstB->server().isListening());
        QVERIFY(play("D").ok);
        QCOMPARE(manager.windowKeys(), QStringList({key("C"), key("A"), key("D")}));
        QVERIFY(!firstB->server().isListening());
        QCOMPARE(openBeforeEach.last(), 2);

        // A failed launch still closes the evicted window, and its own launcher is closed.
        RivexPlayerWindowPrefs::saveMaxWindows(*preferences, 1);
        const RivexPlayerLaunchResult failed = await(manager.launchLink(
            makeLink("https://youtu.be/short", "youtube"), RivexPlayerLiveMode::live, QStringLiteral("Y")));
        QCOMPARE(failed.message, QStringLiteral("Invalid argument(s): Cannot extract YouTube video ID"));
        QVERIFY(manager.windowKeys().isEmpty());
        for (const auto &launcher : made) {
            QVERIFY(!launcher->server().isListening());
        }

        // A link whose headers cannot be read costs no open window.
        QVERIFY(play("E").ok);
        const RivexPlayerLaunchResult unreadable =
            await(manager.launchLink(makeLink("https://cdn.example/F.m3u8|Referer=%G1"),
                                     RivexPlayerLiveMode::live, QStringLiteral("F")));
        QVERIFY(!unreadable.ok);
        QCOMPARE(manager.windowKeys(), QStringList{key("E")});
        QVERIFY(made[made.size() - 2]->server().isListening());

        for (const auto &launcher : made) {
            await(launcher->close());
        }
    }
};

QTEST_GUILESS_MAIN(RivexPlayerLaunchTest)
#include "test_rivex_player_launch.moc"
