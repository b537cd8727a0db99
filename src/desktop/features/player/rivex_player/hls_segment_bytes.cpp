/*
 * Sorts the first bytes of an HLS segment by magic numbers and header fields, and finds where a
 * PNG or JPEG placed in front of a transport stream ends. The small byte tests feed looksLikeImage
 * and looksLikeVideo. pngEndOffset and jpegEndOffset walk a picture so that wrappedVideoOffset can
 * look for TS packets right after it. classifySegmentBytes tries a wrapped stream first, then
 * pictures, media and text, each by bytes or by content type. No state is kept between calls.
 */
#include "desktop/features/player/rivex_player/hls_segment_bytes.h"

#include <QStringList>

namespace tarvo::hls {

namespace {

constexpr qsizetype kTsPacket = 188;
constexpr char kTsSync = 0x47;

bool bytesAt(QByteArrayView bytes, qsizetype offset, std::initializer_list<unsigned char> expected) {
    // Comparing against size minus offset keeps the bounds test free of overflow; too few bytes
    // means no match.
    if (offset < 0 || bytes.size() - offset < qsizetype(expected.size()))
        return false;
    qsizetype i = offset;
    for (const unsigned char b : expected) {
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    }
    return true;
}

// Reads four bytes with no bounds check, so each caller first makes sure they exist (12 bytes in
// looksLikeMp4Box, 12 from offset in pngEndOffset).
quint32 bigEndian32(QByteArrayView bytes, qsizetype offset) {
    const auto at = [&](qsizetype i) { return quint32(static_cast<unsigned char>(bytes[offset + i])); };
    return (at(0) << 24) | (at(1) << 16) | (at(2) << 8) | at(3);
}

} // namespace

bool asciiAt(QByteArrayView bytes, qsizetype offset, QByteArrayView text) {
    if (offset < 0 || bytes.size() - offset < text.size())
        return false;
    return bytes.sliced(offset, text.size()) == text;
}

bool looksLikePng(QByteArrayView bytes) {
    return bytesAt(bytes, 0, {0x89, 0x50, 0x4e, 0x47});
}

bool looksLikeJpeg(QByteArrayView bytes) {
    return bytesAt(bytes, 0, {0xff, 0xd8, 0xff});
}

bool looksLikeGif(QByteArrayView bytes) {
    return asciiAt(bytes, 0, "GIF");
}

bool looksLikeWebp(QByteArrayView bytes) {
    return bytes.size() >= 12 && asciiAt(bytes, 0, "RIFF") && asciiAt(bytes, 8, "WEBP");
}

bool looksLikeMp4Box(QByteArrayView bytes) {
    if (bytes.size() < 12)
        return false;
    // A size of 1 announces a 64-bit size after the type; 0 runs to the end of the file.
    const quint32 size = bigEndian32(bytes, 0);
    // A size of 2 to 7 cannot hold the 8-byte size-and-type header itself.
    if (size != 0 && size != 1 && size < 8)
        return false;
    for (const char *type : {"ftyp", "styp", "sidx", "emsg", "prft", "moof", "moov", "mdat"}) {
        if (asciiAt(bytes, 4, type))
            return true;
    }
    return false;
}

bool looksLikeAudio(QByteArrayView bytes) {
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    // ID3v2: "ID3", a major version of 2 to 4, and a size of four 7-bit bytes.
    if (bytes.size() >= 10 && asciiAt(bytes, 0, "ID3") && at(3) >= 2 && at(3) <= 4 && at(4) != 0xff &&
        (at(6) | at(7) | at(8) | at(9)) < 0x80)
        return true;
    if (bytes.size() < 7 || at(0) != 0xff)
        return false;
    // ADTS: 12 sync bits, layer 0, a frame length that covers its header; the next frame (when
    // within the bytes) starts with the sync bits again.
    if ((at(1) & 0xf6) == 0xf0) {
        // The 13-bit frame length comes from the low 2 bits of byte 3, all of byte 4 and the top 3
        // bits of byte 5. For example, 0x01, 0x00, 0x20 give (1 << 11) | 0 | 1 = 2049.
        const qsizetype length = (qsizetype(at(3) & 0x03) << 11) | (qsizetype(at(4)) << 3) | (at(5) >> 5);
        if (length < 7)
            return false;
        // When the next header would lie past the probed bytes, the single frame is accepted;
        // otherwise the next frame must start with the ADTS sync bits.
        return length + 1 >= bytes.size() || (at(length) == 0xff && (at(length + 1) & 0xf6) == 0xf0);
    }
    // MPEG audio: 11 sync bits, a known version and layer, a bitrate index other than "bad",
    // a sampling rate index other than "reserved".
    return (at(1) & 0xe0) == 0xe0 && (at(1) & 0x18) != 0x08 && (at(1) & 0x06) != 0 &&
           (at(2) & 0xf0) != 0xf0 && (at(2) & 0x0c) != 0x0c;
}

bool looksLikeMpegTs(QByteArrayView bytes) {
    if (bytes.size() < kTsPacket)
        return false;
    // Starts 0 to 4 allow a few stray bytes before the first packet. The test s + 376 < size, not
    // the 188-byte check above, is what keeps the third read in range.
    for (qsizetype s = 0; s <= 4; ++s) {
        if (s + 2 * kTsPacket < bytes.size() && bytes[s] == kTsSync && bytes[s + kTsPacket] == kTsSync &&
            bytes[s + 2 * kTsPacket] == kTsSync)
            return true;
    }
    return false;
}

bool looksLikeImage(QByteArrayView bytes) {
    return looksLikePng(bytes) || looksLikeJpeg(bytes) || looksLikeGif(bytes) || looksLikeWebp(bytes);
}

bool looksLikeVideo(QByteArrayView bytes) {
    return looksLikeMpegTs(bytes) || looksLikeMp4Box(bytes) || looksLikeAudio(bytes);
}

bool looksLikeText(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return false;
    // Only the first 256 bytes count. With n = 256, 236 printable bytes pass (0.922) and 235 fail
    // (0.918).
    const qsizetype n = qMin<qsizetype>(bytes.size(), 256);
    qsizetype printable = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 126))
            ++printable;
    }
    return double(printable) / double(n) > 0.92;
}

