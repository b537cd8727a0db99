#include "desktop/features/home/widgets/match_list_model.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/home_format.h"

namespace tarvo {

MatchListModel::MatchListModel(QObject *parent)
    : QAbstractListModel(parent) {
    // Labels depend on the clock: a listed match turns live at kick-off.
    m_clock.setInterval(30000);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        if (!m_matches.isEmpty()) {
            emit dataChanged(index(0), index(int(m_matches.size()) - 1), {CardRole});
        }
    });
    m_clock.start();
}

int MatchListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_matches.size());
}

QVariant MatchListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_matches.size()) {
        return {};
    }
    const MatchModel &match = m_matches.at(index.row());
    switch (role) {
    case CardRole:
        return HomeFormat::describeMatch(match, m_assetsUrl, QDateTime::currentDateTime());
    case MatchRole:
        return toVariantMap(match.toJson());
    default:
        return {};
    }
}

QHash<int, QByteArray> MatchListModel::roleNames() const {
    return {{CardRole, "card"}, {MatchRole, "match"}};
}

void MatchListModel::setMatches(QList<MatchModel> matches) {
    beginResetModel();
    m_matches = std::move(matches);
    endResetModel();
    emit countChanged();
}

void MatchListModel::setAssetsUrl(const QString &assetsUrl) {
    if (assetsUrl == m_assetsUrl) {
        return;
    }
    m_assetsUrl = assetsUrl;
    if (!m_matches.isEmpty()) {
        emit dataChanged(index(0), index(int(m_matches.size()) - 1), {CardRole});
    }
    emit assetsUrlChanged();
}

} // namespace tarvo
