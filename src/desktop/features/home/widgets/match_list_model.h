#pragma once

#include "shared/models/match_model.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QTimer>

namespace tarvo {

// The matches of a tab for the grid. Roles: "card" (HomeFormat::matchCard of the match at
// the current clock) and "match" (the match as a JSON map). Cards are recomputed every 30
// seconds, so a card turns live soon after kick-off.
class MatchListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString assetsUrl READ assetsUrl NOTIFY assetsUrlChanged)

public:
    enum Role { CardRole = Qt::UserRole + 1, MatchRole };

    explicit MatchListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_matches.size()); }
    QString assetsUrl() const { return m_assetsUrl; }
    const QList<MatchModel> &matches() const { return m_matches; }
    void setMatches(QList<MatchModel> matches);
    void setAssetsUrl(const QString &assetsUrl);
    void clear() { setMatches({}); }

signals:
    void countChanged();
    void assetsUrlChanged();

private:
    QList<MatchModel> m_matches;
    QString m_assetsUrl;
    QTimer m_clock;
};

} // namespace tarvo
