/*
 * Builds a cache folder of sample media with ffmpeg on the first start and serves files from it
 * once it is ready. start moves the state from Idle to Preparing and runs the prepare coroutine.
 * prepare builds everything in a work folder named after the process id, runs the ffmpeg steps one
 * after another, then makes the encrypted, tagged and fMP4 variants in C++ and marks the folder
 * with a "complete" file before renaming it into place. A later start that finds "complete" goes
 * straight to reading the on-demand playlist. Each run of prepare ends in finish, which sets Ready
 * or Failed and emits stateChanged, and filePath answers only in the Ready state.
 */
#include "reference_backend/media_library.h"

#include "reference_backend/artwork_painter.h"
#include "reference_backend/cenc_encryptor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>

#include <openssl/evp.h>

#include <cmath>
#include <iterator>
#include <memory>

namespace tarvo::backend {

namespace {

// Bump when the commands below change, so older caches are not reused.
constexpr auto kLayoutVersion = "media-v5";
// Optional: when the file is absent, baseFilter leaves out the caption bar and the clock, and the
// media is made without them.
constexpr auto kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The folders prepare creates in the work folder, and the only folders filePath will serve from.
const QStringList kFolders = {
    QStringLiteral("vod"),  QStringLiteral("multi"),         QStringLiteral("frames"),
    QStringLiteral("dash"), QStringLiteral("dash-clearkey"), QStringLiteral("audio"),
    QStringLiteral("aes")};

// The result of save is not checked here, so the callers judge the bytes themselves: prepare tests
// for empty or oversized pictures, and smallJpeg tests size and end marker.
QByteArray encode(const QImage &image, const char *format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// A JPEG whose first FF D9 pair is its real end (what a segment prober looks for) and that
// stays small; lower qualities are tried until both hold.
QByteArray smallJpeg(const QImage &image) {
    // Tries qualities 80, 70 and so on down to 20, seven encodings at most; if none passes, the
    // result is empty and prepare fails on it.
    for (int quality = 80; quality >= 20; quality -= 10) {
        const QByteArray bytes = encode(image, "JPG", quality);
        // Searching from offset 2 skips the start marker, and the first pair found must be the
        // last two bytes, for example at 2498 in a 2500-byte picture.
        if (bytes.size() < 3000 && bytes.indexOf("\xff\xd9", 2) == bytes.size() - 2) {
            return bytes;
        }
    }
    return {};
}

} // namespace

MediaLibrary::MediaLibrary(QString cacheDir, int seconds, QObject *parent)
    : QObject(parent)
    , m_cacheDir(std::move(cacheDir))
    , m_seconds(seconds) {
    // For 30 seconds the root is "<cache>/media-v5-30s", so each layout version and clip length
    // gets its own folder.
    m_root =
        QDir(m_cacheDir).filePath(QStringLiteral("%1-%2s").arg(QLatin1String(kLayoutVersion)).arg(m_seconds));
    // Both wrappers are painted once here; prepare refuses to run when the PNG is empty or 3000
    // bytes or more, or when the JPEG is empty.
    m_pngWrapper = encode(ArtworkPainter::wrapperPicture(QColor(0x1e, 0x88, 0xe5)), "PNG", -1);
    m_jpegWrapper = smallJpeg(ArtworkPainter::wrapperPicture(QColor(0xe5, 0x39, 0x35)));
}

MediaLibrary::~MediaLibrary() {
    // A run still making media is stopped with the server; its half-made folder is removed
    // at the next start. Only a signal is sent: waiting here would resume the coroutine that
    // owns the process while this object is being destroyed.
    if (m_running) {
        // runFfmpeg's scope guard clears m_running as its frame ends, so a pointer seen here
        // belongs to a process that is still waited on.
        m_running->kill();
    }
}

void MediaLibrary::start() {
    // A call in any state other than Idle does nothing, so a Failed library stays failed for the
    // rest of the run.
    if (m_state != State::Idle) {
        return;
    }
    m_state = State::Preparing;
    emit stateChanged();
    // The task is not awaited: start returns at prepare's first suspension, and the rest runs on
    // from the event loop.
    prepare(); // runs on; every failure inside ends in finish()
}

QString MediaLibrary::filePath(const QString &folder, const QString &name) const {
    // A single plain file name with one of six extensions, so no "/" or ".." reaches the path; the
    // folder must also be one of kFolders.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+\\.(ts|m3u8|m4s|mpd|jpg|aac)$"));
    if (m_state != State::Ready || !kFolders.contains(folder) || !plainName.match(name).hasMatch()) {
        return {};
    }
    const QString path = QDir(m_root).filePath(folder + QLatin1Char('/') + name);
    // Empty both for a refused name and for a file that does not exist.
    return QFileInfo(path).isFile() ? path : QString();
}

void MediaLibrary::finish(State state, const QString &error) {
    m_state = state;
    m_error = error;
    emit stateChanged();
}

// Input 0 is video and input 1 is audio. mid(0, 4) gives the video input alone, and mid(4) gives
// the audio input followed by "-t", which the frames and audio steps rely on.
QStringList MediaLibrary::sourceInputs() const {
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral(
                "gradients=s=640x360:r=25:c0=0x0b3d91:c1=0x00a86b:c2=0x6a1b9a:nb_colors=3:speed=0.015"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:beep_factor=4:sample_rate=48000"),
            QStringLiteral("-t"),
            QString::number(m_seconds)};
}

QString MediaLibrary::baseFilter() const {
    // Without the font only the pixel format conversion is left; with it, a caption bar and the
    // running timestamp are drawn in.
    QString filter = QStringLiteral("format=yuv420p");
    if (QFileInfo::exists(QLatin1String(kFontFile))) {
        const QString font = QStringLiteral("fontfile=%1").arg(QLatin1String(kFontFile));
        filter +=
            QStringLiteral(",drawbox=x=0:y=280:w=640:h=56:color=black@0.55:t=fill"
                           ",drawtext=%1:text='TARVO DEMO STREAM':x=24:y=296:fontsize=24:fontcolor=white"
                           ",drawtext=%1:text='%{pts\\:hms}':x=w-tw-24:y=296:fontsize=24:fontcolor=0xffd54f")
                .arg(font);
    }
    return filter;
}

QCoro::Task<void> MediaLibrary::runFfmpeg(const QString &step, QStringList arguments) {
    // Prepended in reverse, so the command starts "-hide_banner -nostdin -loglevel error".
    arguments.prepend(QStringLiteral("error"));
    arguments.prepend(QStringLiteral("-loglevel"));
    arguments.prepend(QStringLiteral("-nostdin"));
    arguments.prepend(QStringLiteral("-hide_banner"));
    QProcess process;
    // Merging stderr into stdout lets the failure message below include ffmpeg's own error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Known to the destructor, so that stopping the server stops ffmpeg too.
    m_running = &process;
    // The guard clears the pointer on every way out of the frame, throws included.
    const auto forget = qScopeGuard([this] { m_running = nullptr; });
    const QString program = QStringLiteral("ffmpeg");
    if (!co_await qCoro(process).start(program, arguments)) {
        throw std::runtime_error("cannot start ffmpeg (is it installed? scripts/setup installs it)");
    }
    // A run that takes more than ten minutes is killed and reported under the step's name.
    if (!co_await qCoro(process).waitForFinished(std::chrono::minutes(10))) {
        process.kill();
        throw std::runtime_error(QStringLiteral("ffmpeg (%1) did not finish").arg(step).toStdString());
    }
    // A crash and a non-zero exit both count as failure; the last 600 characters of the merged
    // output go into the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed().right(600);
        throw std::runtime_error(QStringLiteral("ffmpeg (%1) failed: %2").arg(step, output).toStdString());
    }
}

// Each step pairs the name used in error messages with its ffmpeg arguments, and every output path
// is placed under `work`.
QList<QPair<QString, QStringList>> MediaLibrary::ffmpegSteps(const QString &work) const {
    const auto in = [&work](const QString &path) { return QDir(work).filePath(path); };
    QList<QPair<QString, QStringList>> steps;
    // "-sc_threshold 0" stops scene changes from adding key frames, so segments can only be cut on
    // the fixed 50-frame grid.
    const QStringList h264 = {QStringLiteral("-c:v"),
                              QStringLiteral("libx264"),
                              QStringLiteral("-preset"),
                              QStringLiteral("veryfast"),
                              QStringLiteral("-g"),
                              QStringLiteral("50"),
                              QStringLiteral("-keyint_min"),
                              QStringLiteral("50"),
                              QStringLiteral("-sc_threshold"),
                              QStringLiteral("0"),
                              QStringLiteral("-c:a"),
                              QStringLiteral("aac"),
                              QStringLiteral("-b:a"),
                              QStringLiteral("96k"),
                              QStringLiteral("-ac"),
                              QStringLiteral("2")};

    // On-demand HLS: 2-second segments (a key frame every 50 frames at 25 fps).
    steps.append(
        {QStringLiteral("vod"),
         sourceInputs() + QStringList{QStringLiteral("-vf"), baseFilter()} + h264 +
             QStringList{QStringLiteral("-b:v"), QStringLiteral("900k"), QStringLiteral("-f"),
                         QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("2"),
                         QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                         QStringLiteral("-hls_segment_filename"), in(QStringLiteral("vod/seg_%03d.ts")),
                         in(QStringLiteral("vod/index.m3u8"))}});

    // Two video variants sharing one alternate audio rendition.
    const QString split = QStringLiteral("[0:v]%1,split=2[hi][lo0];[lo0]scale=320:180[lo]").arg(baseFilter());
    // "%v" in the file names stands for each stream of -var_stream_map, so the variants and the
    // audio each get their own playlist and segments beside master.m3u8.
    steps.append(
        {QStringLiteral("multi"),
         sourceInputs() +
             QStringList{QStringLiteral("-filter_complex"), split, QStringLiteral("-map"),
                         QStringLiteral("[hi]"), QStringLiteral("-map"), QStringLiteral("[lo]"),
                         QStringLiteral("-map"), QStringLiteral("1:a")} +
             h264 +
             QStringList{QStringLiteral("-b:v:0"), QStringLiteral("900k"), QStringLiteral("-b:v:1"),
                         QStringLiteral("250k"), QStringLiteral("-f"), QStringLiteral("hls"),
                         QStringLiteral("-hls_time"), QStringLiteral("2"),
                         QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                         QStringLiteral("-master_pl_name"), QStringLiteral("master.m3u8"),
                         QStringLiteral("-var_stream_map"),
                         QStringLiteral("v:0,agroup:aud,name:hi v:1,agroup:aud,name:lo "
                                        "a:0,agroup:aud,name:audio,default:yes,language:en"),
                         QStringLiteral("-hls_segment_filename"), in(QStringLiteral("multi/%v_%03d.ts")),
                         in(QStringLiteral("multi/%v.m3u8"))}});

    // Stills for the image-sequence stream, one per segment.
    steps.append({QStringLiteral("frames"),
                  sourceInputs().mid(0, 4) +
                      QStringList{QStringLiteral("-t"), QString::number(m_seconds), QStringLiteral("-vf"),
                                  baseFilter() + QStringLiteral(",fps=1/2"), QStringLiteral("-q:v"),
                                  QStringLiteral("5"), QStringLiteral("-start_number"), QStringLiteral("0"),
                                  in(QStringLiteral("frames/frame_%03d.jpg"))}});

    // Template names without a timeline: each representation gets "init_<id>.m4s" and numbered
    // "chunk_<id>_NNN.m4s" files, which packageClearKey and writeFmp4Hls later find by pattern.
    const QStringList dash = {QStringLiteral("-f"),
                              QStringLiteral("dash"),
                              QStringLiteral("-seg_duration"),
                              QStringLiteral("2"),
                              QStringLiteral("-use_template"),
                              QStringLiteral("1"),
                              QStringLiteral("-use_timeline"),
                              QStringLiteral("0"),
                              QStringLiteral("-init_seg_name"),
                              QStringLiteral("init_$RepresentationID$.m4s"),
                              QStringLiteral("-media_seg_name"),
                              QStringLiteral("chunk_$RepresentationID$_$Number%03d$.m4s")};
    steps.append({QStringLiteral("dash"), sourceInputs() + QStringList{QStringLiteral("-vf"), baseFilter()} +
                                              h264 +
                                              QStringList{QStringLiteral("-b:v"), QStringLiteral("900k")} +
                                              dash + QStringList{in(QStringLiteral("dash/manifest.mpd"))}});

    // Audio only: 2-second runs of ADTS frames and their playlist (ID3 tags come after).
    steps.append(
        {QStringLiteral("audio"),
         sourceInputs().mid(4) +
             QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                         QStringLiteral("96k"), QStringLiteral("-ac"), QStringLiteral("2"),
                         QStringLiteral("-f"), QStringLiteral("segment"), QStringLiteral("-segment_time"),
                         QStringLiteral("2"), QStringLiteral("-segment_format"), QStringLiteral("adts"),
                         QStringLiteral("-segment_list"), in(QStringLiteral("audio/index.m3u8")),
                         QStringLiteral("-segment_list_type"), QStringLiteral("m3u8"),
                         in(QStringLiteral("audio/seg_%03d.aac"))}});
    return steps;
}

