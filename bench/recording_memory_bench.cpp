// Memory of the match recorder over a long recording: one hour of 2-second segments (made by
// ffmpeg, each a new timeline) remuxed into one file. Prints resident memory after a warm-up
// and at the end, and the growth between them per hour of media.

#include "recording/segment_remuxer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Reads the VmRSS line of /proc/self/status, which the kernel gives in kB, and converts it to MB.
// For example, "VmRSS:    51200 kB" becomes "51200 kB" after mid(6) and trimmed(), its first word
// "51200" is taken, and 51200 / 1024 gives 50.0. Returns -1 when the file cannot be opened or has
// no such line, as off Linux.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // ffmpeg writes one 2-second segment once. Its bytes are then appended over and over, so only
    // the remuxer's own memory changes between the readings.
    const QString segmentPath = dir.filePath(QStringLiteral("s.ts"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"),
                                            QStringLiteral("error"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("testsrc2=size=640x360:rate=25"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("lavfi"),
                                            QStringLiteral("-i"),
                                            QStringLiteral("sine=frequency=440:sample_rate=48000"),
                                            QStringLiteral("-t"),
                                            QStringLiteral("2"),
                                            QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"),
                                            QStringLiteral("-preset"),
                                            QStringLiteral("ultrafast"),
                                            QStringLiteral("-c:a"),
                                            QStringLiteral("aac"),
                                            QStringLiteral("-f"),
                                            QStringLiteral("mpegts"),
                                            segmentPath});
    // waitForFinished(-1) waits with no timeout. It also returns false when ffmpeg could not be
    // started at all, so a missing ffmpeg ends up on this path too.
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return 1;
    }
    QFile file(segmentPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    tarvo::recording::RecordedSegment segment;
    segment.bytes = file.readAll();
    segment.duration = 2.0;
    // Every append is flagged as a discontinuity, so each copy of the same bytes is taken as a new
    // timeline rather than a continuation.
    segment.discontinuity = true;

    const QString output = dir.filePath(QStringLiteral("recording.mkv"));
    tarvo::recording::SegmentRemuxer remuxer;
    if (!remuxer.open(output)) {
        return 1;
    }
    // The first reading comes after 100 appends (200 s of media), so start-up allocations fall
    // before it and only later growth is measured.
    constexpr int kWarmUp = 100;
    constexpr int kSegments = 1800; // one hour
    double warm = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kSegments; ++i) {
        if (!remuxer.append(segment)) {
            std::fprintf(stderr, "append failed: %s\n", qPrintable(remuxer.stats().lastError));
            return 1;
        }
        // i + 1 counts the appends done so far, so the reading is taken right after the 100th.
        if (i + 1 == kWarmUp) {
            warm = residentMb();
        }
    }
    // Both the last reading and the clock are taken before finish(), so the figures cover
    // appending alone.
    const double end = residentMb();
    const double ms = static_cast<double>(clock.elapsed());
    remuxer.finish();
    const auto &stats = remuxer.stats();
    // The real-time factor is media seconds per wall second: secondsRecorded * 1000 / ms. For
    // example, 3600 s recorded in 36000 ms prints 100x.
    std::printf(
        "recording memory: %d segments (%.0f s of media, %.1f MB written) in %.1f s (%.2f ms/segment, "
        "%.0fx real time)\n",
        kSegments, stats.secondsRecorded, stats.bytesWritten / 1048576.0, ms / 1000, ms / kSegments,
        stats.secondsRecorded * 1000 / ms);
    // Media appended between the two readings, in hours.
    const double hours = (kSegments - kWarmUp) * segment.duration / 3600;
    // With 1800 segments and a 100-segment warm-up, hours = 1700 * 2 / 3600 ≈ 0.944, so a 10 MB
    // rise prints as about 10.59 MB per hour.
    std::printf("resident: %.1f MB after %d segments, %.1f MB after %d: growth %.2f MB per hour of media "
                "(%.3fx)\n",
                warm, kWarmUp, end, kSegments, (end - warm) / hours, end / warm);
    return 0;
}
