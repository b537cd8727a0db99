#pragma once

#include "desktop/features/player/stream_kinds.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Byte tests on the first bytes of an HLS segment: what the bytes are (picture, media, text)
// and where a picture put in front of a transport stream ends.
namespace tarvo::hls {

// How much of a segment the probe reads.
inline constexpr qsizetype kProbeBytes = 4096;

// True when `bytes` from `offset` on start with the character codes of `text`.
bool asciiAt(QByteArrayView bytes, qsizetype offset, QByteArrayView text);

bool looksLikePng(QByteArrayView bytes);
bool looksLikeJpeg(QByteArrayView bytes);
bool looksLikeGif(QByteArrayView bytes);
bool looksLikeWebp(QByteArrayView bytes);
// An ISO BMFF box that can begin a file or a fragment: ftyp, styp, sidx, emsg, prft, moof,
// moov or mdat, with a size that fits its header.
bool looksLikeMp4Box(QByteArrayView bytes);
// Packed audio: an ID3v2 tag (how audio-only HLS segments carry their timestamp), an ADTS
// (AAC) frame followed by another or by the end of the bytes, or an MPEG audio frame header.
bool looksLikeAudio(QByteArrayView bytes);
// Three sync bytes 188 apart from one of the starts 0 to 4.
bool looksLikeMpegTs(QByteArrayView bytes);
bool looksLikeImage(QByteArrayView bytes);
// Transport stream, an MP4 box or packed audio.
bool looksLikeVideo(QByteArrayView bytes);
// More than 92 % of the first 256 bytes are printable ASCII, tab or line breaks.
bool looksLikeText(QByteArrayView bytes);

// The first byte after a PNG's IEND chunk, or 0.
qsizetype pngEndOffset(QByteArrayView bytes);
// The first byte after the first FF D9 of a JPEG, or 0.
qsizetype jpegEndOffset(QByteArrayView bytes);
// The length of a PNG or JPEG directly followed by transport stream packets, or 0.
qsizetype wrappedVideoOffset(QByteArrayView bytes);

// wrappedVideoHls, imageSequence, videoHls, dynamicText or unknown (never blocked: that is
// the answer's status, not its bytes).
SegmentKind classifySegmentBytes(QByteArrayView bytes, const QString &contentType);
// The first 12 bytes as lower-case hex pairs separated by single spaces.
QString byteSignature(QByteArrayView bytes);

} // namespace tarvo::hls
