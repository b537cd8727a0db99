/*
 * Turns an HTTP Range header value into one inclusive byte span over a body of known length, or
 * decides that the whole body is sent or that the range cannot be met. Malformed numbers fall back
 * to the whole body instead of giving an error.
 */
#include "reference_backend/byte_range.h"

namespace tarvo::backend {

namespace {

// At most 18 digits keeps the value under 10^18, so toLongLong cannot overflow; signs, spaces and
// empty text are rejected.
std::optional<qint64> number(const QByteArray &text) {
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    return text.toLongLong();
}

} // namespace

ByteRange::Outcome ByteRange::parse(const QByteArray &header, qint64 total, ByteRange *range) {
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(',')) {
        return Outcome::Whole;
    }
    const QByteArray rangeText = value.mid(6).trimmed();
    const qsizetype dash = rangeText.indexOf('-');
    if (dash < 0) {
        return Outcome::Whole;
    }
    const QByteArray left = rangeText.left(dash).trimmed();
    const QByteArray right = rangeText.mid(dash + 1).trimmed();
    if (left.isEmpty()) {
        // The last n bytes.
        const std::optional<qint64> suffix = number(right);
        if (!suffix) {
            return Outcome::Whole;
        }
        if (*suffix == 0 || total == 0) {
            return Outcome::Unsatisfiable;
        }
        // Example: total 100 with bytes=-30 gives 70..99, and bytes=-500 clamps the start to 0,
        // giving 0..99.
        range->start = qMax<qint64>(0, total - *suffix);
        range->end = total - 1;
        return Outcome::Partial;
    }
    const std::optional<qint64> first = number(left);
    const std::optional<qint64> last = right.isEmpty() ? first : number(right);
    if (!first || !last || *last < *first) {
        return Outcome::Whole;
    }
    if (*first >= total) {
        return Outcome::Unsatisfiable;
    }
    range->start = *first;
    // An open end runs to the last byte, and a closed end past the body is clamped, so total 100
    // with bytes=90-200 gives 90..99.
    range->end = right.isEmpty() ? total - 1 : qMin(*last, total - 1);
    return Outcome::Partial;
}

} // namespace tarvo::backend
