#pragma once

#include <QString>
#include <QStringView>

namespace tarvo::hls {

// Collects output lines joined with LF, without a list of copies in between.
class LineWriter {
public:
    explicit LineWriter(qsizetype expectedSize) { m_text.reserve(expectedSize); }
    void append(QStringView line) {
        if (m_lines++ > 0)
            m_text += u'\n';
        m_text += line;
    }
    // The text so far; lines appended later still join onto it with LF.
    QString take() { return std::move(m_text); }
    // The text so far, left in place (a view valid until the next append).
    QStringView view() const { return m_text; }
    qsizetype size() const { return m_text.size(); }

private:
    QString m_text;
    qsizetype m_lines = 0;
};

} // namespace tarvo::hls
