// Two real apps on one profile, on the test's X display: the second start brings the first
// one's window forward and ends; after the first is killed, its leftover socket does not stop
// the next start.
#include "backend_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <unistd.h>

using namespace tarvo::test;

namespace {

// What xdotool prints, trimmed; nothing when it fails.
std::optional<QString> xdotool(const QStringList &arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The process owning the window with keyboard focus.
QString focusedPid() {
    return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")}).value_or(QString());
}

bool hasVisibleWindow(const QProcess &app) {
    return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(app.processId())})
                .value_or(QString())
                .isEmpty();
}

} // namespace

class SingleInstanceAppTest : public QObject {
    Q_OBJECT

    QProcessEnvironment m_env;

    void start(QProcess &app) {
        app.setProcessEnvironment(m_env);
        app.setProcessChannelMode(QProcess::SeparateChannels);
        app.start(QStringLiteral(TARVO_APP_EXE), {});
    }

    // A later start: it must end at once, successfully, saying why.
    void expectRaisedAndGone() {
        QProcess later;
        start(later);
        QVERIFY(later.waitForFinished(60000));
        const QByteArray error = later.readAllStandardError();
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QVERIFY2(later.exitCode() == 0, error.constData());
        QVERIFY2(error.contains("already running"), error.constData());
    }

private slots:
    void laterStartRaisesTheRunningApp() {
        BackendProcess backend;
        QVERIFY(backend.start());

        QTemporaryDir profile;
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove("QT_QPA_PLATFORM"); // real windows on the test's X display
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = profile.filePath(QString::fromLatin1(name).toLower());
            QVERIFY(QDir().mkpath(folder));
            m_env.insert(name, folder);
        }
        QVERIFY(QFile::setPermissions(profile.filePath("xdg_runtime_dir"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_env.insert("TARVO_AUTH_BASE_URL", backend.baseUrl());
        m_env.insert("TARVO_API_BASE_URL", backend.baseUrl());
        if (::geteuid() == 0) {
            m_env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // Chromium refuses its sandbox as root
        }

        QProcess first;
        start(first);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(hasVisibleWindow(first) || first.state() == QProcess::NotRunning, 60000);
        QVERIFY2(first.state() == QProcess::Running, first.readAllStandardError().constData());
        const QString firstPid = QString::number(first.processId());
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), firstPid, 30000);

        // The focus goes elsewhere (the screen's root window); the later start brings it back.
        const QString root = xdotool({QStringLiteral("search"), QStringLiteral("--maxdepth"),
                                      QStringLiteral("0"), QStringLiteral("--name"), QStringLiteral("")})
                                 .value_or(QString());
        QVERIFY(!root.isEmpty());
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), root}));
        QTRY_VERIFY_WITH_TIMEOUT(focusedPid() != firstPid, 30000);
        // Without a window manager the X server grants a focus request only when it is newer
        // than the last focus change, and the app stamps its request with the time of the last
        // X event it saw: the pointer passing over its window gives it one, as on a desktop.
        const QString firstWindow = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--pid"), firstPid})
                                        .value_or(QString())
                                        .section(QLatin1Char('\n'), 0, 0);
        QVERIFY(!firstWindow.isEmpty());
        QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), firstWindow,
                         QStringLiteral("20"), QStringLiteral("20")}));
        QCOMPARE(focusedPid(), QString());
        expectRaisedAndGone();
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(focusedPid(), firstPid, 30000);
        QCOMPARE(first.state(), QProcess::Running);

        // Killed, the first app leaves its socket behind; the next start runs all the same.
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(!QDir(profile.filePath("xdg_runtime_dir"))
                     .entryList({QStringLiteral("*.sock")}, QDir::System)
                     .isEmpty());
        QProcess next;
        start(next);
        QVERIFY(next.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(hasVisibleWindow(next) || next.state() == QProcess::NotRunning, 60000);
        QVERIFY2(next.state() == QProcess::Running, next.readAllStandardError().constData());
        // ...and is the one a later start finds.
        expectRaisedAndGone();
        QCOMPARE(next.state(), QProcess::Running);

        next.terminate();
        QVERIFY(next.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceAppTest)
#include "test_single_instance_app.moc"
