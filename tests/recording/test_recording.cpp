// The match recorder against real media: segments made by the ffmpeg command line, recordings
// read back by ffprobe, decoded whole by ffmpeg and played by mpv.

#include "headless_mpv.h"
#include "program_run.h"
#include "recording/match_recorder.h"
#include "recording/recording_file_path.h"
#include "recording/segment_remuxer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace tarvo::recording;
using tarvo::test::run;

namespace {

// Returns the file's whole contents, or an empty array when it cannot be opened. A missing fixture
// therefore reaches the remuxer as an empty byte segment, not as an error here.
QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// One stream as ffprobe lists it: codec_type such as "video" or "audio", codec_name, and per
// packet one decode and one presentation time in seconds. probe() appends to dts and pts together
// for each packet, so both lists have the same length and index i is the same packet in both.
struct ProbedStream {
    QString type;
    QString codec;
    QList<double> dts; // in file order
    QList<double> pts;
};

// The result of one ffprobe run. ok is set only after a zero exit and a parsed reply. errors keeps
// ffprobe's stderr in every case, for failure messages. duration is the container length in
// seconds, or -1 when absent. streams is keyed by stream index.
struct Probe {
    bool ok = false;
    QByteArray errors;
    double duration = -1;
    QMap<int, ProbedStream> streams;

    // QMap iterates in key order, so this returns the lowest-indexed stream of that type, or
    // nullptr when there is none. A second stream of the same type is never returned here, which
    // is why checkRecording also compares the stream count.
    const ProbedStream *ofType(const QString &type) const {
        for (const ProbedStream &stream : streams) {
            if (stream.type == type) {
                return &stream;
            }
        }
        return nullptr;
    }
};

// Asks ffprobe for JSON limited to each packet's stream index and times, each stream's index, type
// and codec, and the format duration. Streams are read first and packets second, and both are
// filed by index through QMap::operator[]. A packet whose index no stream listed therefore creates
// an entry with an empty type and codec.
Probe probe(const QString &path) {
    const auto ran =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
             QStringLiteral("-show_entries"),
             QStringLiteral("packet=stream_index,pts_time,dts_time:stream=index,codec_type,codec_"
                            "name:format=duration"),
             path});
    Probe result;
    result.errors = ran.err;
    // On a crash or non-zero exit ok stays false, and the caller's QVERIFY2 prints ffprobe's
    // stderr from errors.
    if (ran.crashed || ran.exitCode != 0) {
        return result;
    }
    const QJsonObject root = QJsonDocument::fromJson(ran.out).object();
    for (const QJsonValue &value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        // operator[] inserts a default ProbedStream the first time an index is seen and returns
        // the same entry afterwards.
        ProbedStream &probed = result.streams[stream.value(QStringLiteral("index")).toInt()];
        probed.type = stream.value(QStringLiteral("codec_type")).toString();
        probed.codec = stream.value(QStringLiteral("codec_name")).toString();
    }
    for (const QJsonValue &value : root.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject packet = value.toObject();
        ProbedStream &probed = result.streams[packet.value(QStringLiteral("stream_index")).toInt()];
        // A packet without a timestamp shows as NaN and fails every check below.
        probed.dts.append(
            packet.value(QStringLiteral("dts_time")).toString(QStringLiteral("nan")).toDouble());
        probed.pts.append(
            packet.value(QStringLiteral("pts_time")).toString(QStringLiteral("nan")).toDouble());
    }
    // ffprobe writes the duration as a JSON string. A missing field reads as "-1", which becomes
    // -1.0 and fails the duration check in checkRecording.
    result.duration = root.value(QStringLiteral("format"))
                          .toObject()
                          .value(QStringLiteral("duration"))
                          .toString(QStringLiteral("-1"))
                          .toDouble();
    // Reached only after the JSON has been walked. A reply that does not parse gives an empty
    // object and zero streams, which the later null and count checks reject.
    result.ok = true;
    return result;
}

