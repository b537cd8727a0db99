// The command lines of tarvo-tv-pro and the benchmarks, run as real processes: --help and
// --version answer without a display and without starting the app, a wrong command line is
// refused with a message and 2, and the app still starts without arguments, quietly also
// where no session bus runs.
#include "fake_backend.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "program_run.h"

using namespace tarvo::test;

namespace {

// No display of any kind: a program that needed one would fail to start its platform.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    return env;
}

} // namespace

class CommandLinesTest : public QObject {
    Q_OBJECT

private slots:
    void appAnswersHelpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QByteArray>("output");
        const QByteArray version = "Tarvo TV Pro " TARVO_APP_VERSION "\n";
        QTest::newRow("--help, no display")
            << QStringList{"--help"} << false << QByteArray("Usage: tarvo-tv-pro");
        QTest::newRow("-h, no display") << QStringList{"-h"} << false << QByteArray("Usage: tarvo-tv-pro");
        QTest::newRow("--version, no display") << QStringList{"--version"} << false << version;
        QTest::newRow("-v, no display") << QStringList{"-v"} << false << version;
        // With a display it answers the same, and does not start the app.
        QTest::newRow("--help, a display")
            << QStringList{"--help"} << true << QByteArray("Usage: tarvo-tv-pro");
        QTest::newRow("--version, a display") << QStringList{"--version"} << true << version;
    }
    void appAnswersHelpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(QByteArray, output);
        QProcessEnvironment env = withoutDisplay();
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        const Ran ran = run(QStringLiteral(TARVO_APP_EXE), arguments, env, 120000);
        QVERIFY2(!ran.crashed, ran.err.constData());
        QCOMPARE(ran.exitCode, 0);
        QVERIFY2(ran.out.startsWith(output), ran.out.constData());
        QCOMPARE(ran.err, QByteArray());
        if (arguments.first().startsWith(u"-h") || arguments.first() == u"--help") {
            QVERIFY(ran.out.contains("--version"));
        }
    }

    void appRefusesAnythingElse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << QByteArray("tarvo-tv-pro: unknown option '--frobnicate'\n");
        QTest::newRow("a toolkit option") << QStringList{"-platform", "offscreen"}
                                          << QByteArray("tarvo-tv-pro: unknown option '-platform'\n");
        QTest::newRow("a file") << QStringList{"match.json"}
                                << QByteArray("tarvo-tv-pro: takes no arguments, got 'match.json'\n");
        QTest::newRow("help and more") << QStringList{"--help", "--version"}
                                       << QByteArray("tarvo-tv-pro: give one of --help and --version\n");
        QTest::newRow("a control character")
            << QStringList{"--\x1b[2Jx"} << QByteArray("tarvo-tv-pro: unknown option '--?[2Jx'\n");
    }
    void appRefusesAnythingElse() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Ran ran = run(QStringLiteral(TARVO_APP_EXE), arguments, withoutDisplay(), 120000);
        QVERIFY2(!ran.crashed, ran.err.constData());
        QCOMPARE(ran.exitCode, 2);
        QVERIFY2(ran.err.startsWith(message), ran.err.constData());
        QVERIFY(ran.err.contains("--help"));
        QCOMPARE(ran.out, QByteArray());
    }

    // No arguments: the app starts and shows its home page (here with its backend out of
    // reach: the keychain, the notifier, the network watch and the toolkit's accessibility
    // bridge are all set up by then). Without a session bus it does without one quietly: on
    // an X display libdbus would autolaunch a bus with dbus-launch; a stand-in for it on the
    // PATH records any such try, and nothing may complain about the bus on the terminal.
    void appStartsWithoutArgumentsAndWithoutASessionBus() {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "runs on the test's X display");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        const QString bin = home.filePath(QStringLiteral("bin"));
        const QString launched = home.filePath(QStringLiteral("dbus-launch-was-run"));
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(bin));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        QFile standIn(bin + QStringLiteral("/dbus-launch"));
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\necho \"$@\" >> '" + launched.toUtf8() + "'\nexit 1\n");
        standIn.close();
        QVERIFY(
            standIn.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
        for (const char *name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name).toLower()));
        }
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        env.insert(QStringLiteral("TARVO_AUTH_BASE_URL"), nowhere);
        env.insert(QStringLiteral("TARVO_API_BASE_URL"), nowhere);
        env.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("1"));

        // With the start-up probe the app quits by itself once its home page is drawn.
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TARVO_APP_EXE), {});
        QVERIFY(app.waitForFinished(120000));
        const QByteArray out = app.readAllStandardOutput();
        const QByteArray err = app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QVERIFY2(app.exitCode() == 0, err.constData());
        QVERIFY2(out.contains("{\"event\":\"home-frame\""), out.constData());
        QFile tried(launched);
        QVERIFY2(!tried.exists(), tried.open(QIODevice::ReadOnly) ? tried.readAll().constData() : "");
        QVERIFY2(!err.toLower().contains("dbus"), err.constData());
    }

#ifdef TARVO_BENCH_PROGRAMS
    // Every benchmark answers --help without a display and refuses what it does not know.
    void benchmarksAnswerHelp() {
        const QStringList programs = QString::fromUtf8(TARVO_BENCH_PROGRAMS).split(u'|', Qt::SkipEmptyParts);
        QVERIFY(!programs.isEmpty());
        for (const QString &program : programs) {
            const QString name = QFileInfo(program).fileName();
            const Ran help = run(program, {QStringLiteral("--help")}, withoutDisplay(), 120000);
            QVERIFY2(!help.crashed && help.exitCode == 0, qPrintable(name + u' ' + help.err));
            QVERIFY2(help.out.startsWith("Usage: " + name.toUtf8()), help.out.constData());
            const Ran wrong = run(program, {QStringLiteral("--frobnicate")}, withoutDisplay(), 120000);
            QVERIFY2(!wrong.crashed && wrong.exitCode == 2, qPrintable(name));
            QVERIFY2(wrong.err.startsWith(name.toUtf8() + ": unknown option '--frobnicate'"),
                     wrong.err.constData());
        }
        // A value that is no number.
        const Ran badNumber = run(programs.first(), {QStringLiteral("--runs"), QStringLiteral("many")},
                                  withoutDisplay(), 120000);
        QCOMPARE(badNumber.exitCode, 2);
        QVERIFY2(badNumber.err.contains("--runs needs a whole number"), badNumber.err.constData());
    }
#endif
};

QTEST_GUILESS_MAIN(CommandLinesTest)
#include "test_command_lines.moc"
