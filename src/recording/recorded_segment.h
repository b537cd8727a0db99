#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo::recording {

// One media segment of a live HLS stream, as the player server's cache holds it: already
// unwrapped, in playlist order.
struct RecordedSegment {
    // The segment's bytes; when empty, `filePath` names a file that holds them.
    QByteArray bytes;
    QString filePath;
    // fMP4 streams: the init section the segment belongs to (its EXT-X-MAP), given with every
    // segment because the remuxer keeps nothing between segments. Empty for MPEG-TS.
    QByteArray initSection;
    // The segment follows an EXT-X-DISCONTINUITY: its timestamps start afresh.
    bool discontinuity = false;
    // Its EXTINF duration in seconds (0 when unknown).
    double duration = 0;
};

} // namespace tarvo::recording