// Decodes every frame of the file; ffmpeg fails on a file it cannot read through.
bool decodesWhole(const QString &path, QByteArray *errors) {
    // `-f null -` makes ffmpeg decode every packet and write nothing. Any decode error turns into
    // a non-zero exit, and its text is returned through errors.
    const auto ran = run(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                          QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    *errors = ran.err;
    return !ran.crashed && ran.exitCode == 0;
}

// What a recording must look like: one H.264 and one AAC stream, timestamps that always move
// on (never stand still or step back) and never jump (each appended segment follows on), the audio ending
// with the video, and the expected length. `holeIn`: the stream ("audio", "video") that may have one
// hole of a segment's length, where a segment lacked it.
void checkRecording(const QString &path, double expectedSeconds, const QString &holeIn = QString()) {
    // Each QVERIFY or QCOMPARE here returns only from this helper on failure. The calling test
    // must check QTest::currentTestFailed() before it goes on.
    const Probe probed = probe(path);
    QVERIFY2(probed.ok, probed.errors.constData());
    const ProbedStream *video = probed.ofType(QStringLiteral("video"));
    QVERIFY(video != nullptr);
    QCOMPARE(video->codec, QStringLiteral("h264"));
    const ProbedStream *audio = probed.ofType(QStringLiteral("audio"));
    QVERIFY(audio != nullptr);
    QCOMPARE(audio->codec, QStringLiteral("aac"));
    QCOMPARE(probed.streams.size(), 2);
    for (const ProbedStream &stream : probed.streams) {
        QVERIFY2(!stream.dts.isEmpty(), qPrintable(stream.type));
        // The first packet of each stream must lie in [0, 0.5) seconds. The recording is rebased
        // to near zero even when the first segment starts late, for example "b0" at 1000 s.
        QVERIFY2(stream.dts.first() >= 0 && stream.dts.first() < 0.5,
                 qPrintable(QStringLiteral("%1 starts at %2").arg(stream.type).arg(stream.dts.first())));
        // A step from 0.5 s up to, but not including, 2.5 s is let through once, and only in the
        // holeIn stream. For example, v0 has no audio, so audio dts jumps by about 2.0 s across
        // it. `holes++ == 0` is true only the first time. A second such step raises holes to 2 and
        // falls through to the strict check, which fails.
        int holes = 0;
        for (qsizetype i = 1; i < stream.dts.size(); ++i) {
            const double step = stream.dts[i] - stream.dts[i - 1];
            if (stream.type == holeIn && step >= 0.5 && step < 2.5 && holes++ == 0) {
                continue;
            }
            // Every other step must be greater than zero and under 0.5 s. Video at 25 fps steps
            // 0.04 s. AAC at 48 kHz with 1024-sample frames steps about 0.021 s. An untagged jump
            // of 1000 s, or a step back, fails here unless the remuxer has rebased it.
            QVERIFY2(step > 0 && step < 0.5, qPrintable(QStringLiteral("%1 dts %2 -> %3 at packet %4")
                                                            .arg(stream.type)
                                                            .arg(stream.dts[i - 1])
                                                            .arg(stream.dts[i])
                                                            .arg(i)));
            // Presentation may come later than decode (reordered frames) but never before it.
            QVERIFY(stream.pts[i] >= stream.dts[i]);
        }
        // An empty holeIn matches no stream type that ffprobe reports, so every such stream must
        // have no hole at all.
        QCOMPARE(holes, stream.type == holeIn ? 1 : 0);
    }
    // Both streams' last packets must lie within half a second of each other. An audio track that
    // stops early or runs on past the video fails here.
    QVERIFY2(
        qAbs(audio->dts.last() - video->dts.last()) < 0.5,
        qPrintable(
            QStringLiteral("audio ends at %1, video at %2").arg(audio->dts.last()).arg(video->dts.last())));
    // Within one segment of what was appended.
    QVERIFY2(
        qAbs(probed.duration - expectedSeconds) <= 2.0,
        qPrintable(QStringLiteral("duration %1, expected %2").arg(probed.duration).arg(expectedSeconds)));
    QByteArray errors;
    // Checks every frame decodes, not just that the timestamps look right.
    QVERIFY2(decodesWhole(path, &errors), errors.constData());
}

// Builds an in-memory segment with no filePath and no initSection. The default 2.0 s matches the
// fixture segment length used for expected durations.
RecordedSegment bytesSegment(const QByteArray &bytes, bool discontinuity = false, double duration = 2.0) {
    RecordedSegment segment;
    segment.bytes = bytes;
    segment.discontinuity = discontinuity;
    segment.duration = duration;
    return segment;
}

} // namespace

