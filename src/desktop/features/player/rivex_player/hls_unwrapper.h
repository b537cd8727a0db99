#pragma once

#include <QByteArray>

namespace tarvo::hls {

// Removes a picture wrapper from a segment as it streams through, chunk by chunk.
// A negative setting finds the wrapper in this segment's first bytes (whole chunks are held
// until at least 4096 bytes are there); 0 passes every byte; n > 0 drops the first n bytes.
class HlsUnwrapper {
public:
    explicit HlsUnwrapper(qint64 stripPrefixBytes);

    // The bytes to pass on for this chunk (possibly none).
    QByteArray feed(const QByteArray &chunk);
    // The bytes still held when the segment ends.
    QByteArray finish();

    // Bytes dropped from the front so far (known once the first bytes went out).
    qint64 strippedBytes() const { return m_stripped; }
    // True once the unwrapper passes chunks on unchanged.
    bool isPassingThrough() const { return m_passing; }

private:
    QByteArray decide();

    bool m_detect;
    qint64 m_toSkip = 0;
    qint64 m_stripped = 0;
    bool m_passing = false;
    QByteArray m_held;
};

} // namespace tarvo::hls
