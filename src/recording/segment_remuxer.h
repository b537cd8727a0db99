#pragma once

#include "recording/recorded_segment.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tarvo::recording {

struct RemuxStats {
    qint64 bytesWritten = 0;
    double secondsRecorded = 0; // media time from the first packet to the end of the last
    int segmentsWritten = 0;
    int segmentsSkipped = 0;
    QString lastError;
};

struct RemuxPolicy {
    // A timestamp step larger than this (back, or forward beyond the segment's own duration)
    // is a new timeline even without a discontinuity tag: ads are often spliced in untagged.
    double jumpToleranceSeconds = 3.0;
    // A segment larger than this is refused rather than read.
    qint64 maxSegmentBytes = 256LL * 1024 * 1024;
};

// Copies the packets of HLS segments (MPEG-TS, or fMP4 with its init section) into one
// Matroska file (MP4 when the path ends in ".mp4"), without re-encoding. Output timestamps run
// on without gaps or steps back across discontinuities, untagged jumps and the 33-bit MPEG-TS
// wrap. A segment that cannot be read is skipped and its error kept. Nothing of a segment is
// kept once it is written, and each one is flushed to disk, so an unfinished Matroska file
// still plays up to the last segment.
// Not thread-safe: one thread drives it.
class SegmentRemuxer {
public:
    explicit SegmentRemuxer(RemuxPolicy policy = {});
    ~SegmentRemuxer(); // finishes the file if it is still open
    SegmentRemuxer(const SegmentRemuxer &) = delete;
    SegmentRemuxer &operator=(const SegmentRemuxer &) = delete;

    // Creates `filePath` (never replacing an existing file). The container header is written
    // with the first readable segment. False, with the error in stats(), when it cannot.
    bool open(const QString &filePath);
    // Adds the next segment. False when it was skipped (its error is in stats()).
    bool append(const RecordedSegment &segment);
    // Writes the trailer and closes the file. False when nothing could be recorded (the empty
    // file is then removed) or the file could not be completed.
    bool finish();

    bool isOpen() const;
    const RemuxStats &stats() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace tarvo::recording
