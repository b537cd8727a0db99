/*
 * Starts the built player shell as a child process and checks it only from outside. The shell must
 * load nothing but the loopback player page handed to it on standard input, must block popups and
 * navigation to other hosts, and must echo the page's console and title to standard error. A wrong
 * command line or bad input must be refused with exit code 2 and a message, and --help must answer
 * without any display. A local HttpServer serves the page for the first test; the others need no
 * server. The executable's path comes from a build-time macro.
 */
#include "http_server/http_server.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tarvo::http;

namespace {

QString shellProgram() {
    return QStringLiteral(TARVO_PLAYER_SHELL_PATH);
}

QProcessEnvironment shellEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This variable makes the shell echo page console lines and the title to standard error, which
    // is the only view the first test has of the page.
    env.insert("RIVEX_SHELL_ECHO_CONSOLE", "1");
    env.remove("QT_QPA_PLATFORM"); // a real window on the test's X display
    if (::geteuid() == 0) {
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium refuses its sandbox as root
    }
    return env;
}

// No display of any kind (the test itself runs on a virtual one).
QProcessEnvironment withoutDisplay() {
    // Starting from shellEnvironment keeps the echo and root switches; only the display variables
    // are taken away.
    QProcessEnvironment env = shellEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

} // namespace

class PlayerShellTest : public QObject {
    Q_OBJECT

private slots:
    // The page logs its path, tries to open a popup, tries to leave for another host after 100 ms,
    // and after 2 s logs the host it is on. The test passes only if it is still on the loopback
    // server, the popup came back null, and the server never saw /popup.html.
    void playsOnlyThePlayerPage() {
        int popupRequests = 0;
        // Every path gets the same page; only requests for the popup are counted.
        HttpServer server([&](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
            if (request.path == QLatin1String("/popup.html")) {
                ++popupRequests;
            }
            const QByteArray page =
                "<!doctype html><html><head><title>Match A v B</title></head><body><script>\n"
                "console.log('loaded ' + location.pathname + location.search);\n"
                "var w = window.open('/popup.html');\n"
                "console.log('popup blocked ' + (w === null));\n"
                "setTimeout(function () { location.href = 'http://192.0.2.1:9/away'; }, 100);\n"
                "setTimeout(function () { console.log('still on ' + location.host); }, 2000);\n"
                "</script></body></html>";
            response->send(200, {{"Content-Type", "text/html; charset=utf-8"}}, page);
        });
        QVERIFY(server.listen());
        // The token and a second query parameter are checked later to arrive intact, with the &
        // not cut off.
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/external_player.html?token=a&b=c").arg(server.port());

        QTemporaryDir appFolder;
        QProcess shell;
        shell.setProcessEnvironment(shellEnvironment());
        shell.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray output;
        // Standard error is collected as it arrives, because the shell keeps running until the
        // test terminates it.
        connect(&shell, &QProcess::readyReadStandardError, this,
                [&] { output += shell.readAllStandardError(); });
        // The address with its token comes on standard input, as the app hands it over.
        shell.start(shellProgram(), {appFolder.path()});
        QVERIFY2(shell.waitForStarted(), qPrintable(shell.errorString()));
        // One line followed by end of input is exactly what the shell expects on standard input.
        shell.write(url.toUtf8() + "\n");
        shell.closeWriteChannel();

        const QByteArray stillHere = "still on 127.0.0.1:" + QByteArray::number(server.port());
        // Waits up to 90 s for the line logged 2 s after load, which can only appear if the
        // navigation away was blocked; on failure the collected output is shown.
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains(stillHere), output.constData(), 90000);
        QVERIFY2(output.contains("loaded /external_player.html?token=a&b=c"), output.constData());
        QVERIFY2(output.contains("popup blocked true"), output.constData());
        QVERIFY2(output.contains("title: Match A v B"), output.constData());
        QCOMPARE(popupRequests, 0);

        // The shell must end on SIGTERM with a normal exit and code 0, not by a crash or a nonzero
        // code.
        shell.terminate();
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 0);
    }

    // A wrong command line, or standard input that gives no loopback player URL, is refused
    // before any window or web engine starts, with a message naming the mistake, and 2.
    void refusesForeignPlayerUrls_data() {
        // Only the first line of input counts: in "empty line" the valid URL on the second line is
        // ignored. "no port" lacks a newline and is still refused. The argument rows send a good
        // URL, so their refusal comes from the arguments alone.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        const QByteArray notLoopback = "standard input must give an http URL on 127.0.0.1 with a port";
        const QByteArray good = "http://127.0.0.1:9/external_player.html\n";
        QTest::newRow("no input") << QStringList{"/tmp"} << QByteArray() << notLoopback;
        QTest::newRow("empty line") << QStringList{"/tmp"} << QByteArray("\nhttp://127.0.0.1:9/\n")
                                    << notLoopback;
        QTest::newRow("remote host") << QStringList{"/tmp"} << QByteArray("http://example.com:80/x\n")
                                     << notLoopback;
        QTest::newRow("file url") << QStringList{"/tmp"} << QByteArray("file:///etc/passwd\n") << notLoopback;
        QTest::newRow("no port") << QStringList{"/tmp"} << QByteArray("http://127.0.0.1/x") << notLoopback;
        QTest::newRow("line too long")
            << QStringList{"/tmp"} << "http://127.0.0.1:9/?t=" + QByteArray(9000, 'a') + "\n"
            << QByteArray("the first line of standard input is too long");
        const QByteArray onCommandLine =
            "the player URL is read from standard input, never from the command line";
        QTest::newRow("url as argument")
            << QStringList{"/tmp", "--player-url=http://127.0.0.1:9/x"} << good << onCommandLine;
        QTest::newRow("url option alone")
            << QStringList{"/tmp", "--player-url", "http://127.0.0.1:9/"} << good << onCommandLine;
        QTest::newRow("unknown option")
            << QStringList{"/tmp", "--kiosk"} << good << QByteArray("unknown option '--kiosk'");
        QTest::newRow("second folder")
            << QStringList{"/tmp", "/var"} << good << QByteArray("unexpected argument '/var'");
    }

    // No display is given, so the expected message and code 2 can only appear if the check runs
    // before any window or web engine starts. The message must begin with the program's prefix and
    // point to --help.
    void refusesForeignPlayerUrls() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        QProcess shell;
        shell.setProcessEnvironment(withoutDisplay());
        shell.start(shellProgram(), arguments);
        QVERIFY(shell.waitForStarted(60000));
        shell.write(input);
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 2);
        const QByteArray error = shell.readAllStandardError();
        QVERIFY2(error.startsWith("rivex-player-shell: " + message), error.constData());
        QVERIFY(error.contains("--help"));
    }

    // --help needs no display: it answers before the window and the web engine exist.
    void answersHelpWithoutADisplay() {
        // Both spellings must print usage to standard output, exit 0, and leave standard error
        // empty.
        for (const char *help : {"--help", "-h"}) {
            QProcess shell;
            shell.setProcessEnvironment(withoutDisplay());
            shell.start(shellProgram(), {help});
            QVERIFY(shell.waitForFinished(60000));
            QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
            QCOMPARE(shell.exitCode(), 0);
            const QByteArray usage = shell.readAllStandardOutput();
            QVERIFY2(usage.startsWith("Usage: rivex-player-shell APP_FOLDER < URL\n"), usage.constData());
            QCOMPARE(shell.readAllStandardError(), QByteArray());
        }
    }
};

// The test process itself needs no GUI; only the child shell opens windows.
QTEST_GUILESS_MAIN(PlayerShellTest)
#include "test_player_shell.moc"
