#pragma once

#include "desktop/features/home/search_filter.h"
#include "desktop/features/home/spoiler_rule.h"
#include "shared/models/match_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QTimer>

namespace tarvo {

// The matches of a tab for the grid, narrowed by the search. Roles: "card"
// (HomeFormat::matchCard of the match at the current clock; while a search runs it also
// has homeTeamMarkup, awayTeamMarkup, leagueNameMarkup and titleMarkup, the texts with the
// searched parts in bold), "match" (the match as a JSON map) and "reminder" ("on" or "off"
// for a match that can be reminded of, "" otherwise). Cards are recomputed every 30
// seconds, so a card turns live soon after kick-off.
class MatchListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString assetsUrl READ assetsUrl NOTIFY assetsUrlChanged)

public:
    enum Role { CardRole = Qt::UserRole + 1, MatchRole, ReminderRole };

    explicit MatchListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows shown (after the search).
    int count() const { return int(m_search.shown().size()); }
    int totalCount() const { return int(m_matches.size()); }
    QString assetsUrl() const { return m_assetsUrl; }
    // Every match of the list, searched or not.
    const QList<MatchModel> &allMatches() const { return m_matches; }
    // The matches shown, in row order.
    QList<MatchModel> matches() const;
    const MatchModel *matchAt(int row) const;
    void setMatches(QList<MatchModel> matches);
    void setAssetsUrl(const QString &assetsUrl);
    void clear() { setMatches({}); }

    // The texts a search looks at: both teams and the league.
    static QStringList searchTexts(const MatchModel &match);
    void setFilter(const SearchFilter &filter);
    // Which matches have a kick-off reminder (KickoffReminders::keyFor).
    void setReminderKeys(QSet<QString> keys);
    // The spoiler rule the cards' scores go through; cards follow its changes.
    void setSpoilers(SpoilerRule *spoilers);
    // Shows the hidden score of the match at this row (for the rest of the run).
    Q_INVOKABLE void revealScore(int row);

signals:
    void countChanged();
    void assetsUrlChanged();

private:
    QList<MatchModel> m_matches;
    SearchIndex m_search;
    QString m_assetsUrl;
    QTimer m_clock;
    QSet<QString> m_reminderKeys;
    QPointer<SpoilerRule> m_spoilers;
};

} // namespace tarvo