QCoro::Task<void> MediaLibrary::prepare() {
    try {
        // Checked before any folder or process exists, so a wrapper problem fails at once.
        if (m_pngWrapper.isEmpty() || m_pngWrapper.size() >= 3000 || m_jpegWrapper.isEmpty()) {
            throw std::runtime_error("cannot make the small wrapper pictures");
        }
        // "complete" is written only at the end of a full run, so a folder without it is treated
        // as missing.
        if (!QFileInfo::exists(QDir(m_root).filePath(QStringLiteral("complete")))) {
            const QString work =
                m_root + QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
            removeAbandonedWork();
            for (const QString &folder : kFolders) {
                // mkpath creates the work folder together with each subfolder.
                if (!QDir().mkpath(QDir(work).filePath(folder))) {
                    throw std::runtime_error(QStringLiteral("cannot create %1").arg(work).toStdString());
                }
            }
            const auto in = [&work](const QString &path) { return QDir(work).filePath(path); };
            // The steps are built before any co_await: g++ 12 mishandles temporaries that
            // live across one.
            const QList<QPair<QString, QStringList>> steps = ffmpegSteps(work);
            for (const auto &step : steps) {
                co_await runFfmpeg(step.first, step.second);
            }
            // These four read what the ffmpeg steps wrote, so they run after the loop;
            // tagAudioSegments rewrites the audio files in place, while the others write playlists
            // into dash and encrypted copies into dash-clearkey and aes.
            packageClearKey(in(QStringLiteral("dash")), in(QStringLiteral("dash-clearkey")));
            writeFmp4Hls(in(QStringLiteral("dash")));
            tagAudioSegments(in(QStringLiteral("audio")));
            encryptSegments(in(QStringLiteral("vod")), in(QStringLiteral("aes")));

            // The image-sequence playlist: one still per 2 seconds.
            QStringList frames = QDir(in(QStringLiteral("frames")))
                                     .entryList({QStringLiteral("frame_*.jpg")}, QDir::Files, QDir::Name);
            // Keeps at most m_seconds / 2 stills, for example 15 for 31 seconds, one per whole
            // 2-second slot.
            frames = frames.mid(0, m_seconds / 2);
            QByteArray playlist =
                "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                "#EXT-X-PLAYLIST-TYPE:VOD\n";
            for (const QString &frame : frames) {
                playlist += "#EXTINF:2.000,\n" + frame.toLatin1() + '\n';
            }
            playlist += "#EXT-X-ENDLIST\n";
            QSaveFile framesList(in(QStringLiteral("frames/index.m3u8")));
            // An empty frames folder fails here rather than producing a playlist with no segments.
            if (frames.isEmpty() || !framesList.open(QIODevice::WriteOnly) ||
                framesList.write(playlist) < 0 || !framesList.commit()) {
                throw std::runtime_error("cannot write the image-sequence playlist");
            }

            // The marker is written last inside the work folder, so the folder already carries it
            // at the moment of the rename.
            QFile complete(in(QStringLiteral("complete")));
            if (!complete.open(QIODevice::WriteOnly)) {
                throw std::runtime_error("cannot finish the media folder");
            }
            complete.close();
            // The rename fails when the root already exists.
            if (!QDir().rename(work, m_root)) {
                // Another server sharing the cache finished first: use its folder.
                QDir(work).removeRecursively();
                // The other folder is used only if it carries the marker; otherwise the run fails.
                if (!QFileInfo::exists(QDir(m_root).filePath(QStringLiteral("complete")))) {
                    throw std::runtime_error(
                        QStringLiteral("cannot move the media into %1").arg(m_root).toStdString());
                }
            }
        }
        QString error;
        // Runs both after making the media and when reusing a cached folder, so m_segments is
        // filled in either case.
        if (!loadSegments(&error)) {
            throw std::runtime_error(error.toStdString());
        }
        finish(State::Ready);
    } catch (const std::exception &e) {
        // The exception text becomes the library's error, which main prints.
        finish(State::Failed, QString::fromUtf8(e.what()));
    } catch (...) {
        finish(State::Failed, QStringLiteral("unknown failure"));
    }
}

