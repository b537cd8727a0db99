#include "http_server/http_server.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tarvo::http;

namespace {

QString shellProgram()
{
    return QStringLiteral(TARVO_PLAYER_SHELL_PATH);
}

QProcessEnvironment shellEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RIVEX_SHELL_ECHO_CONSOLE", "1");
    env.remove("QT_QPA_PLATFORM"); // a real window on the test's X display
    if (::geteuid() == 0) {
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium refuses its sandbox as root
    }
    return env;
}

} // namespace

class PlayerShellTest : public QObject {
    Q_OBJECT

private slots:
    void playsOnlyThePlayerPage()
    {
        int popupRequests = 0;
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
        const QString url = QStringLiteral("http://127.0.0.1:%1/external_player.html?token=a&b=c").arg(server.port());

        QTemporaryDir appFolder;
        QProcess shell;
        shell.setProcessEnvironment(shellEnvironment());
        shell.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray output;
        connect(&shell, &QProcess::readyReadStandardError, this, [&] { output += shell.readAllStandardError(); });
        shell.start(shellProgram(), {appFolder.path(), "--player-url=" + url});
        QVERIFY2(shell.waitForStarted(), qPrintable(shell.errorString()));

        const QByteArray stillHere = "still on 127.0.0.1:" + QByteArray::number(server.port());
        QTRY_VERIFY2_WITH_TIMEOUT(output.contains(stillHere), output.constData(), 90000);
        QVERIFY2(output.contains("loaded /external_player.html?token=a&b=c"), output.constData());
        QVERIFY2(output.contains("popup blocked true"), output.constData());
        QVERIFY2(output.contains("title: Match A v B"), output.constData());
        QCOMPARE(popupRequests, 0);

        shell.terminate();
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 0);
    }

    void refusesForeignPlayerUrls_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no url") << QStringList{"/tmp"};
        QTest::newRow("remote host") << QStringList{"/tmp", "--player-url=http://example.com:80/x"};
        QTest::newRow("file url") << QStringList{"/tmp", "--player-url=file:///etc/passwd"};
        QTest::newRow("no port") << QStringList{"/tmp", "--player-url=http://127.0.0.1/x"};
    }

    void refusesForeignPlayerUrls()
    {
        QFETCH(QStringList, arguments);
        QProcess shell;
        shell.setProcessEnvironment(shellEnvironment());
        shell.start(shellProgram(), arguments);
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(PlayerShellTest)
#include "test_player_shell.moc"
