#pragma once

// Child processes of the benches: an origin of their own (the bench run again in another
// mode) and the WAN relay in front of it.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace tarvo::bench {

// The rest of the first line of `process`'s output that starts with `prefix`; empty when the
// process ends first.
inline QString firstLine(QProcess &process, const QString &prefix) {
    for (;;) {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(-1))
                return QString();
        }
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
}

// Ends `process`, if it runs, and waits for it.
inline void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(-1);
}

#ifdef WAN_RELAY_PATH
// The port to reach an origin on `originPort` through: the origin's own, or with `wanMs` > 0
// a relay that adds that many milliseconds each way and a round trip per new connection.
inline quint16 throughWan(QProcess &relay, quint16 originPort, int wanMs) {
    if (wanMs <= 0)
        return originPort;
    relay.start(QStringLiteral(WAN_RELAY_PATH),
                {"--to", QString::number(originPort), "--one-way-ms", QString::number(wanMs)});
    std::printf("origin behind a relay: %d ms each way, a round trip per new connection\n", wanMs);
    return quint16(firstLine(relay, QStringLiteral("port ")).toUInt());
}
#endif

} // namespace tarvo::bench