void MediaLibrary::removeAbandonedWork() const {
    // Folders of runs that died while making media; a live run's folder is left alone.
    const QDir cache(m_cacheDir);
    // For example "media-v5-30s.partial-"; work folders of other layouts or clip lengths do not
    // match and are left alone.
    const QString prefix = QFileInfo(m_root).fileName() + QStringLiteral(".partial-");
    for (const QString &name :
         cache.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString pid = name.mid(prefix.size());
        const bool ours = pid == QString::number(QCoreApplication::applicationPid());
        // A process id with no /proc entry counts as dead, and this process's own leftover folder
        // is removed as well.
        if (ours || !QFileInfo::exists(QStringLiteral("/proc/") + pid)) {
            QDir(cache.filePath(name)).removeRecursively();
        }
    }
}

bool MediaLibrary::loadSegments(QString *error) {
    QFile file(QDir(m_root).filePath(QStringLiteral("vod/index.m3u8")));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(file.fileName());
        return false;
    }
    QList<MediaSegment> segments;
    double duration = 0;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#EXTINF:")) {
            // "#EXTINF:2.002000," gives 2.002, and the last value seen applies to the next segment
            // line.
            duration = line.mid(8).split(',').first().toDouble();
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            // A missing or zero duration falls back to 2.0 seconds.
            segments.append(MediaSegment{QString::fromLatin1(line), duration > 0 ? duration : 2.0});
        }
    }
    if (segments.size() < 2) {
        *error = QStringLiteral("the on-demand playlist lists fewer than two segments");
        return false;
    }
    // m_segments is replaced only when the whole playlist was read.
    m_segments = segments;
    return true;
}

