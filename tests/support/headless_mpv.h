#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace tarvo::test {

struct MpvRun {
    bool normalExit = false;
    int exitCode = -1;
    QByteArray output; // standard output and error
    QByteArray log;    // mpv's own log file
    bool played() const { return normalExit && exitCode == 0 && output.contains("Video --vid=1"); }
};

// Debian's mpv decoding the first 10 video frames of `arguments` without a screen or sound,
// with a temporary home of its own. The event loop keeps running meanwhile, so servers of the
// test answer it.
inline MpvRun runHeadlessMpv(const QString &mpv, const QStringList &arguments) {
    QTemporaryDir home;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString logFile = home.filePath(QStringLiteral("mpv.log"));
    process.start(mpv, QStringList{QStringLiteral("--no-config"), QStringLiteral("--vo=null"),
                                   QStringLiteral("--ao=null"), QStringLiteral("--frames=10"),
                                   QStringLiteral("--log-file=") + logFile} +
                           arguments);
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        QTest::qWait(50);
    }
    MpvRun run;
    run.normalExit = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly)) {
        run.log = log.readAll();
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return run;
}

} // namespace tarvo::test
