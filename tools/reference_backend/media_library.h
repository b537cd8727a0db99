#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <QCoroTask>

namespace tarvo::backend {

// One segment of the on-demand clip.
struct MediaSegment {
    QString name;    // file name inside the clip's folder, e.g. "seg_003.ts"
    double duration; // seconds
};

// The sample media, made with Debian's ffmpeg into a cache folder on first start (about 30
// seconds for the default 60-second clip on two cores) and reused afterwards:
//   vod/            HLS, H.264/AAC in MPEG-TS, 2-second segments
//   multi/          master.m3u8 with two video variants and an alternate audio rendition
//   frames/         JPEG stills, one per 2 seconds, for the image-sequence stream
//   dash/           DASH (ffmpeg's dash muxer), with the same fMP4 tracks as HLS (master.m3u8)
//   dash-clearkey/  the same, CENC-encrypted with the ClearKey pair below (CencEncryptor)
//   audio/          audio-only HLS: packed AAC (ADTS) segments, each led by an ID3 timestamp
//   aes/            the on-demand segments encrypted whole with AES-128 (kAesKey, IV = sequence)
// The folder is built under a temporary name and renamed when complete, so a crash never
// leaves half a library behind.
class MediaLibrary : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Preparing, Ready, Failed };

    // The demo ClearKey pair (hexadecimal), also written into the sample links.
    static constexpr auto kClearKeyKid = "a7e61c373e219033c21091fa607bf3b8";
    static constexpr auto kClearKeyKey = "76a6c65c5ea762046bd749a2e632ccbb";
    // The AES-128 key of the encrypted HLS sample (hexadecimal), served beside it.
    static constexpr auto kAesKey = "3c4f8e1a9b2d7c6e5f0a1b2c3d4e5f60";

    MediaLibrary(QString cacheDir, int seconds, QObject *parent = nullptr);
    ~MediaLibrary() override;

    // Starts preparing in the background (a no-op when already under way or done).
    void start();

    State state() const { return m_state; }
    QString error() const { return m_error; }
    int seconds() const { return m_seconds; }
    QString root() const { return m_root; }

    // The file `name` of one of the folders above, when the library is ready and the name
    // is a plain file name that exists there; empty otherwise.
    QString filePath(const QString &folder, const QString &name) const;
    // The on-demand segments in order (empty until ready).
    const QList<MediaSegment> &vodSegments() const { return m_segments; }

    // Pictures that disguise segments: a real PNG and a real JPEG, each under 3000 bytes.
    const QByteArray &pngWrapper() const { return m_pngWrapper; }
    const QByteArray &jpegWrapper() const { return m_jpegWrapper; }

signals:
    void stateChanged();

private:
    QCoro::Task<void> prepare();
    QCoro::Task<void> runFfmpeg(const QString &step, QStringList arguments);
    QStringList sourceInputs() const;
    QList<QPair<QString, QStringList>> ffmpegSteps(const QString &work) const;
    QString baseFilter() const;
    bool loadSegments(QString *error);
    void removeAbandonedWork() const;
    void finish(State state, const QString &error = {});
    // Encrypts the clear DASH output track by track into the ClearKey folder.
    static void packageClearKey(const QString &clearDir, const QString &outDir);
    static void addClearKeyProtection(const QString &manifestPath);
    // A folder's DASH tracks as HLS (fMP4): master.m3u8 naming a video and an audio list.
    static void writeFmp4Hls(const QString &outDir);
    // Puts an ID3 tag with its start time (90 kHz) in front of each ADTS segment.
    static void tagAudioSegments(const QString &audioDir);
    // Encrypts the on-demand segments into `outDir`, the IV of each its sequence number.
    static void encryptSegments(const QString &vodDir, const QString &outDir);

    QString m_cacheDir;
    int m_seconds;
    QString m_root;
    State m_state = State::Idle;
    QString m_error;
    QList<MediaSegment> m_segments;
    QByteArray m_pngWrapper;
    QByteArray m_jpegWrapper;
    QProcess *m_running = nullptr; // the ffmpeg run under way, if any
};

} // namespace tarvo::backend