void MediaLibrary::packageClearKey(const QString &clearDir, const QString &outDir) {
    const auto readAll = [](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(path).toStdString());
        }
        return file.readAll();
    };
    const auto writeAll = [](const QString &path, const QByteArray &bytes) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
            throw std::runtime_error(QStringLiteral("cannot write %1").arg(path).toStdString());
        }
    };
    const QDir clear(clearDir);
    const QByteArray key = QByteArray::fromHex(kClearKeyKey);
    const QByteArray kid = QByteArray::fromHex(kClearKeyKid);
    const QStringList inits = clear.entryList({QStringLiteral("init_*.m4s")}, QDir::Files, QDir::Name);
    if (inits.isEmpty()) {
        throw std::runtime_error("the DASH output has no init segments");
    }
    // Tracks are numbered 1, 2, ... in the name order of the init files.
    quint8 track = 0;
    for (const QString &init : inits) {
        // "init_0.m4s" gives "0", which then selects "chunk_0_*.m4s".
        const QString id = init.mid(5).chopped(4); // "init_<id>.m4s"
        // A new encryptor for each init file, so each track's chunks are encrypted in their own
        // sequence.
        CencEncryptor encryptor(key, kid, ++track);
        writeAll(QDir(outDir).filePath(init), encryptor.encryptInit(readAll(clear.filePath(init))));
        // In order: the IVs count up through the track.
        for (const QString &chunk :
             clear.entryList({QStringLiteral("chunk_%1_*.m4s").arg(id)}, QDir::Files, QDir::Name)) {
            writeAll(QDir(outDir).filePath(chunk), encryptor.encryptSegment(readAll(clear.filePath(chunk))));
        }
    }
    // The manifest is copied and then edited in place, and writeFmp4Hls builds the HLS lists for
    // the encrypted files from that copy.
    const QString manifest = QDir(outDir).filePath(QStringLiteral("manifest.mpd"));
    writeAll(manifest, readAll(clear.filePath(QStringLiteral("manifest.mpd"))));
    addClearKeyProtection(manifest);
    writeFmp4Hls(outDir);
}