// fixtures_ holds the segments initTestCase makes once for all tests. work_ holds each test's
// output files. Both are temporary directories that are removed with the test object.
class TestRecording : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fixtures_;
    QTemporaryDir work_;

    QString fixture(const QString &name) const { return fixtures_.filePath(name); }

    // Segments of `runName` as the playlist names them; "garbage", "playlist" and "empty"
    // are hostile stand-ins.
    RecordedSegment segment(const QString &recipe, bool fromFile) const {
        // A recipe is a fixture name, optionally preceded by "!". The "!" marks the segment as a
        // tagged discontinuity and is stripped before the name is looked up.
        QString name = recipe;
        const bool discontinuity = name.startsWith(QLatin1Char('!'));
        if (discontinuity) {
            name.remove(0, 1);
        }
        if (name == QLatin1String("garbage")) {
            // 200 KiB of random bytes. The generator's fixed seed gives the same bytes on every
            // run, so a failure can be reproduced.
            QByteArray noise(200 * 1024, Qt::Uninitialized);
            QRandomGenerator generator(7);
            for (char &c : noise) {
                c = static_cast<char>(generator.bounded(256));
            }
            return bytesSegment(noise, discontinuity);
        }
        // The text is a complete HLS playlist whose only entry is a file URL to a real fixture.
        // The remuxer must reject it as a segment rather than open the file it names.
        if (name == QLatin1String("playlist")) {
            // Must never be followed: it names a local file.
            return bytesSegment("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" +
                                    QUrl::fromLocalFile(fixture(QStringLiteral("a0.ts"))).toEncoded() +
                                    "\n#EXT-X-ENDLIST\n",
                                discontinuity);
        }
        if (name == QLatin1String("empty")) {
            return bytesSegment(QByteArray(), discontinuity);
        }
        RecordedSegment result;
        // Names starting with f or g are fMP4 fragments: "g1" becomes g1.m4s with init section
        // ginit.mp4 (prefix letter plus "init.mp4"). Every other name is MPEG-TS, for example "b2"
        // becomes b2.ts with no init section.
        const QString path = fixture(name.startsWith(QLatin1Char('f')) || name.startsWith(QLatin1Char('g'))
                                         ? name + QStringLiteral(".m4s")
                                         : name + QStringLiteral(".ts"));
        // fromFile hands the remuxer a path to read. Otherwise the bytes are read here and passed
        // in memory, so both input routes are tested with identical content.
        if (fromFile) {
            result.filePath = path;
        } else {
            result.bytes = readAll(path);
        }
        if (name.startsWith(QLatin1Char('f')) || name.startsWith(QLatin1Char('g'))) {
            result.initSection = readAll(fixture(name.left(1) + QStringLiteral("init.mp4")));
        }
        result.discontinuity = discontinuity;
        result.duration = 2.0;
        return result;
    }

    // Encodes `seconds` of a 160x120, 25 fps test pattern, plus a 440 Hz tone at 48 kHz when
    // withAudio is set. The output is split into 2-second pieces named prefix0, prefix1 and so on.
    // A key frame is forced every 2 s so each piece starts with one. output_ts_offset shifts every
    // timestamp so runs sit on different timelines.
    void makeRun(const QString &prefix, double offsetSeconds, int seconds, bool withAudio, bool fmp4,
                 const QString &videoCodec = QStringLiteral("libx264")) {
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x120:rate=25")};
        if (withAudio) {
            arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                      << QStringLiteral("sine=frequency=440:sample_rate=48000");
        }
        arguments << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v") << videoCodec
                  << QStringLiteral("-force_key_frames") << QStringLiteral("expr:gte(t,n_forced*2)");
        // ultrafast is a libx264 option. The mpeg2video run gets no preset.
        if (videoCodec == QLatin1String("libx264")) {
            arguments << QStringLiteral("-preset") << QStringLiteral("ultrafast");
        }
        if (withAudio) {
            arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                      << QStringLiteral("64k");
        } else {
            arguments << QStringLiteral("-an");
        }
        // The offset is written with three decimals. For run "w", 95443.717 - 62 - 1.4 gives
        // "95380.317".
        arguments << QStringLiteral("-output_ts_offset") << QString::number(offsetSeconds, 'f', 3);
        if (fmp4) {
            // The HLS muxer writes fMP4 fragments plus one init file. The init file is given a
            // bare name, and segment() reads it from the fixtures folder.
            arguments << QStringLiteral("-f") << QStringLiteral("hls") << QStringLiteral("-hls_time")
                      << QStringLiteral("2") << QStringLiteral("-hls_segment_type") << QStringLiteral("fmp4")
                      << QStringLiteral("-hls_fmp4_init_filename") << prefix + QStringLiteral("init.mp4")
                      << QStringLiteral("-hls_segment_filename") << fixture(prefix + QStringLiteral("%d.m4s"))
                      << fixture(prefix + QStringLiteral(".m3u8"));
        } else {
            arguments << QStringLiteral("-f") << QStringLiteral("segment") << QStringLiteral("-segment_time")
                      << QStringLiteral("2") << QStringLiteral("-segment_format") << QStringLiteral("mpegts")
                      << fixture(prefix + QStringLiteral("%d.ts"));
        }
        const auto ran = run(QStringLiteral("ffmpeg"), arguments);
        QVERIFY2(!ran.crashed && ran.exitCode == 0, ran.err.constData());
        // The last index is seconds / 2 - 1 in integer division: 6 s gives index 2 and 66 s gives
        // index 32. If that file exists, the run produced every segment.
        const QString last =
            QString::number(seconds / 2 - 1) + (fmp4 ? QStringLiteral(".m4s") : QStringLiteral(".ts"));
        QVERIFY(QFileInfo::exists(fixture(prefix + last)));
    }

