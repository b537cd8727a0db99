#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>

namespace tarvo::hls {

// Collects output lines joined with LF, without a list of copies in between. A refresh of a
// long live list appends some 40,000 lines, so a line is copied straight into room made
// ahead of it, without the checks of an append per piece.
class LineWriter {
public:
    // `room`: a string no one else holds whose memory may be written over.
    explicit LineWriter(qsizetype expectedSize, QString room = {}) {
        expectedSize = std::max<qsizetype>(expectedSize, 16);
        if (room.isDetached() && room.capacity() >= expectedSize)
            m_text = std::move(room);
        m_text.resize(expectedSize);
    }
    void append(QStringView line) {
        const qsizetype need = m_size + 1 + line.size();
        if (need > m_text.size())
            m_text.resize(std::max(need, m_text.size() * 2));
        char16_t *at = reinterpret_cast<char16_t *>(m_text.data()) + m_size;
        if (m_lines++ > 0)
            *at++ = u'\n';
        if (!line.isEmpty())
            std::memcpy(at, line.utf16(), size_t(line.size()) * sizeof(char16_t));
        m_size = (at - reinterpret_cast<char16_t *>(m_text.data())) + line.size();
    }
    // Lines written before (by a writer like this one), taken as they are: `lines` begins with
    // the line break that joins it onto the text so far, which must not be empty.
    void appendWritten(QStringView lines) {
        const qsizetype need = m_size + lines.size();
        if (need > m_text.size())
            m_text.resize(std::max(need, m_text.size() * 2));
        std::memcpy(reinterpret_cast<char16_t *>(m_text.data()) + m_size, lines.utf16(),
                    size_t(lines.size()) * sizeof(char16_t));
        m_size = need;
        ++m_lines;
    }
    // The text so far; lines appended later still join onto it with LF.
    QString take() {
        m_text.truncate(m_size);
        m_size = 0;
        return std::move(m_text);
    }
    // The text so far, left in place (a view valid until the next append).
    QStringView view() const { return QStringView(m_text).first(m_size); }
    qsizetype size() const { return m_size; }

private:
    QString m_text; // m_size characters written, the rest room for more
    qsizetype m_size = 0;
    qsizetype m_lines = 0;
};

} // namespace tarvo::hls