void MediaLibrary::tagAudioSegments(const QString &audioDir) {
    static constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                     22050, 16000, 12000, 11025, 8000,  7350};
    const QDir dir(audioDir);
    const QStringList segments = dir.entryList({QStringLiteral("seg_*.aac")}, QDir::Files, QDir::Name);
    if (segments.isEmpty()) {
        throw std::runtime_error("the audio output has no segments");
    }
    // The PRIV frame HLS players read a packed audio segment's start time from (ID3v2.4).
    const auto syncsafe = [](quint32 n) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[i] = char((n >> (21 - 7 * i)) & 0x7f);
        }
        return out;
    };
    double seconds = 0;
    for (const QString &name : segments) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(name).toStdString());
        }
        const QByteArray adts = file.readAll();
        file.close();
        // Seconds become 90 kHz ticks kept to 33 bits, so 2.0 seconds gives 180000.
        const quint64 ticks = static_cast<quint64>(std::llround(seconds * 90000.0)) & 0x1ffffffffULL;
        QByteArray stamp(8, '\0');
        for (int i = 0; i < 8; ++i) {
            // The eight bytes of the stamp, big-endian.
            stamp[i] = char(ticks >> (56 - 8 * i));
        }
        const QByteArray owner = QByteArray("com.apple.streaming.transportStreamTimestamp") + '\0';
        // Frame id, syncsafe size (owner text plus the 8 stamp bytes), two flag bytes, then the
        // payload.
        const QByteArray frame =
            "PRIV" + syncsafe(quint32(owner.size() + 8)) + QByteArray(2, '\0') + owner + stamp;
        // Tag header: "ID3", version 4.0, no flags, and the syncsafe size of the one frame.
        const QByteArray tag = QByteArray("ID3\x04\0\0", 6) + syncsafe(quint32(frame.size())) + frame;
        QSaveFile out(dir.filePath(name));
        // The tag is written in front of the original bytes, while `adts` keeps the untagged data
        // for the timing walk below.
        if (!out.open(QIODevice::WriteOnly) || out.write(tag + adts) < 0 || !out.commit()) {
            throw std::runtime_error(QStringLiteral("cannot write %1").arg(name).toStdString());
        }
        // The next segment starts where this one's frames end (1024 samples each).
        qsizetype at = 0;
        // Walks the ADTS headers: 0xFF and then the sync nibble with zero layer bits (mask 0xf6
        // ignores the version and protection bits), then the 13-bit frame length from bytes 3 to
        // 5.
        while (at + 7 <= adts.size() && quint8(adts[at]) == 0xff && (quint8(adts[at + 1]) & 0xf6) == 0xf0) {
            const int rateIndex = (quint8(adts[at + 2]) >> 2) & 0x0f;
            const qsizetype length = (qsizetype(quint8(adts[at + 3]) & 0x03) << 11) |
                                     (qsizetype(quint8(adts[at + 4])) << 3) | (quint8(adts[at + 5]) >> 5);
            // A length shorter than the 7-byte header, or a rate index of 13 to 15, ends the walk
            // for this segment.
            if (length < 7 || rateIndex >= int(std::size(kRates))) {
                break;
            }
            // At 48000 Hz each frame adds about 0.0213 seconds, and the total carries over, so
            // each segment's stamp is the sum of all earlier frames.
            seconds += 1024.0 / kRates[rateIndex];
            at += length;
        }
    }
}

