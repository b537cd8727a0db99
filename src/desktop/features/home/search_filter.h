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

} // namespace tarvo