qsizetype pngEndOffset(QByteArrayView bytes) {
    if (bytes.size() < 12 || !looksLikePng(bytes))
        return 0;
    // After the 8-byte signature, each chunk is a 4-byte length, a 4-byte type, its data and a
    // 4-byte CRC, hence length + 12. This is summed in qint64 because the length can be near 2^32.
    qsizetype offset = 8;
    while (bytes.size() - offset >= 12) {
        const qint64 length = bigEndian32(bytes, offset);
        const qint64 next = qint64(offset) + length + 12;
        // A chunk that runs past the bytes held gives 0, so a PNG longer than the probe is not
        // found.
        if (next > bytes.size())
            return 0;
        if (asciiAt(bytes, offset + 4, "IEND"))
            return qsizetype(next);
        offset = qsizetype(next);
    }
    return 0;
}

qsizetype jpegEndOffset(QByteArrayView bytes) {
    if (bytes.size() < 4 || !looksLikeJpeg(bytes))
        return 0;
    // No JPEG segments are parsed: the first FF D9 after the start marker is taken as the end.
    for (qsizetype i = 2; i + 1 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xff && static_cast<unsigned char>(bytes[i + 1]) == 0xd9)
            return i + 2;
    }
    return 0;
}

qsizetype wrappedVideoOffset(QByteArrayView bytes) {
    if (const qsizetype png = pngEndOffset(bytes); png > 0 && looksLikeMpegTs(bytes.sliced(png)))
        return png;
    if (const qsizetype jpeg = jpegEndOffset(bytes); jpeg > 0 && looksLikeMpegTs(bytes.sliced(jpeg)))
        return jpeg;
    return 0;
}

SegmentKind classifySegmentBytes(QByteArrayView bytes, const QString &contentType) {
    const QString type = contentType.toLower();
    // This is checked before pictures because a wrapped segment also passes looksLikePng or
    // looksLikeJpeg.
    if (wrappedVideoOffset(bytes) > 0)
        return SegmentKind::wrappedVideoHls;
    if (looksLikeImage(bytes) || type.startsWith(u"image/"))
        return SegmentKind::imageSequence;
    // "audio/mpegurl" names a playlist, not audio.
    const bool audioType = type.startsWith(u"audio/") && !type.contains(u"mpegurl");
    // The byte and media-type tests come before the text test, so TS bytes served as text/plain
    // still count as videoHls.
    if (looksLikeVideo(bytes) || type.startsWith(u"video/") || audioType || type.contains(u"mp2t") ||
        type.contains(u"mp4"))
        return SegmentKind::videoHls;
    if (looksLikeText(bytes) || type.contains(u"html") || type.contains(u"javascript") ||
        type.contains(u"css") || type.startsWith(u"text/"))
        return SegmentKind::dynamicText;
    return SegmentKind::unknown;
}

QString byteSignature(QByteArrayView bytes) {
    // Shorter input gives fewer hex pairs, and empty input gives an empty string.
    const qsizetype n = qMin<qsizetype>(bytes.size(), 12);
    return QString::fromLatin1(bytes.first(n).toByteArray().toHex(' '));
}

} // namespace tarvo::hls
