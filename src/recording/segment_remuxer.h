#pragma once

#include "recording/remux_engine.h"

#include <QString>
#include <QtGlobal>

#include <memory>

namespace tarvo::recording {

// Copies the packets of HLS segments (MPEG-TS, or fMP4 with its init section) into one
// Matroska file (MP4 when the path ends in ".mp4"), without re-encoding. Output timestamps run
// on without gaps or steps back across discontinuities, untagged jumps and the 33-bit MPEG-TS
// wrap. A segment that cannot be read is skipped and its error kept. Nothing of a segment is
// kept once it is written, and each one is flushed to disk, so an unfinished Matroska file
// still plays up to the last segment.
// FFmpeg's libraries are loaded with the first remuxer of a run (see RemuxEngine); where they
// cannot be, open() fails and says why.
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
    std::unique_ptr<RemuxEngine> m_engine;
    RemuxStats m_unavailable; // the stats while there is no engine
};

} // namespace tarvo::recording
