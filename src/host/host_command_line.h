#pragma once

#include <QString>
#include <QStringList>

namespace tarvo {

// What the program's arguments ask for. Read before the application object exists, so
// `--help` and `--version` answer without a display (and without starting the app).
struct HostCommandLine {
    bool run = true;  // false: print and exit with `exitCode`
    int exitCode = 0; // 0 for --help and --version, 2 for anything else given
    QString output;   // for standard output
    QString error;    // for standard error

    // `arguments` without the program name. The app reads no arguments of its own: with
    // none it runs; --help/-h and --version/-v print and exit 0; anything else is refused.
    static HostCommandLine parse(const QStringList &arguments, const QString &version);
    // The process's own arguments, for main() before QGuiApplication.
    static QStringList arguments(int argc, char *argv[]);
};

} // namespace tarvo
