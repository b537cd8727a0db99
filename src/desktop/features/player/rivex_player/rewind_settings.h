#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace tarvo {

// How a player server keeps the segments of live streams so that its players can pause and go
// back: a folder of its own under `cacheRoot`, with a cap per window.
struct RewindSettings {
    // Empty: no rewind; live lists are passed on as the upstream sends them.
    QString cacheRoot;
    qint64 maxBytes = qint64(2) * 1024 * 1024 * 1024;
    std::chrono::seconds maxDuration{2 * 60 * 60};
    // Keeping stops while the disk has less than this free.
    qint64 diskReserveBytes = qint64(256) * 1024 * 1024;
    // The free bytes of the disk holding a folder; the system's answer unless set.
    std::function<qint64(const QString &folder)> freeBytes;
    // Recordings go to "<videosDir>/Tarvo TV Pro/"; the user's videos folder unless set.
    QString videosDir;

    bool enabled() const { return !cacheRoot.isEmpty(); }
    // The default root: "<XDG cache>/Tarvo TV Pro/rewind".
    static QString defaultCacheRoot();
};

} // namespace tarvo
