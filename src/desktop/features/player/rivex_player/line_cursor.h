#pragma once

#include <QStringView>

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvo::hls {

// The lines of a text one at a time, split at LF, CR LF or a lone CR; a terminator at the
// very end adds no empty line. A live list of 20,000 lines is read this way on every
// refresh, so the line ends are looked for eight characters at a time and no list of
// lines is built.
class LineCursor {
public:
    explicit LineCursor(QStringView text)
        : m_begin(text.utf16())
        , m_at(m_begin)
        , m_end(text.utf16() + text.size()) {}

    // Where the next line begins, in characters from the start of the text.
    qsizetype position() const { return m_at - m_begin; }
    // Goes on from `position`, which must begin a line (or be the end); a LF there ends the
    // CR just before it.
    void moveTo(qsizetype position) {
        m_at = m_begin + position;
        if (m_at > m_begin && m_at < m_end && m_at[-1] == u'\r' && *m_at == u'\n')
            ++m_at;
    }

    // The next line (a view into the text), or nothing after the last.
    std::optional<QStringView> next() {
        if (m_at >= m_end)
            return std::nullopt;
        const char16_t *start = m_at;
        const char16_t *stop = findBreak(start);
        m_at = stop;
        if (stop < m_end) {
            ++m_at;
            if (*stop == u'\r' && m_at < m_end && *m_at == u'\n')
                ++m_at;
        }
        return QStringView(start, stop - start);
    }

private:
    // The first CR or LF from `from` on, or the end.
    const char16_t *findBreak(const char16_t *from) const {
        const char16_t *at = from;
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi16(u'\n');
        const __m128i cr = _mm_set1_epi16(u'\r');
        for (; m_end - at >= 8; at += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const int mask =
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chars, lf), _mm_cmpeq_epi16(chars, cr)));
            if (mask != 0)
                return at + __builtin_ctz(unsigned(mask)) / 2;
        }
#endif
        for (; at < m_end; ++at) {
            if (*at == u'\n' || *at == u'\r')
                return at;
        }
        return m_end;
    }

    const char16_t *m_begin;
    const char16_t *m_at;
    const char16_t *m_end;
};

// `line` without the white space around it. Most playlist lines have none: a line that
// begins and ends with a visible ASCII character is returned as it is without a call.
inline QStringView trimmedLine(QStringView line) {
    const auto visibleAscii = [](char16_t c) { return c > u' ' && c < 0x7f; };
    if (!line.isEmpty() && visibleAscii(line.front().unicode()) && visibleAscii(line.back().unicode()))
        return line;
    return line.trimmed();
}

// Whether `text` begins with `prefix`, compared in place (for the tag names a rewrite asks
// about on every line).
inline bool startsWithTag(QStringView text, QStringView prefix) {
    return text.size() >= prefix.size() &&
           std::memcmp(text.utf16(), prefix.utf16(), size_t(prefix.size()) * sizeof(char16_t)) == 0;
}

inline constexpr QStringView kExtInf = u"#EXTINF:";

// Whether a trimmed line names something a player fetches: a URI line, or a tag with a URI
// attribute. A segment's #EXTINF line describes the URI line after it, whatever its title says.
inline bool isPlaylistEntry(QStringView trimmed) {
    if (trimmed.isEmpty())
        return false;
    if (trimmed.front() != u'#')
        return true;
    return !startsWithTag(trimmed, kExtInf) && trimmed.contains(u"URI=\"");
}

} // namespace tarvo::hls
