#pragma once

#include "desktop/features/home/search_filter.h"
#include "shared/models/channel_model.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>

namespace tarvo {

// One channel of a grid: the channel, the tab it belongs to, and whether the backend still
// lists it (a favourite can outlive its channel).
struct ChannelEntry {
    ChannelModel channel;
    QString tab;
    bool missing = false;
};

// The channels of a tab for the grid, narrowed by the search. Roles: "name" ("Channel"
// when missing), "nameMarkup" (the name with the searched parts in bold, "" while nothing
// is searched), "logoUrl" (the logo's image URL, "" for none), "channel" (the channel as
// a JSON map), "favourite", "canStar" (the channel has an id to be kept by) and "missing".
class ChannelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the home page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, LogoUrlRole, ChannelRole, FavouriteRole, CanStarRole, MissingRole, NameMarkupRole };

    explicit ChannelListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows shown (after the search).
    int count() const { return int(m_search.shown().size()); }
    // Every channel of the list, searched or not.
    int totalCount() const { return int(m_entries.size()); }
    // The channels shown, in row order.
    QList<ChannelModel> channels() const;
    const ChannelEntry *entryAt(int row) const;
    void setChannels(QList<ChannelModel> channels, const QString &tab = {});
    void setEntries(QList<ChannelEntry> entries);
    // Takes the rows of this channel out (an unstarred favourite).
    void removeEntries(const QString &tab, const QString &id);
    void setAssetsUrl(const QString &assetsUrl);
    void clear() { setEntries({}); }

    // How a favourite is known: its tab and its id.
    static QString favouriteKey(const QString &tab, const QString &id);
    void setFavouriteKeys(QSet<QString> keys);
    void setFilter(const SearchFilter &filter);

signals:
    void countChanged();

private:
    static QString shownName(const ChannelModel &channel);

    QList<ChannelEntry> m_entries;
    SearchIndex m_search;
    QString m_assetsUrl;
    QSet<QString> m_favouriteKeys;
};

} // namespace tarvo
