// One app per user and data folder, over real local sockets: the first start listens, a
// later one (in this process or another) makes it raise its window, a socket left by a killed
// app is taken over, and whatever else a local peer sends is ignored.
#include "desktop/app/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using tarvo::SingleInstance;

namespace {

// The child mode: listen on the path given and wait to be killed.
constexpr char kHoldVariable[] = "TARVO_TEST_HOLD_INSTANCE";

int holdInstance(int argc, char *argv[], const QString &path) {
    QCoreApplication app(argc, argv);
    SingleInstance instance(path);
    if (instance.start() != SingleInstance::Outcome::Primary) {
        std::fprintf(stderr, "not primary: %s\n", qPrintable(instance.error()));
        return 3;
    }
    std::puts("listening");
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void firstListensLaterStartsRaiseIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sock");
        SingleInstance first(path);
        QCOMPARE(first.start(), SingleInstance::Outcome::Primary);
        QVERIFY(QFileInfo(path).exists());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        for (int start = 1; start <= 2; ++start) {
            SingleInstance later(path);
            QCOMPARE(later.start(), SingleInstance::Outcome::RaisedOther);
            QTRY_COMPARE(raised.count(), start);
        }
        // A started instance does not decide again.
        QCOMPARE(first.start(), SingleInstance::Outcome::Primary);
    }

    void anotherProcessRaisesAndItsLeftoverSocketIsTakenOver() {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sock");
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kHoldVariable, path);
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted());
        QByteArray out;
        QTRY_VERIFY2((out += holder.readAllStandardOutput()).contains("listening") ||
                         holder.state() == QProcess::NotRunning,
                     "the holder did not listen");
        QCOMPARE(holder.state(), QProcess::Running);

        SingleInstance second(path);
        QCOMPARE(second.start(), SingleInstance::Outcome::RaisedOther);

        // Killed, it leaves its socket file behind; nobody answers on it any more.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(QFileInfo(path).exists());
        QLocalSocket probe;
        probe.connectToServer(path);
        QVERIFY(!probe.waitForConnected(1000));

        SingleInstance next(path);
        QCOMPARE(next.start(), SingleInstance::Outcome::Primary);
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        SingleInstance after(path);
        QCOMPARE(after.start(), SingleInstance::Outcome::RaisedOther);
        QTRY_COMPARE(raised.count(), 1);
    }

    void onlyTheRaiseLineRaises_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("raises");
        QTest::newRow("raise line") << QByteArray("raise\n") << 1;
        QTest::newRow("raise line, then more") << QByteArray("raise\nraise\nraise\n") << 1;
        QTest::newRow("no line end") << QByteArray("raise") << 0;
        QTest::newRow("other case") << QByteArray("RAISE\n") << 0;
        QTest::newRow("leading space") << QByteArray(" raise\n") << 0;
        QTest::newRow("carriage return") << QByteArray("raise\r\n") << 0;
        QTest::newRow("leading zero byte") << QByteArray("\0raise\n", 7) << 0;
        QTest::newRow("split word") << QByteArray("rais\ne\n") << 0;
        QTest::newRow("raise after the limit") << QByteArray(SingleInstance::kMaxMessage, ' ') + "raise\n"
                                               << 0;
        QTest::newRow("a megabyte") << QByteArray(1 << 20, 'x') << 0;
    }

    void onlyTheRaiseLineRaises() {
        QFETCH(QByteArray, message);
        QFETCH(int, raises);
        QTemporaryDir dir;
        const QString path = dir.filePath("app.sock");
        SingleInstance first(path);
        QCOMPARE(first.start(), SingleInstance::Outcome::Primary);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        // The peer stays connected: the listener ends the connection when it has read a line,
        // its limit, or waited long enough, and decides before that.
        QLocalSocket peer;
        peer.connectToServer(path);
        QVERIFY(peer.waitForConnected());
        peer.write(message);
        QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(raised.count(), raises);

        // The listener still serves.
        SingleInstance later(path);
        QCOMPARE(later.start(), SingleInstance::Outcome::RaisedOther);
        QTRY_COMPARE(raised.count(), raises + 1);
    }

    void noPlaceForTheSocketStartsUnguarded() {
        QTemporaryDir dir;
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        SingleInstance instance(dir.filePath("file/app.sock"));
        QCOMPARE(instance.start(), SingleInstance::Outcome::Unavailable);
        QVERIFY(!instance.error().isEmpty());
    }

    void socketPathPerDataFolder() {
        QTemporaryDir dir;
        const QString runtime = dir.filePath("runtime");
        QVERIFY(QDir().mkpath(runtime));
        const QString data = dir.filePath("data/Tarvo/Tarvo TV Pro");
        const QString other = dir.filePath("other/Tarvo/Tarvo TV Pro");

        struct Case {
            const char *name;
            QString dataDir;
            QString runtimeDir;
            QString folder; // where the socket goes
        };
        const QString longData = dir.filePath(QString(120, 'd'));
        const Case cases[] = {
            {"runtime folder", data, runtime, runtime},
            {"no runtime folder", data, QString(), data},
            {"runtime folder missing", data, dir.filePath("gone"), data},
            {"too long for a socket", longData, QString(), QDir::tempPath()},
        };
        for (const Case &c : cases) {
            const QString path = SingleInstance::socketPath(c.dataDir, c.runtimeDir);
            QVERIFY2(QFileInfo(path).absolutePath() == QDir(c.folder).absolutePath(), c.name);
            QVERIFY2(QFile::encodeName(path).size() < 108, c.name);
        }
        // Other data folders (another HOME, a test's) never meet; one folder, however spelt, does.
        QVERIFY(SingleInstance::socketPath(data, runtime) != SingleInstance::socketPath(other, runtime));
        QCOMPARE(SingleInstance::socketPath(data + "/", runtime), SingleInstance::socketPath(data, runtime));
        QCOMPARE(SingleInstance::socketPath(dir.filePath("data/x/../Tarvo/Tarvo TV Pro"), runtime),
                 SingleInstance::socketPath(data, runtime));
        // The fallback in the shared temporary folder is per user as well.
        QVERIFY(QFileInfo(SingleInstance::socketPath(longData, QString()))
                    .fileName()
                    .contains(QStringLiteral("-%1-").arg(::getuid())));
    }
};

int main(int argc, char *argv[]) {
    // A peer that hangs up mid-write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (const QString path = qEnvironmentVariable(kHoldVariable); !path.isEmpty()) {
        return holdInstance(argc, argv, path);
    }
    QCoreApplication app(argc, argv);
    SingleInstanceTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
