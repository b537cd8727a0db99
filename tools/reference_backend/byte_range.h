#pragma once

#include <QByteArray>

#include <optional>

namespace tarvo::backend {

// One "Range: bytes=..." request against a body of known length. Only a single range is
// honoured (players ask for no more); several ranges, or any other unit, are ignored and
// the whole body is sent, as HTTP allows.
struct ByteRange {
    qint64 start = 0;
    qint64 end = 0; // inclusive

    qint64 length() const { return end - start + 1; }

    enum class Outcome { Whole, Partial, Unsatisfiable };
    // Reads the header value; `range` is set for Partial.
    static Outcome parse(const QByteArray &header, qint64 total, ByteRange *range);
};

} // namespace tarvo::backend