void MediaLibrary::encryptSegments(const QString &vodDir, const QString &outDir) {
    const QDir vod(vodDir);
    const QStringList segments = vod.entryList({QStringLiteral("seg_*.ts")}, QDir::Files, QDir::Name);
    if (segments.isEmpty()) {
        throw std::runtime_error("the on-demand output has no segments");
    }
    const QByteArray key = QByteArray::fromHex(kAesKey);
    quint64 sequence = 0;
    for (const QString &name : segments) {
        QFile file(vod.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(QStringLiteral("cannot read %1").arg(name).toStdString());
        }
        const QByteArray clear = file.readAll();
        // Without an IV attribute, a segment's IV is its media sequence number, big-endian.
        QByteArray iv(16, '\0');
        for (int i = 0; i < 8; ++i) {
            // The sequence counts from 0 in file-name order: the first IV is all zero bytes and
            // the second ends in 01.
            iv[8 + i] = char(sequence >> (56 - 8 * i));
        }
        ++sequence;
        std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
        // Leaves room for one block of padding: 188000 bytes, already a multiple of 16, become
        // 188016.
        QByteArray encrypted(clear.size() + 16, Qt::Uninitialized);
        int written = 0;
        int last = 0;
        const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
        const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
        auto *outBytes = reinterpret_cast<unsigned char *>(encrypted.data());
        if (!context ||
            EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes) != 1 ||
            EVP_EncryptUpdate(context.get(), outBytes, &written,
                              reinterpret_cast<const unsigned char *>(clear.constData()),
                              static_cast<int>(clear.size())) != 1 ||
            EVP_EncryptFinal_ex(context.get(), outBytes + written, &last) != 1) {
            throw std::runtime_error("AES-128 encryption failed");
        }
        // Shrinks the buffer to the bytes the update and final calls produced.
        encrypted.truncate(written + last);
        QSaveFile out(QDir(outDir).filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(encrypted) < 0 || !out.commit()) {
            throw std::runtime_error(QStringLiteral("cannot write %1").arg(name).toStdString());
        }
    }
}

