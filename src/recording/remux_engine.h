#pragma once

#include "recording/recorded_segment.h"

#include <QString>
#include <QtGlobal>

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

// The remuxer behind SegmentRemuxer, in a library of its own together with FFmpeg's
// libraries (they bring some hundred more), so that a run loads them only when it records.
class RemuxEngine {
public:
    virtual ~RemuxEngine() = default;
    virtual bool open(const QString &filePath) = 0;
    virtual bool append(const RecordedSegment &segment) = 0;
    virtual bool finish() = 0;
    virtual bool isOpen() const = 0;
    virtual const RemuxStats &stats() const = 0;
};

// The engine library's one entry point: a new engine, owned by the caller.
using RemuxEngineFactory = RemuxEngine *(*)(const RemuxPolicy *policy);
inline constexpr const char kRemuxEngineFactorySymbol[] = "tarvo_remux_engine_create";
inline constexpr const char kRemuxEngineLibrary[] = "libtarvo_remux.so";

} // namespace tarvo::recording
