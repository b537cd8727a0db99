/*
 * Gives QML a list of matches as rows, narrowed by a SearchIndex whose shown() list maps each row
 * to an index into m_matches. setMatches replaces the list and hands the search its texts.
 * setFilter resets the rows only when the filter changes what is shown. The card role is built on
 * every read from the current clock, assets base, spoiler rule and reminder keys. The setters and
 * a 30-second timer therefore only emit dataChanged over all rows, so that views read the roles
 * again.
 */
#include "desktop/features/home/widgets/match_list_model.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/home_format.h"
#include "desktop/features/match/kickoff_reminders.h"

namespace tarvo {

MatchListModel::MatchListModel(QObject *parent)
    : QAbstractListModel(parent) {
    // Labels depend on the clock: a listed match turns live at kick-off.
    m_clock.setInterval(30000);
    // Only the clock-dependent roles are refreshed. An empty list emits nothing, since
    // index(count() - 1) would be invalid.
    connect(&m_clock, &QTimer::timeout, this, [this] {
        if (count() > 0) {
            emit dataChanged(index(0), index(count() - 1), {CardRole, ReminderRole});
        }
    });
    m_clock.start();
}

int MatchListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the invalid root has children.
    return parent.isValid() ? 0 : count();
}

const MatchModel *MatchListModel::matchAt(int row) const {
    if (row < 0 || row >= count()) {
        return nullptr;
    }
    // The row indexes the shown list, which holds positions in m_matches. For example, with
    // shown() {4, 7}, row 1 returns m_matches[7].
    return &m_matches.at(m_search.shown().at(row));
}

QList<MatchModel> MatchListModel::matches() const {
    QList<MatchModel> out;
    out.reserve(count());
    for (const int i : m_search.shown()) {
        out << m_matches.at(i);
    }
    return out;
}

QStringList MatchListModel::searchTexts(const MatchModel &match) {
    QString league = match.leagueName.value_or(QString());
    // An empty leagueName falls back to the nested league's name, so a search still finds the
    // league.
    if (league.isEmpty() && match.league) {
        league = match.league->name.value_or(QString());
    }
    return {match.homeTeam.value_or(QString()), match.awayTeam.value_or(QString()), league};
}

QVariant MatchListModel::data(const QModelIndex &index, int role) const {
    const MatchModel *match = index.isValid() ? matchAt(index.row()) : nullptr;
    if (!match) {
        return {};
    }
    switch (role) {
    case CardRole: {
        QVariantMap card =
            HomeFormat::describeMatch(*match, m_assetsUrl, QDateTime::currentDateTime(), m_spoilers);
        // Markup keys are added only while a filter is set. Each is the card's own text with the
        // matched parts wrapped in the mark tags.
        if (const SearchFilter &filter = m_search.filter(); !filter.isEmpty()) {
            for (const char *key : {"homeTeam", "awayTeam", "leagueName", "title"}) {
                const QString name = QString::fromLatin1(key);
                card.insert(name + QStringLiteral("Markup"),
                            filter.highlighted(card.value(name).toString(), SearchFilter::kMarkOpen,
                                               SearchFilter::kMarkClose));
            }
        }
        return card;
    }
    case MatchRole:
        return toVariantMap(match->toJson());
    case ReminderRole:
        // A set reminder wins. Otherwise a refusal for the match at the current UTC time means no
        // bell.
        if (m_reminderKeys.contains(KickoffReminders::keyFor(*match))) {
            return QStringLiteral("on");
        }
        return KickoffReminders::refusal(*match, QDateTime::currentDateTimeUtc()) ? QString()
                                                                                  : QStringLiteral("off");
    default:
        return {};
    }
}

QHash<int, QByteArray> MatchListModel::roleNames() const {
    return {{CardRole, "card"}, {MatchRole, "match"}, {ReminderRole, "reminder"}};
}

void MatchListModel::setMatches(QList<MatchModel> matches) {
    // One reset covers both the new list and the new search texts, so views never read rows
    // against a stale shown list.
    beginResetModel();
    m_matches = std::move(matches);
    // Texts are folded once per list, not on every keystroke.
    QList<QStringList> texts;
    texts.reserve(m_matches.size());
    for (const MatchModel &match : m_matches) {
        texts << searchTexts(match);
    }
    m_search.setTexts(texts);
    endResetModel();
    emit countChanged();
}

void MatchListModel::setFilter(const SearchFilter &filter) {
    // A filter that leaves the shown rows unchanged skips both the reset and countChanged.
    if (!m_search.changes(filter)) {
        return;
    }
    beginResetModel();
    m_search.setFilter(filter);
    endResetModel();
    emit countChanged();
}

void MatchListModel::setReminderKeys(QSet<QString> keys) {
    if (keys == m_reminderKeys) {
        return;
    }
    m_reminderKeys = std::move(keys);
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {ReminderRole});
    }
}

void MatchListModel::setSpoilers(SpoilerRule *spoilers) {
    if (m_spoilers == spoilers) {
        return;
    }
    if (m_spoilers) {
        // Drops the old rule's connections to this model, so its changes stop refreshing these
        // cards.
        disconnect(m_spoilers, nullptr, this, nullptr);
    }
    m_spoilers = spoilers;
    if (m_spoilers) {
        connect(m_spoilers, &SpoilerRule::changed, this, [this] {
            if (count() > 0) {
                emit dataChanged(index(0), index(count() - 1), {CardRole});
            }
        });
    }
    if (count() > 0) {
        // The cards are read again under the new rule, even when it is null.
        emit dataChanged(index(0), index(count() - 1), {CardRole});
    }
}

void MatchListModel::revealScore(int row) {
    // Ignored for an out-of-range row or when there is no spoiler rule. Otherwise the rule's
    // changed signal refreshes the cards.
    if (const MatchModel *match = matchAt(row); match && m_spoilers) {
        m_spoilers->reveal(*match);
    }
}

void MatchListModel::setAssetsUrl(const QString &assetsUrl) {
    if (assetsUrl == m_assetsUrl) {
        return;
    }
    m_assetsUrl = assetsUrl;
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {CardRole});
    }
    emit assetsUrlChanged();
}

} // namespace tarvo
