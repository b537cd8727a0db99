#pragma once

#include "test_origin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarvo::test {

// Runs ffmpeg with `arguments`; answers its complaint, or nothing when it succeeded.
inline QString runFfmpeg(const QStringList &arguments) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty())
        return QStringLiteral("ffmpeg is not installed (scripts/setup installs it)");
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(program, QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    if (!ffmpeg.waitForFinished(180000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromLocal8Bit(ffmpeg.readAll());
    return {};
}

// Eight seconds of a moving test picture and a tone, H.264/AAC.
inline QStringList testSignal() {
    return {"-f",
            "lavfi",
            "-i",
            "testsrc2=size=320x180:rate=25",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=48000",
            "-t",
            "8",
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-pix_fmt",
            "yuv420p",
            "-g",
            "50",
            "-keyint_min",
            "50",
            "-sc_threshold",
            "0",
            "-c:a",
            "aac",
            "-b:a",
            "64k"};
}

// HLS in MPEG-TS, 2-second segments seg0.ts..., playlist index.m3u8.
inline QString makeHls(const QString &folder) {
    QDir().mkpath(folder);
    return runFfmpeg(testSignal() + QStringList{"-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                                "-hls_playlist_type", "vod", "-hls_segment_filename",
                                                folder + "/seg%d.ts", folder + "/index.m3u8"});
}

// DASH from ffmpeg's dash muxer, 2-second segments, manifest.mpd.
inline QString makeDash(const QString &folder) {
    QDir().mkpath(folder);
    return runFfmpeg(testSignal() + QStringList{"-f", "dash", "-seg_duration", "2", "-use_template", "1",
                                                "-use_timeline", "0", folder + "/manifest.mpd"});
}

// One MP4 file, index first, so that it plays while it downloads.
inline QString makeMp4(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    return runFfmpeg(testSignal() + QStringList{"-movflags", "+faststart", path});
}

inline QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray contentTypeOf(const QString &name) {
    if (name.endsWith(u".m3u8"))
        return "application/vnd.apple.mpegurl";
    if (name.endsWith(u".ts"))
        return "video/mp2t";
    if (name.endsWith(u".mpd"))
        return "application/dash+xml";
    if (name.endsWith(u".m4s") || name.endsWith(u".mp4"))
        return "video/mp4";
    return "application/octet-stream";
}

// Serves every file of `folder` under `prefix` ("/hls/"); `answer` may change each reply.
using ServeRule = std::function<OriginReply(const OriginRequest &request, int count, OriginReply reply)>;
inline void serveFolder(TestOrigin &origin, const QString &prefix, const QString &folder,
                        const ServeRule &answer = {}) {
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        OriginReply reply;
        reply.body = readAll(folder + u'/' + name);
        reply.contentType = contentTypeOf(name);
        // The page fetches directly served streams itself, from another origin.
        reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
        origin.on(prefix + name, [reply, answer](const OriginRequest &request, int count) {
            return answer ? answer(request, count, reply) : reply;
        });
    }
}

} // namespace tarvo::test