private slots:
    void initTestCase() {
        QVERIFY(fixtures_.isValid() && work_.isValid());
        // 2-second segments of H.264 and AAC: from time 0; the same a long way ahead (a new
        // timeline); video only; fMP4 twice. The MPEG-TS muxer starts 1.4 s late.
        makeRun(QStringLiteral("a"), 0, 6, true, false);
        // The same content 1000 s ahead, so appending b after a is a forward jump and a after b is
        // a step back.
        makeRun(QStringLiteral("b"), 1000, 6, true, false);
        // Video only, at 300 s. It is used to leave a one-segment hole in the audio.
        makeRun(QStringLiteral("v"), 300, 6, false, false);
        // fMP4 runs: f at 0 s and g at 700 s. Their init sections come from separate files.
        makeRun(QStringLiteral("f"), 0, 6, true, true);
        makeRun(QStringLiteral("g"), 700, 6, true, true);
        // MPEG-2 video with AAC at 500 s. Used where the video codec changes partway through a
        // recording.
        makeRun(QStringLiteral("m"), 500, 6, true, false, QStringLiteral("mpeg2video"));
        // Across the 33-bit wrap (2^33 / 90 kHz = 95443.717 s), from 62 s before it: libavformat
        // reads a file that starts within 60 s of the wrap as negative times, so the stream
        // steps back 26.5 hours between w1 and w2, and w31 wraps inside the segment.
        makeRun(QStringLiteral("w"), 95443.717 - 62 - 1.4, 66, true, false);
    }

    // skipped is how many segments the remuxer must count as skipped. extension picks the output
    // container through the file name.
    void recordsOneContinuousTimeline_data() {
        QTest::addColumn<QStringList>("segments"); // "!" before a name: tagged discontinuity
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("fromFiles");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("holeIn");

        // Defaults are Matroska, bytes in memory, nothing skipped and no hole allowed. The list is
        // split on single spaces, so each word is one recipe for segment().
        const auto row = [](const char *name, const QString &list, const char *extension = "mkv",
                            bool fromFiles = false, int skipped = 0, const char *holeIn = "") {
            QTest::newRow(name) << list.split(QLatin1Char(' ')) << QString::fromLatin1(extension) << fromFiles
                                << skipped << QString::fromLatin1(holeIn);
        };
        row("tagged discontinuity", QStringLiteral("a0 a1 a2 !b0 b1 b2"));
        row("untagged jump ahead", QStringLiteral("a0 a1 a2 b0 b1 b2"));
        row("untagged jump back", QStringLiteral("b0 b1 b2 a0 a1 a2"));
        // Tagged discontinuities in both directions: back about 1000 s at a0, then forward again
        // at b2.
        row("tagged, timestamps going back", QStringLiteral("b0 b1 !a0 a1 !b2"));
        QStringList wrap;
        // Recipes w0 to w32 cover the whole 66-second run, including the step back and the wrap
        // described above.
        for (int i = 0; i < 33; ++i) {
            wrap << QStringLiteral("w%1").arg(i);
        }
        row("33-bit timestamp wrap", wrap.join(QLatin1Char(' ')));
        row("segments read from files", QStringLiteral("a0 a1 !b0 b1"), "mkv", true);
        row("garbage segment skipped", QStringLiteral("a0 a1 garbage a2"), "mkv", false, 1);
        row("playlist posing as a segment skipped", QStringLiteral("a0 playlist a1"), "mkv", false, 1);
        row("empty segment skipped", QStringLiteral("a0 empty a1"), "mkv", false, 1);
        // v0 has video only, so the audio stream may show one 2-second hole and the video stream
        // none.
        row("segment without audio", QStringLiteral("a0 a1 v0 a2"), "mkv", false, 0, "audio");
        // The output's video stream cannot change codec: that segment's video is left out.
        row("video codec changes", QStringLiteral("a0 !m0 !a1"), "mkv", false, 0, "video");
        row("mp4 container", QStringLiteral("a0 a1 a2 !b0 b1"), "mp4");
        row("fMP4 segments", QStringLiteral("f0 f1 f2 !g0 g1 g2"));
        row("fMP4 untagged jump", QStringLiteral("g0 g1 f0 f1"));
        row("fMP4 segments read from files", QStringLiteral("f0 f1 !g0"), "mkv", true);
    }

    void recordsOneContinuousTimeline() {
        QFETCH(QStringList, segments);
        QFETCH(QString, extension);
        QFETCH(bool, fromFiles);
        QFETCH(int, skipped);
        QFETCH(QString, holeIn);

        // The output is named after the data row, so each row writes its own file in work_.
        const QString path =
            work_.filePath(QString::fromLatin1(QTest::currentDataTag()) + QLatin1Char('.') + extension);
        SegmentRemuxer remuxer;
        QVERIFY2(remuxer.open(path), qPrintable(remuxer.stats().lastError));
        int written = 0;
        for (const QString &recipe : segments) {
            const RecordedSegment next = segment(recipe, fromFiles);
            // Matched on the name, so "!garbage" and similar also count as hostile. Each hostile
            // segment must be refused by append() and leave a lastError.
            const bool hostile = recipe.contains(QLatin1String("garbage")) ||
                                 recipe.contains(QLatin1String("playlist")) ||
                                 recipe.contains(QLatin1String("empty"));
            QCOMPARE(remuxer.append(next), !hostile);
            written += hostile ? 0 : 1;
            if (hostile) {
                QVERIFY(!remuxer.stats().lastError.isEmpty());
            }
        }
        // Hostile segments add no time. For example, "a0 a1 garbage a2" writes 3 segments, expects
        // 6.0 s and counts 1 skipped.
        const double expected = 2.0 * written;
        QCOMPARE(remuxer.stats().segmentsWritten, written);
        QCOMPARE(remuxer.stats().segmentsSkipped, skipped);
        QVERIFY2(qAbs(remuxer.stats().secondsRecorded - expected) <= 2.0,
                 qPrintable(QString::number(remuxer.stats().secondsRecorded)));
        QVERIFY2(remuxer.finish(), qPrintable(remuxer.stats().lastError));
        // After finish() the reported byte count must equal the size of the file on disk, so
        // nothing is written after it is counted.
        QCOMPARE(remuxer.stats().bytesWritten, QFileInfo(path).size());
        QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOwner));
        checkRecording(path, expected, holeIn);
        // A failure inside checkRecording only returned from the helper. Stopping here keeps mpv
        // from running on a file already known to be bad.
        if (QTest::currentTestFailed()) {
            return;
        }

        // Another player reads it too, from the middle (the file can be sought in).
        const tarvo::test::MpvRun played =
            tarvo::test::runHeadlessMpv(QStringLiteral("mpv"), {QStringLiteral("--start=50%"), path});
        QVERIFY2(played.played(), played.output.constData());
    }

    // A recording cut short (the app killed) keeps every segment appended so far.
    void unfinishedFileKeepsWhatWasAppended() {
        // copy is taken while the remuxer is still alive and has written no trailer. After the
        // block, path has been finished by the destructor. Comparing the two shows what survives a
        // kill.
        const QString path = work_.filePath(QStringLiteral("cut.mkv"));
        const QString copy = work_.filePath(QStringLiteral("cut-copy.mkv"));
        {
            SegmentRemuxer remuxer;
            QVERIFY(remuxer.open(path));
            for (const QString &recipe : {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("!b0")}) {
                QVERIFY(remuxer.append(segment(recipe, false)));
            }
            // The file as it stands on disk before the trailer.
            QVERIFY(QFile::copy(path, copy));
        }
        const Probe cut = probe(copy);
        const Probe whole = probe(path);
        QVERIFY2(cut.ok, cut.errors.constData());
        QVERIFY(whole.ok);
        QVERIFY(cut.ofType(QStringLiteral("video")) && whole.ofType(QStringLiteral("video")));
        // Every video packet written before the trailer is already on disk, with identical decode
        // times.
        QCOMPARE(cut.ofType(QStringLiteral("video"))->dts, whole.ofType(QStringLiteral("video"))->dts);
        // The Matroska muxer always holds back the newest audio frame (about 20 ms) until
        // the next packet or the trailer.
        const qsizetype cutAudio = cut.ofType(QStringLiteral("audio"))->dts.size();
        // The cut copy may lack at most the one held-back audio packet.
        QVERIFY2(cutAudio >= whole.ofType(QStringLiteral("audio"))->dts.size() - 1,
                 qPrintable(QString::number(cutAudio)));
        QByteArray errors;
        QVERIFY2(decodesWhole(copy, &errors), errors.constData());
        // The destructor finished the file.
        checkRecording(path, 6.0);
    }

    // Playlist durations are outside input; odd ones only make the jump check less sure.
    void oddDurationsAreHarmless() {
        // a0 a1 b0 b1 carry no discontinuity tags, so b0 is an untagged 1000-second jump that the
        // remuxer must still join. The expected 8.0 s comes from four real 2-second segments,
        // whatever durations are claimed.
        const QString path = work_.filePath(QStringLiteral("durations.mkv"));
        SegmentRemuxer remuxer;
        QVERIFY(remuxer.open(path));
        const QList<QPair<QString, double>> segments{{QStringLiteral("a0"), qQNaN()},
                                                     {QStringLiteral("a1"), qInf()},
                                                     {QStringLiteral("b0"), -5.0},
                                                     {QStringLiteral("b1"), 1e300}};
        for (const auto &[recipe, duration] : segments) {
            RecordedSegment next = segment(recipe, false);
            next.duration = duration;
            // Each claimed duration (NaN, infinity, negative, 1e300) must neither make append()
            // fail nor distort the timeline that checkRecording checks.
            QVERIFY2(remuxer.append(next), qPrintable(remuxer.stats().lastError));
        }
        QVERIFY(remuxer.finish());
        checkRecording(path, 8.0);
    }

    void neverReplacesAFileAndLeavesNoEmptyFile() {
        // Seven bytes of prior content. open() must refuse the path and leave those bytes exactly
        // as they were.
        const QString existing = work_.filePath(QStringLiteral("existing.mkv"));
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        SegmentRemuxer remuxer;
        QVERIFY(!remuxer.open(existing));
        QVERIFY(!remuxer.stats().lastError.isEmpty());
        QCOMPARE(readAll(existing), QByteArray("keep me"));

        // Nothing readable arrived: no file is left behind.
        const QString nothing = work_.filePath(QStringLiteral("nothing.mkv"));
        // The same remuxer is reused after the refused open.
        QVERIFY(remuxer.open(nothing));
        QVERIFY(!remuxer.append(segment(QStringLiteral("garbage"), false)));
        // finish() fails when no segment was accepted, and the output file must not exist
        // afterwards.
        QVERIFY(!remuxer.finish());
        QVERIFY(!remuxer.stats().lastError.isEmpty());
        QVERIFY(!QFileInfo::exists(nothing));
    }

    // Each row gives a raw title and the file name expected for one fixed start time. The same
    // time suffix is appended to every expected name.
    void fileNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected"); // the file name

        const QString date = QStringLiteral(" 2026-12-17 20-00.mkv");
        QTest::newRow("plain") << QStringLiteral("Home v Away") << QStringLiteral("Home v Away") + date;
        QTest::newRow("empty") << QString() << QStringLiteral("Match") + date;
        QTest::newRow("only blanks and controls")
            << QStringLiteral(" \t\n\r ") << QStringLiteral("Match") + date;
        // Slashes become spaces, and leading dots are dropped from the name and from its parts, so
        // no part can climb to a parent folder or name a hidden file.
        QTest::newRow("parent folders")
            << QStringLiteral("../../.ssh/authorized_keys") << QStringLiteral("ssh authorized_keys") + date;
        QTest::newRow("only dots") << QStringLiteral("...") << QStringLiteral("Match") + date;
        QTest::newRow("hidden file") << QStringLiteral(".Home v Away")
                                     << QStringLiteral("Home v Away") + date;
        // Each run of reserved characters and spaces becomes one space: ": " between B and C gives
        // a single space.
        QTest::newRow("backslash and reserved")
            << QStringLiteral("A\\B: C*D?\"E<F>G|H") << QStringLiteral("A B C D E F G H") + date;
        QTest::newRow("NUL inside") << QStringLiteral("Home") + QChar(u'\0') + QStringLiteral("Away")
                                    << QStringLiteral("Home Away") + date;
        QTest::newRow("dots inside") << QStringLiteral("St. Pauli v A..B")
                                     << QStringLiteral("St. Pauli v A.B") + date;
        // A direction-override mark becomes a space, so the visible name cannot be reordered on
        // screen.
        QTest::newRow("direction override")
            << QStringLiteral("Home") + QChar(0x202e) + QStringLiteral("vkm.exe")
            << QStringLiteral("Home vkm.exe") + date;
        QTest::newRow("lone surrogate") << QStringLiteral("Home") + QChar(0xd800) + QStringLiteral("Away")
                                        << QStringLiteral("Home Away") + date;
        QTest::newRow("accents kept")
            << QStringLiteral("Atlético v Köln") << QStringLiteral("Atlético v Köln") + date;
        // 150 bytes of UTF-8 at most, cut on whole characters.
        QTest::newRow("long, two-byte characters")
            << QString(400, QChar(0xe9)) << QString(75, QChar(0xe9)) + date;
        // Each emoji is 4 bytes of UTF-8: 37 × 4 = 148 fits, and a 38th would make 152, so the cut
        // falls before it.
        QTest::newRow("long, emoji") << QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(100))
                                     << QString::fromUtf8(QByteArray("\xF0\x9F\x98\x80").repeated(37)) + date;
    }

    void fileNames() {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // The folder does not exist yet. recordingFilePath must create it together with the app's
        // subfolder.
        const QString videos = work_.filePath(QStringLiteral("names/deep/Videos"));
        const QDateTime start(QDate(2026, 12, 17), QTime(20, 0));
        const QString path = recordingFilePath(title, start, videos);
        QCOMPARE(QFileInfo(path).fileName(), expected);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(videos).filePath(QStringLiteral("Tarvo TV Pro")));
        QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir()); // made when missing
        // Even with the suffix, the name stays within 255 bytes, a common file-name limit.
        QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 255);
    }

    // Each call must see the files made by earlier iterations and return the next free number.
    void takenNamesGetANumber() {
        const QString videos = work_.filePath(QStringLiteral("taken"));
        const QDateTime start(QDate(2026, 12, 17), QTime(20, 0));
        const QString folder = QDir(videos).filePath(QStringLiteral("Tarvo TV Pro"));
        const QStringList expected{QStringLiteral("Home v Away 2026-12-17 20-00.mkv"),
                                   QStringLiteral("Home v Away 2026-12-17 20-00 (2).mkv"),
                                   QStringLiteral("Home v Away 2026-12-17 20-00 (3).mkv"),
                                   QStringLiteral("Home v Away 2026-12-17 20-00 (4).mkv")};
        // After a file is made at each returned path, the next call must skip it. At i == 2 a
        // symlink is made instead, so the fourth name must still be numbered (4).
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString path = recordingFilePath(QStringLiteral("Home v Away"), start, videos);
            QCOMPARE(path, QDir(folder).filePath(expected[i]));
            if (i == 2) {
                // A dangling link counts as taken: the file would be created through it.
                QVERIFY(QFile::link(work_.filePath(QStringLiteral("nowhere")), path));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
    }

    void defaultFolderIsTheUsersVideos() {
        // The XDG videos folder, as the desktop names it (this runs with a home of its own).
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY(QDir().mkpath(config));
        const QString videos = work_.filePath(QStringLiteral("My Films"));
        {
            QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            // The quoted absolute path is what recordingFilePath must pick up when it is called
            // without a folder.
            dirs.write("XDG_VIDEOS_DIR=\"" + videos.toUtf8() + "\"\n");
        }
        // The folder itself is made here. The app subfolder under it is left to recordingFilePath.
        QVERIFY(QDir().mkpath(videos));
        // No folder argument is given, so the folder comes from the user's videos setting written
        // above.
        const QString path =
            recordingFilePath(QStringLiteral("Home v Away"), QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
        QCOMPARE(path, videos + QStringLiteral("/Tarvo TV Pro/Home v Away 2026-01-02 03-04.mkv"));
    }

    // Quitting the app while recording: the recorder is destroyed with segments still queued.
    void recorderDestroyedWhileRecordingFinishesTheFile() {
        const QString path = work_.filePath(QStringLiteral("quit.mkv"));
        // Held in a unique_ptr so the recorder can be destroyed at a chosen point while its queued
        // segments may not yet be written.
        auto recorder = std::make_unique<MatchRecorder>();
        QVERIFY(recorder->start(path));
        QVERIFY(recorder->isRecording());
        for (const QString &recipe :
             {QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("!b0")}) {
            recorder->append(segment(recipe, false));
        }
        // Destruction alone must write every queued segment and finish the file: four segments, 8
        // s.
        recorder.reset();
        checkRecording(path, 8.0);
    }

    void recorderStopsAndReports() {
        const QString path = work_.filePath(QStringLiteral("stopped.mkv"));
        MatchRecorder recorder;
        // finished carries a success flag and an error text. The spy collects every emission in
        // order, so the second recording's report is at index 1.
        QSignalSpy finished(&recorder, &MatchRecorder::finished);
        QVERIFY(recorder.start(path));
        // Refused while the first recording runs. The first recording carries on.
        QVERIFY(!recorder.start(work_.filePath(QStringLiteral("second.mkv")))); // one at a time
        recorder.append(segment(QStringLiteral("a0"), false));
        recorder.append(segment(QStringLiteral("garbage"), false));
        // a1 is passed as a file path rather than bytes, in the same recording.
        recorder.append(segment(QStringLiteral("a1"), true));
        recorder.stop();
        recorder.append(segment(QStringLiteral("a2"), false)); // after stop: not recorded
        // wait() returns on the first emission, or false after 120 s.
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toString(), QString());
        QVERIFY(!recorder.isRecording());
        // a0 and a1 are written, the garbage segment is skipped, and a2, sent after stop(), is in
        // neither count.
        QCOMPARE(recorder.segmentsWritten(), 2);
        QCOMPARE(recorder.segmentsSkipped(), 1);
        QCOMPARE(recorder.bytesWritten(), QFileInfo(path).size());
        QVERIFY2(qAbs(recorder.secondsRecorded() - 4.0) < 0.5,
                 qPrintable(QString::number(recorder.secondsRecorded())));
        checkRecording(path, 4.0);

        // The next recording may start; a file that cannot be created is reported.
        QVERIFY(recorder.start(path));
        QVERIFY(finished.wait(120000));
        QCOMPARE(finished.at(1).at(0).toBool(), false);
        QVERIFY(!finished.at(1).at(1).toString().isEmpty());
        checkRecording(path, 4.0); // untouched
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "test_recording.moc"
