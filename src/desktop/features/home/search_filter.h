#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tarvo {

// Search as the user types: a query matches a card when every word of it occurs in one of the
// card's texts, ignoring case and accents (Latin, Greek, Cyrillic), with Myanmar and every
// other script compared after Unicode normalisation (NFC). Queries are cut to a sane length
// and rid of control characters first.
class SearchFilter {
public:
    static constexpr qsizetype kMaxQueryLength = 200;

    explicit SearchFilter(const QString &query = {});

    // The query as searched: control characters gone, blanks collapsed, at most
    // kMaxQueryLength characters.
    const QString &query() const { return m_query; }
    bool isEmpty() const { return m_words.isEmpty(); }

    // Every word occurs in at least one of `texts` (an empty query matches everything).
    bool matches(const QStringList &texts) const;
    // The same for texts already passed through fold(): a grid folds its cards' texts once,
    // not on every keystroke.
    bool matchesFolded(const QStringList &foldedTexts) const;
    // Where the query's words occur in `text`: (start, length) in `text`'s own characters,
    // sorted and merged, for highlighting.
    QList<QPair<qsizetype, qsizetype>> ranges(const QString &text) const;
    // `text` as rich text with the matched parts between `open` and `close` (bold by
    // default), everything else escaped.
    QString highlighted(const QString &text, const QString &open = QStringLiteral("<b>"),
                        const QString &close = QStringLiteral("</b>")) const;
    // How the grids mark a match: bold, in the app's highlight colour.
    static inline const QString kMarkOpen = QStringLiteral("<font color=\"#FFC94D\"><b>");
    static inline const QString kMarkClose = QStringLiteral("</b></font>");

    // The compared form of a text: NFC, accents of Latin, Greek and Cyrillic letters
    // removed, case folded.
    static QString fold(const QString &text);

private:
    // The folded text and, per folded character, the index of the original character it
    // came from.
    static QString foldWithMap(const QString &text, QList<qsizetype> *origin);

    QString m_query;
    QStringList m_words; // folded
};

// The rows of a list a search shows: each row's texts folded once when the list is set,
// the shown rows worked out again for each query. The grids' models keep one each.
class SearchIndex {
public:
    // The texts of every row, in row order (folded here).
    void setTexts(const QList<QStringList> &texts);
    // Whether `filter` would change what shows (another query than the current one).
    bool changes(const SearchFilter &filter) const { return filter.query() != m_filter.query(); }
    void setFilter(const SearchFilter &filter);
    const SearchFilter &filter() const { return m_filter; }
    // The list rows shown, in order.
    const QList<int> &shown() const { return m_shown; }

private:
    void refilter();

    QList<QStringList> m_folded;
    QList<int> m_shown;
    SearchFilter m_filter;
};

} // namespace tarvo