void MediaLibrary::writeFmp4Hls(const QString &outDir) {
    const QDir dir(outDir);
    QFile mpdFile(dir.filePath(QStringLiteral("manifest.mpd")));
    if (!mpdFile.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the DASH manifest");
    }
    const QString mpd = QString::fromUtf8(mpdFile.readAll());
    // Each representation's id, kind and codecs (and a video's size), as ffmpeg wrote them.
    static const QRegularExpression representation(
        QStringLiteral("<Representation id=\"(\\d+)\" mimeType=\"(video|audio)/mp4\" codecs=\"([^\"]+)\""
                       "(?:[^>]*width=\"(\\d+)\" height=\"(\\d+)\")?"));
    // Only the first video and the first audio representation are used.
    QString videoId, audioId, codecs, resolution;
    for (auto it = representation.globalMatch(mpd); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2) == u"video" && videoId.isEmpty()) {
            videoId = match.captured(1);
            // The video codecs always come first and the audio codecs after them, whatever order
            // the manifest uses.
            codecs.prepend(match.captured(3) + (codecs.isEmpty() ? QString() : QStringLiteral(",")));
            if (!match.captured(4).isEmpty())
                resolution = QStringLiteral(",RESOLUTION=%1x%2").arg(match.captured(4), match.captured(5));
        } else if (match.captured(2) == u"audio" && audioId.isEmpty()) {
            audioId = match.captured(1);
            codecs.append((codecs.isEmpty() ? QString() : QStringLiteral(",")) + match.captured(3));
        }
    }
    // Both kinds are needed, because the master playlist names one video list and one audio list.
    if (videoId.isEmpty() || audioId.isEmpty()) {
        throw std::runtime_error("the DASH manifest has no video and audio representation");
    }
    const auto writeList = [&](const QString &name, const QString &id) {
        QByteArray list = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n"
                          "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n";
        // Each list maps to its own representation's init segment.
        list += "#EXT-X-MAP:URI=\"init_" + id.toLatin1() + ".m4s\"\n";
        const QStringList chunks =
            dir.entryList({QStringLiteral("chunk_%1_*.m4s").arg(id)}, QDir::Files, QDir::Name);
        if (chunks.isEmpty()) {
            throw std::runtime_error("the DASH output has no segments");
        }
        for (const QString &chunk : chunks) {
            // Every chunk is listed at 2.000 seconds, whatever its actual length.
            list += "#EXTINF:2.000,\n" + chunk.toLatin1() + '\n';
        }
        list += "#EXT-X-ENDLIST\n";
        QSaveFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(list) < 0 || !file.commit()) {
            throw std::runtime_error("cannot write the fMP4 HLS playlists");
        }
    };
    writeList(QStringLiteral("video.m3u8"), videoId);
    writeList(QStringLiteral("audio.m3u8"), audioId);
    const QByteArray master = "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-INDEPENDENT-SEGMENTS\n"
                              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"main\",DEFAULT=YES,"
                              "AUTOSELECT=YES,URI=\"audio.m3u8\"\n"
                              "#EXT-X-STREAM-INF:BANDWIDTH=1000000,CODECS=\"" +
                              codecs.toLatin1() + '"' + resolution.toLatin1() +
                              ",AUDIO=\"audio\"\nvideo.m3u8\n";
    QSaveFile file(dir.filePath(QStringLiteral("master.m3u8")));
    if (!file.open(QIODevice::WriteOnly) || file.write(master) < 0 || !file.commit()) {
        throw std::runtime_error("cannot write the fMP4 HLS playlists");
    }
}

