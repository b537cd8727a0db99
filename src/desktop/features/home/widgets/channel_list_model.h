#pragma once

#include "shared/models/channel_model.h"

#include <QAbstractListModel>
#include <QQmlEngine>

namespace tarvo {

// The channels of a tab for the grid. Roles: "name" ("Channel" when missing), "logoUrl"
// (the logo's image URL, "" for none) and "channel" (the channel as a JSON map).
class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, LogoUrlRole, ChannelRole };

    explicit ChannelListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_channels.size()); }
    const QList<ChannelModel> &channels() const { return m_channels; }
    void setChannels(QList<ChannelModel> channels);
    void setAssetsUrl(const QString &assetsUrl);
    void clear() { setChannels({}); }

signals:
    void countChanged();

private:
    QList<ChannelModel> m_channels;
    QString m_assetsUrl;
};

} // namespace tarvo
