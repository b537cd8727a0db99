#pragma once

#include "reference_backend/media_library.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tarvo::backend {

// A live HLS media playlist made from the on-demand segments: a window of the latest
// segments on a timeline that advances with the clock (media sequence n covers
// [2n, 2n + 2) seconds since the Unix epoch), looping over the clip with a discontinuity
// at each loop, and without EXT-X-ENDLIST.
class LivePlaylist {
public:
    static constexpr int kWindow = 5;
    static constexpr qint64 kSegmentMs = 2000;

    // `uri` writes the address of one on-demand segment as the playlist should list it.
    static QByteArray build(const QList<MediaSegment> &segments, qint64 nowMsSinceEpoch,
                            const std::function<QString(const MediaSegment &)> &uri, int window = kWindow);
};

} // namespace tarvo::backend
