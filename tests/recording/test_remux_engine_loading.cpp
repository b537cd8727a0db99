// The app library leaves FFmpeg's libraries unloaded until something records: the first
// remuxer loads the engine from beside the app library, and it records a real segment.

#include "program_run.h"
#include "recording/segment_remuxer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvo::recording;
using tarvo::test::run;

namespace {

// The paths of the files this process has mapped that hold `name`.
QStringList mappedFiles(const char *name) {
    // Each line of /proc/self/maps ends in the mapped file's path, taken from the line's first
    // '/'. The match is a substring, so "libavformat" also finds versioned names. A library mapped
    // in several pieces shows once after removeDuplicates. When the maps file cannot be read, the
    // returned list holds one message, so the isEmpty and size checks fail rather than pass.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("(cannot read /proc/self/maps)")};
    }
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.mid(slash).contains(name)) {
            files.append(QString::fromLocal8Bit(line.mid(slash)));
        }
    }
    files.removeDuplicates();
    return files;
}

} // namespace

class RemuxEngineLoading : public QObject {
    Q_OBJECT

private slots:
    void loadsWithTheFirstRemuxer() {
        // Before any remuxer exists, none of these may be mapped. The ffmpeg command below runs in
        // its own process and maps nothing into this one.
        for (const char *library : {"libtarvo_remux", "libavformat", "libavcodec", "libavutil"}) {
            QVERIFY2(mappedFiles(library).isEmpty(), library);
        }

        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString segmentPath = work.filePath(QStringLiteral("0.ts"));
        const auto made =
            run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                 QStringLiteral("-i"), QStringLiteral("testsrc=size=160x90:rate=25"), QStringLiteral("-t"),
                 QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
                 QStringLiteral("-f"), QStringLiteral("mpegts"), segmentPath});
        QVERIFY2(!made.crashed && made.exitCode == 0, made.err.constData());

        // Constructing the remuxer alone must load the engine, before open() is called.
        SegmentRemuxer remuxer;
        const QStringList engine = mappedFiles("libtarvo_remux.so");
        // Exactly one path matches, so the engine is mapped from a single place.
        QCOMPARE(engine.size(), 1);
        QVERIFY(!mappedFiles("libavformat").isEmpty());
        // Beside the app library, not from anywhere a search path points to.
        const QStringList app = mappedFiles("libtarvo_app.so");
        QCOMPARE(app.size(), 1);
        // The engine must come from the same folder as the app library.
        QCOMPARE(QFileInfo(engine.first()).absolutePath(), QFileInfo(app.first()).absolutePath());

        const QString output = work.filePath(QStringLiteral("match.mkv"));
        QVERIFY2(remuxer.open(output), qPrintable(remuxer.stats().lastError));
        RecordedSegment segment;
        segment.filePath = segmentPath;
        segment.duration = 2;
        QVERIFY2(remuxer.append(segment), qPrintable(remuxer.stats().lastError));
        QVERIFY2(remuxer.finish(), qPrintable(remuxer.stats().lastError));
        QCOMPARE(remuxer.stats().segmentsWritten, 1);
        // The input segment is 2 s long, so more than 1.5 s shows its packets were carried
        // through, not just a header.
        QVERIFY(remuxer.stats().secondsRecorded > 1.5);
        QVERIFY(QFileInfo(output).size() > 1000);
    }
};

QTEST_GUILESS_MAIN(RemuxEngineLoading)
#include "test_remux_engine_loading.moc"
