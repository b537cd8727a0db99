#include "reference_backend/live_playlist.h"

#include <cmath>

namespace tarvo::backend {

QByteArray LivePlaylist::build(const QList<MediaSegment> &segments, qint64 nowMsSinceEpoch,
                               const std::function<QString(const MediaSegment &)> &uri, int window) {
    const qint64 count = segments.size();
    window = static_cast<int>(qBound<qint64>(1, static_cast<qint64>(window), count));
    // The segment being "recorded" now is not listed yet: the newest listed one has ended.
    const qint64 current = nowMsSinceEpoch / kSegmentMs;
    const qint64 first = qMax<qint64>(0, current - window);

    double longest = 0;
    for (const MediaSegment &segment : segments) {
        longest = std::max(longest, segment.duration);
    }
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n";
    out += "#EXT-X-TARGETDURATION:" + QByteArray::number(static_cast<int>(std::ceil(longest))) + '\n';
    out += "#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    // One discontinuity per completed loop before the first listed segment; a loop that
    // starts at the first listed segment is counted here rather than tagged.
    out += "#EXT-X-DISCONTINUITY-SEQUENCE:" + QByteArray::number(first / count) + '\n';
    for (qint64 sequence = first; sequence < first + window; ++sequence) {
        const MediaSegment &segment = segments[static_cast<qsizetype>(sequence % count)];
        if (sequence != first && sequence % count == 0) {
            out += "#EXT-X-DISCONTINUITY\n";
        }
        out += "#EXTINF:" + QByteArray::number(segment.duration, 'f', 3) + ",\n";
        out += uri(segment).toUtf8() + '\n';
    }
    return out;
}

} // namespace tarvo::backend
