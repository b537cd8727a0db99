#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace tarvo::test {

// A real sample file from tests/fixtures/player (made by ffmpeg: a PNG and a JPEG frame,
// an MPEG-TS clip, an fMP4 initialization section and media segment).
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
