#include "desktop/features/home/widgets/channel_list_model.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/match_card_layout.h"

namespace tarvo {

ChannelListModel::ChannelListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int ChannelListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_channels.size());
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_channels.size()) {
        return {};
    }
    const ChannelModel &channel = m_channels.at(index.row());
    switch (role) {
    case NameRole:
        return channel.name.value_or(QStringLiteral("Channel"));
    case LogoUrlRole:
        return MatchCardLayout::imageUrl(channel.logo, m_assetsUrl);
    case ChannelRole:
        return toVariantMap(channel.toJson());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{NameRole, "name"}, {LogoUrlRole, "logoUrl"}, {ChannelRole, "channel"}};
}

void ChannelListModel::setChannels(QList<ChannelModel> channels) {
    beginResetModel();
    m_channels = std::move(channels);
    endResetModel();
    emit countChanged();
}

void ChannelListModel::setAssetsUrl(const QString &assetsUrl) {
    if (assetsUrl == m_assetsUrl) {
        return;
    }
    m_assetsUrl = assetsUrl;
    if (!m_channels.isEmpty()) {
        emit dataChanged(index(0), index(int(m_channels.size()) - 1), {LogoUrlRole});
    }
}

} // namespace tarvo
