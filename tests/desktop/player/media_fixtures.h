#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvo::test {

// A real sample file from tests/fixtures/player (made by ffmpeg: a PNG and a JPEG frame,
// an MPEG-TS clip, an fMP4 initialization section and media segment (styp, sidx, moof, mdat),
// a quarter second of AAC in ADTS frames; the clip encrypted with AES-128-CBC under
// aes128.key and a zero IV (openssl enc); a DASH manifest naming the fMP4 pair).
inline QByteArray fixture(const QString &name) {
    QFile file(QStringLiteral(TARVO_PLAYER_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// `count` transport stream packets: sync byte 0x47, then a counter and filler, so that
// cut, doubled or reordered bytes are noticed.
inline QByteArray tsPackets(int count, int seed = 0) {
    QByteArray out;
    out.reserve(count * 188);
    for (int p = 0; p < count; ++p) {
        QByteArray packet(188, char(0x11 + seed));
        packet[0] = 0x47;
        packet[1] = char(p >> 8);
        packet[2] = char(p);
        packet[3] = char(seed);
        out.append(packet);
    }
    return out;
}

// `bytes` without the MP4 boxes of these types at its start.
inline QByteArray withoutLeadingBoxes(QByteArray bytes, const QList<QByteArray> &types) {
    while (bytes.size() >= 8 && types.contains(bytes.mid(4, 4))) {
        const quint32 size = (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) |
                             (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
        if (size < 8 || size > quint32(bytes.size()))
            break;
        bytes.remove(0, qsizetype(size));
    }
    return bytes;
}

inline QByteArray bigEndian32(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
    return out;
}

// An event message box (version 0), as a live origin puts in front of a fragment.
inline QByteArray emsgBox() {
    const QByteArray body = QByteArray("\0\0\0\0", 4) + QByteArray("urn:tarvo:test", 15) +
                            QByteArray("1", 2) + bigEndian32(1000) + bigEndian32(0) + bigEndian32(0) +
                            bigEndian32(1) + "hello";
    return bigEndian32(quint32(body.size() + 8)) + "emsg" + body;
}

// An ID3v2.4 tag with the transport stream timestamp (90 kHz) that packed audio segments of
// HLS start with.
inline QByteArray id3Timestamp(quint64 ticks) {
    QByteArray stamp(8, '\0');
    for (int i = 0; i < 8; ++i)
        stamp[i] = char(ticks >> (56 - 8 * i));
    const QByteArray frame = QByteArray("com.apple.streaming.transportStreamTimestamp") + '\0' + stamp;
    const auto syncsafe = [](quint32 n) {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[i] = char((n >> (21 - 7 * i)) & 0x7f);
        }
        return out;
    };
    const QByteArray frames = "PRIV" + syncsafe(quint32(frame.size())) + QByteArray(2, '\0') + frame;
    return QByteArray("ID3\x04\0\0", 6) + syncsafe(quint32(frames.size())) + frames;
}

// A media playlist over the given segment URIs, 2 s each.
inline QByteArray mediaPlaylist(const QStringList &segments, bool ended = true,
                                const QByteArray &extraTags = {}) {
    QByteArray text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n" + extraTags;
    for (const QString &segment : segments)
        text += "#EXTINF:2.000,\n" + segment.toUtf8() + '\n';
    if (ended)
        text += "#EXT-X-ENDLIST\n";
    return text;
}

} // namespace tarvo::test
