/*
 * Cleans a typed query, folds it and the searched texts into a compared form, and matches or
 * locates its words. The constructor cleans the query and splits its folded form into words.
 * matches and matchesFolded need every word in at least one text, while ranges and highlighted map
 * each hit back to the original text through foldWithMap's origin list. SearchIndex folds its rows
 * once in setTexts and works out the shown row numbers again whenever the texts or the filter
 * change.
 */
#include "desktop/features/home/search_filter.h"

#include <algorithm>

namespace tarvo {

namespace {

// Scripts whose accents are decoration to a searcher; others (Myanmar among them) keep
// every mark, since there a mark changes the word.
bool foldsAccents(QChar::Script script) {
    return script == QChar::Script_Latin || script == QChar::Script_Greek || script == QChar::Script_Cyrillic ||
           script == QChar::Script_Common || script == QChar::Script_Inherited;
}

QString cleanQuery(const QString &text) {
    QString out;
    out.reserve(qMin(text.size(), SearchFilter::kMaxQueryLength));
    // blank records whitespace seen after a kept character, and one space is written only before
    // the next kept one, so "  a   b  " gives "a b".
    bool blank = false;
    for (const QChar c : text) {
        // The limit counts kept characters, so a long query is cut after cleaning.
        if (out.size() >= SearchFilter::kMaxQueryLength)
            break;
        const QChar::Category category = c.category();
        // Control characters are dropped before the blank test, so a tab or line break between two
        // words joins them.
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

SearchFilter::SearchFilter(const QString &query)
    : m_query(cleanQuery(query)) {
    // Words come from the folded query, so they compare directly with folded texts; an empty query
    // yields no words and matches everything.
    for (const QString &word : fold(m_query).split(u' ', Qt::SkipEmptyParts))
        m_words.append(word);
}

QString SearchFilter::fold(const QString &text) {
    return foldWithMap(text, nullptr);
}

QString SearchFilter::foldWithMap(const QString &text, QList<qsizetype> *origin) {
    QString out;
    out.reserve(text.size());
    // Common at the start means a mark with no base before it is dropped.
    QChar::Script baseScript = QChar::Script_Common;
    // Character by character, so each folded character knows where it came from.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype start = i;
        QString unit(text[i]);
        // A surrogate pair is one unit, decomposed whole, and every character it yields records
        // the same origin.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            unit += text[++i];
        const QString decomposed = unit.normalized(QString::NormalizationForm_D);
        for (const QChar c : decomposed) {
            // Only non-spacing marks are dropped, and only when the last base character's script
            // folds accents: é decomposes to e plus a combining acute, which goes.
            const bool mark = c.category() == QChar::Mark_NonSpacing;
            if (!mark)
                baseScript = c.script();
            if (mark && foldsAccents(baseScript))
                continue;
            // Case folding can lengthen a character (ß folds to ss), so each folded character
            // records the same origin.
            const QString folded = QString(c).toCaseFolded();
            out += folded;
            if (origin) {
                for (qsizetype k = 0; k < folded.size(); ++k)
                    origin->append(start);
            }
        }
    }
    // Marks kept (Myanmar and others) are put back in their composed order; NFC of a text
    // whose accents were already removed changes nothing else, and only ever shortens it.
    if (!origin)
        return out.normalized(QString::NormalizationForm_C);
    // With a map, NFC is skipped, as it could merge characters and break the one-to-one link
    // between out and origin.
    return out;
}

bool SearchFilter::matches(const QStringList &texts) const {
    if (m_words.isEmpty())
        return true;
    QStringList folded;
    folded.reserve(texts.size());
    for (const QString &text : texts)
        folded.append(fold(text));
    return matchesFolded(folded);
}

bool SearchFilter::matchesFolded(const QStringList &folded) const {
    return std::all_of(m_words.cbegin(), m_words.cend(), [&folded](const QString &word) {
        return std::any_of(folded.cbegin(), folded.cend(),
                           [&word](const QString &text) { return text.contains(word); });
    });
}

QList<QPair<qsizetype, qsizetype>> SearchFilter::ranges(const QString &text) const {
    QList<QPair<qsizetype, qsizetype>> found;
    if (m_words.isEmpty())
        return found;
    QList<qsizetype> origin;
    const QString folded = foldWithMap(text, &origin);
    for (const QString &composed : m_words) {
        // Both sides decomposed: positions then map one to one onto `origin`.
        const QString word = composed.normalized(QString::NormalizationForm_D);
        // Every occurrence is found, overlapping ones too, because the search resumes one past the
        // last start.
        for (qsizetype at = folded.indexOf(word); at >= 0; at = folded.indexOf(word, at + 1)) {
            const qsizetype first = origin[at];
            qsizetype end = text.size();
            // The end is the origin of the first folded character after the match, or the text's
            // end. A match inside one character's expansion, such as "s" within the ss of ß, gives
            // end equal to first and is dropped.
            if (at + word.size() < origin.size())
                end = origin[at + word.size()];
            if (end > first)
                found.append({first, end - first});
        }
    }
    // Ranges are sorted, then overlapping or touching ones merged: (2,3) and (4,4) become (2,6).
    std::sort(found.begin(), found.end());
    QList<QPair<qsizetype, qsizetype>> merged;
    for (const auto &range : found) {
        if (!merged.isEmpty() && range.first <= merged.last().first + merged.last().second) {
            const qsizetype end = qMax(merged.last().first + merged.last().second, range.first + range.second);
            merged.last().second = end - merged.last().first;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

QString SearchFilter::highlighted(const QString &text, const QString &open, const QString &close) const {
    QString out;
    qsizetype at = 0;
    for (const auto &[start, length] : ranges(text)) {
        // The text between and around ranges is escaped; open and close go in as they are.
        out += text.mid(at, start - at).toHtmlEscaped();
        out += open + text.mid(start, length).toHtmlEscaped() + close;
        at = start + length;
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}

void SearchIndex::setTexts(const QList<QStringList> &texts) {
    m_folded.clear();
    m_folded.reserve(texts.size());
    for (const QStringList &row : texts) {
        QStringList folded;
        folded.reserve(row.size());
        for (const QString &text : row) {
            folded << SearchFilter::fold(text);
        }
        m_folded << folded;
    }
    // Setting texts refilters at once, so shown() always fits the current rows and filter.
    refilter();
}

void SearchIndex::setFilter(const SearchFilter &filter) {
    m_filter = filter;
    refilter();
}

void SearchIndex::refilter() {
    m_shown.clear();
    m_shown.reserve(m_folded.size());
    for (qsizetype i = 0; i < m_folded.size(); ++i) {
        if (m_filter.matchesFolded(m_folded.at(i))) {
            // Rows are kept as int indexes in the list's own order.
            m_shown << int(i);
        }
    }
}

} // namespace tarvo
