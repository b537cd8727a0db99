#pragma once

// Runs a program to its end, as a user's shell would, and keeps what it printed.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tarvo::test {

struct Ran {
    int exitCode = -1;
    bool crashed = true;
    QByteArray out;
    QByteArray err;
};

// A program that does not end within `waitMs` (one that started its window instead of
// answering, say) is killed and reported in `err`. Without `env`, this process's environment.
inline Ran run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = {},
               int waitMs = 300000) {
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        ran.err = "did not end by itself: " + program.toUtf8();
        return ran;
    }
    ran.crashed = process.exitStatus() != QProcess::NormalExit;
    ran.exitCode = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

} // namespace tarvo::test
