/*
 * Strips a picture prefix from a segment as its chunks arrive. The constructor picks a mode from
 * the setting; feed then passes, holds or skips bytes, and finish releases whatever detection
 * still holds. Once m_passing is set, every later chunk goes out unchanged.
 */
#include "desktop/features/player/rivex_player/hls_unwrapper.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"

namespace tarvo::hls {

HlsUnwrapper::HlsUnwrapper(qint64 stripPrefixBytes)
    : m_detect(stripPrefixBytes < 0)
    , m_toSkip(stripPrefixBytes > 0 ? stripPrefixBytes : 0)
    , m_passing(stripPrefixBytes == 0) {}

QByteArray HlsUnwrapper::feed(const QByteArray &chunk) {
    if (m_passing)
        return chunk;
    if (m_detect) {
        m_held.append(chunk);
        if (m_held.size() < kProbeBytes)
            return {};
        return decide();
    }
    // Fixed count: drop whole chunks until the one that crosses the boundary.
    if (chunk.size() <= m_toSkip) {
        m_toSkip -= chunk.size();
        m_stripped += chunk.size();
        return {};
    }
    // For example, with 100 bytes left to skip, a 300-byte chunk passes its last 200 bytes.
    const qsizetype from = qsizetype(m_toSkip);
    m_stripped += m_toSkip;
    m_toSkip = 0;
    m_passing = true;
    return chunk.sliced(from);
}

QByteArray HlsUnwrapper::finish() {
    if (m_detect && !m_passing)
        return decide();
    return {};
}

QByteArray HlsUnwrapper::decide() {
    m_passing = true;
    QByteArray held = std::exchange(m_held, {});
    const qsizetype offset = wrappedVideoOffset(held);
    if (offset >= 1) {
        m_stripped = offset;
        return held.sliced(offset);
    }
    return held;
}

} // namespace tarvo::hls
