/*
 * Backs a QML grid of channels. setEntries stores the full list and hands each entry's shown name
 * to the SearchIndex, which keeps the indices of the entries that pass the current filter. Every
 * view row is a position in that shown list, mapped back to m_entries by entryAt, so count,
 * channels and data all follow the search. Favourite keys and the assets URL are held apart from
 * the entries and only raise dataChanged on one role, while new entries or a new filter reset the
 * whole model.
 */
#include "desktop/features/home/widgets/channel_list_model.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/match_card_layout.h"

namespace tarvo {

ChannelListModel::ChannelListModel(QObject *parent)
    : QAbstractListModel(parent) {}

int ChannelListModel::rowCount(const QModelIndex &parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : count();
}

QString ChannelListModel::shownName(const ChannelModel &channel) {
    // A missing name shows as "Channel"; an empty one stays empty.
    return channel.name.value_or(QStringLiteral("Channel"));
}

const ChannelEntry *ChannelListModel::entryAt(int row) const {
    if (row < 0 || row >= count()) {
        return nullptr;
    }
    // Row numbers count shown rows only, so row 2 can map to entry 7 when earlier entries are
    // filtered out. The pointer is into m_entries and lasts until the next setEntries.
    return &m_entries.at(m_search.shown().at(row));
}

QList<ChannelModel> ChannelListModel::channels() const {
    QList<ChannelModel> out;
    out.reserve(count());
    for (const int i : m_search.shown()) {
        out << m_entries.at(i).channel;
    }
    return out;
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const {
    const ChannelEntry *entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry) {
        return {};
    }
    const ChannelModel &channel = entry->channel;
    // Ids are trimmed before use, matching how removeEntries compares them.
    const QString id = channel.id.value_or(QString()).trimmed();
    switch (role) {
    case NameRole:
        return shownName(channel);
    case NameMarkupRole:
        // Outside a search the markup is empty, so the view can fall back to the plain name.
        return m_search.filter().isEmpty() ? QString() : m_search.filter().highlighted(shownName(channel), SearchFilter::kMarkOpen, SearchFilter::kMarkClose);
    case LogoUrlRole:
        return MatchCardLayout::imageUrl(channel.logo, m_assetsUrl);
    case ChannelRole:
        return toVariantMap(channel.toJson());
    case FavouriteRole:
        return !id.isEmpty() && m_favouriteKeys.contains(favouriteKey(entry->tab, id));
    case CanStarRole:
        // Starring needs both parts of the favourite key; an entry without a tab or an id can
        // never be a favourite.
        return !id.isEmpty() && !entry->tab.isEmpty();
    case MissingRole:
        return entry->missing;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const {
    return {{NameRole, "name"},           {LogoUrlRole, "logoUrl"},   {ChannelRole, "channel"},
            {FavouriteRole, "favourite"}, {CanStarRole, "canStar"},   {MissingRole, "missing"},
            {NameMarkupRole, "nameMarkup"}};
}

void ChannelListModel::setChannels(QList<ChannelModel> channels, const QString &tab) {
    QList<ChannelEntry> entries;
    entries.reserve(channels.size());
    for (ChannelModel &channel : channels) {
        // Every channel gets the same tab and is marked as still listed.
        entries << ChannelEntry{std::move(channel), tab, false};
    }
    setEntries(std::move(entries));
}

void ChannelListModel::setEntries(QList<ChannelEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    // Texts are folded once per list, not on every keystroke.
    QList<QStringList> texts;
    texts.reserve(m_entries.size());
    // One text per entry, in entry order, so the search's indices line up with m_entries.
    for (const ChannelEntry &entry : m_entries) {
        texts << QStringList{shownName(entry.channel)};
    }
    m_search.setTexts(texts);
    endResetModel();
    // count is the shown rows once the new texts are indexed, so it is signalled after the reset
    // ends.
    emit countChanged();
}

void ChannelListModel::removeEntries(const QString &tab, const QString &id) {
    QList<ChannelEntry> kept;
    for (const ChannelEntry &entry : m_entries) {
        // Only the entry's id is trimmed here; the given id is compared as passed.
        if (entry.tab != tab || entry.channel.id.value_or(QString()).trimmed() != id) {
            kept << entry;
        }
    }
    // When nothing matched, there is no reset and no countChanged.
    if (kept.size() != m_entries.size()) {
        setEntries(std::move(kept));
    }
}

void ChannelListModel::setFilter(const SearchFilter &filter) {
    // When the search reports that the filter changes nothing, the reset and countChanged are
    // skipped.
    if (!m_search.changes(filter)) {
        return;
    }
    beginResetModel();
    m_search.setFilter(filter);
    endResetModel();
    emit countChanged();
}

QString ChannelListModel::favouriteKey(const QString &tab, const QString &id) {
    // Joins with the 0x1F unit separator so tab "a" with id "bc" and tab "ab" with id "c" give
    // different keys.
    return tab + QChar(0x1f) + id;
}

void ChannelListModel::setFavouriteKeys(QSet<QString> keys) {
    m_favouriteKeys = std::move(keys);
    // The new set is applied without comparing it to the old one; the guard keeps index(-1) away
    // from an empty model.
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {FavouriteRole});
    }
}

void ChannelListModel::setAssetsUrl(const QString &assetsUrl) {
    if (assetsUrl == m_assetsUrl) {
        return;
    }
    m_assetsUrl = assetsUrl;
    // Only a changed base refreshes the logos, and only the logo role of the shown rows.
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), {LogoUrlRole});
    }
}

} // namespace tarvo