void MediaLibrary::addClearKeyProtection(const QString &manifestPath) {
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read the ClearKey manifest");
    }
    QString mpd = QString::fromUtf8(file.readAll());
    file.close();
    const QString kid = QString::fromLatin1(kClearKeyKid);
    // Breaks the 32 hex digits into 8-4-4-4-12 groups for the default_KID attribute.
    const QString uuid =
        QStringLiteral("%1-%2-%3-%4-%5")
            .arg(kid.mid(0, 8), kid.mid(8, 4), kid.mid(12, 4), kid.mid(16, 4), kid.mid(20, 12));
    const QString protection =
        QStringLiteral(
            "\\1\n\t\t\t<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" "
            "value=\"cenc\" cenc:default_KID=\"%1\" />\n"
            "\t\t\t<ContentProtection schemeIdUri=\"urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e\" "
            "value=\"ClearKey1.0\" />")
            .arg(uuid);
    // "\1" puts each AdaptationSet opening tag back and adds both ContentProtection elements after
    // it, so every adaptation set gets them.
    mpd.replace(QRegularExpression(QStringLiteral("(<AdaptationSet[^>]*>)")), protection);
    // Declares the cenc prefix on the root element, which the cenc:default_KID attributes added
    // above use.
    mpd.replace(QStringLiteral("<MPD "), QStringLiteral("<MPD xmlns:cenc=\"urn:mpeg:cenc:2013\" "));
    QSaveFile out(manifestPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(mpd.toUtf8()) < 0 || !out.commit()) {
        throw std::runtime_error("cannot write the ClearKey manifest");
    }
}

} // namespace tarvo::backend
