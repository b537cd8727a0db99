#include "desktop/app/startup_trace.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace tarvo {

namespace {

// The process's start in CLOCK_MONOTONIC-like seconds since boot (field 22 of
// /proc/self/stat, in clock ticks); -1 where unknown.
double processStartSeconds() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: fields count from after its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const double ticks = fields.value(19).toDouble(&ok);
    return ok ? ticks / double(sysconf(_SC_CLK_TCK)) : -1;
}

} // namespace

void startupMark(const char *what) {
    static const bool enabled = qEnvironmentVariableIsSet("TARVO_STARTUP_TRACE");
    if (!enabled) {
        return;
    }
    static const double start = processStartSeconds();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    QFile status(QStringLiteral("/proc/self/status"));
    QByteArray rss;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                rss = line.mid(6).trimmed();
            }
        }
    }
    std::fprintf(stderr, "startup %6.0f ms %10s %s\n", start < 0 ? -1.0 : (seconds - start) * 1000.0,
                 rss.constData(), what);
    std::fflush(stderr);
}

} // namespace tarvo
