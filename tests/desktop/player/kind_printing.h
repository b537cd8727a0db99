#pragma once

// Stream, segment and link kinds printed by name in QCOMPARE failures (found by argument-
// dependent lookup instead of QTest's number for a plain enum).
#include "desktop/features/player/stream_kinds.h"

#include <QByteArray>

namespace tarvo {

inline char *toString(SegmentKind kind) {
    return qstrdup(segmentKindText(kind).toUtf8().constData());
}

inline char *toString(StreamCheckKind kind) {
    return qstrdup(streamCheckKindText(kind).toUtf8().constData());
}

inline char *toString(LinkType type) {
    return qstrdup(linkTypeText(type).toUtf8().constData());
}

} // namespace tarvo
