// What the home page's grids show besides the backend's lists: the favourite channels, the
// search, and the kick-off reminders' bells.
#include "desktop/features/home/desktop_home_page.h"
#include "desktop/features/home/home_config_rules.h"

#include "desktop/app/qml_json.h"
#include "shared/util/errors.h"
#include "shared/util/json.h"

namespace tarvo {

// True for the sections shown as a grid; the page's changed() handler passes this to the search as
// its availability.
bool DesktopHomePage::gridSection() const {
    return m_section == HomeSection::live || m_section == HomeSection::highlight ||
           m_section == HomeSection::channels;
}

QString DesktopHomePage::emptyText() const {
    const SearchFilter filter = m_search->filter();
    // An active search takes precedence over the favourites and section texts, e.g. a query of
    // "derby" gives "No results for “derby”".
    if (!filter.isEmpty()) {
        return QStringLiteral("No results for \u201C%1\u201D").arg(filter.query());
    }
    if (favouritesTab()) {
        return QStringLiteral("No favourite channels yet. Star a channel to keep it here.");
    }
    return m_section == HomeSection::channels ? QStringLiteral("No channels") : QStringLiteral("No matches");
}

std::optional<TabModel> DesktopHomePage::selectedBackendTab() const {
    const QList<TabModel> tabs = currentTabs();
    // In the channels section tab 0 is the favourites tab, so backend tabs start at index 1, e.g.
    // selected tab 3 maps to the backend's tab 2; the clamp keeps an out-of-range selection on the
    // first or last backend tab.
    const int offset = m_section == HomeSection::channels ? 1 : 0;
    if (tabs.isEmpty()) {
        return std::nullopt;
    }
    return tabs.at(std::clamp(m_selectedTab - offset, 0, int(tabs.size()) - 1));
}

QString DesktopHomePage::tabKey(const TabModel &tab) {
    return HomeConfigRules::tabKey(tab);
}

QCoro::Task<QList<ChannelEntry>>
DesktopHomePage::favouriteEntries(ChannelApi &api, QList<FavouriteChannel> favourites, QList<TabModel> tabs) {
    // Each tab with favourites is fetched once; a tab gone from the configuration has no
    // list, so its favourites show as missing.
    QHash<QString, QList<ChannelModel>> lists;
    for (const TabModel &tab : tabs) {
        const QString key = tabKey(tab);
        // Skips a key already fetched (two tabs with one key) and any tab that no favourite points
        // to, so only the lists needed are requested.
        if (lists.contains(key) || std::none_of(favourites.begin(), favourites.end(),
                                                [&](const FavouriteChannel &f) { return f.tab == key; })) {
            continue;
        }
        const std::optional<QString> url = channelUrlFor(tab);
        // A tab without a channel address gets an empty list, so its favourites come out as
        // missing entries rather than failing the whole list.
        if (!url || url->isEmpty()) {
            lists.insert(key, {});
            continue;
        }
        const QString address = *url;
        const ResponseModel response = co_await api.get(address);
        // A failed request aborts the whole favourites list; load() turns the exception into the
        // page's error or a notice.
        if (!response.status) {
            throw GeneralException(response.message);
        }
        const QList<ChannelModel> *channels = response.get<QList<ChannelModel>>();
        lists.insert(key, channels ? *channels : QList<ChannelModel>());
    }
    QList<ChannelEntry> entries;
    for (const FavouriteChannel &favourite : favourites) {
        // value() on an absent key gives an empty list, so a favourite of a vanished tab falls
        // through to the kept record below.
        const QList<ChannelModel> list = lists.value(favourite.tab);
        const auto found = std::find_if(list.begin(), list.end(), [&](const ChannelModel &channel) {
            // Backend ids are trimmed before comparing, the same way toggleFavourite() trims the
            // id it stores.
            return channel.id.value_or(QString()).trimmed() == favourite.id;
        });
        if (found != list.end()) {
            entries << ChannelEntry{*found, favourite.tab, false};
            continue;
        }
        // A favourite not found on its tab is rebuilt from what was stored when it was starred; an
        // empty name or logo becomes unset, and the entry is flagged as missing.
        ChannelModel kept;
        kept.id = favourite.id;
        kept.name = favourite.name.isEmpty() ? std::nullopt : std::optional<QString>(favourite.name);
        kept.logo = favourite.logo.isEmpty() ? std::nullopt : std::optional<QString>(favourite.logo);
        entries << ChannelEntry{kept, favourite.tab, true};
    }
    co_return entries;
}

void DesktopHomePage::refreshFavouriteKeys() {
    if (!m_services) {
        return;
    }
    // Set before reading, so load() reads the favourites only on its first call after the services
    // arrive.
    m_favouriteKeysRead = true;
    QSet<QString> keys;
    for (const FavouriteChannel &favourite : m_services->favourites().list()) {
        keys.insert(ChannelListModel::favouriteKey(favourite.tab, favourite.id));
    }
    m_channels->setFavouriteKeys(std::move(keys));
}

void DesktopHomePage::toggleFavourite(int row) {
    const ChannelEntry *entry = m_channels->entryAt(row);
    if (!entry || !m_services) {
        return;
    }
    const QString id = entry->channel.id.value_or(QString()).trimmed();
    if (id.isEmpty() || entry->tab.isEmpty()) {
        showError(QStringLiteral("This channel cannot be kept as a favourite: the service gives it no id"));
        return;
    }
    FavouritesStore &store = m_services->favourites();
    if (store.contains(entry->tab, id)) {
        if (!store.remove(entry->tab, id)) {
            showError(QStringLiteral("Favourites could not be saved: %1").arg(store.error()));
            return;
        }
        // On the favourites tab an unstarred channel leaves the grid at once; on a backend tab it
        // stays and only loses its star.
        if (favouritesTab()) {
            const QString tab = entry->tab;
            m_channels->removeEntries(tab, id);
        }
    } else {
        FavouriteChannel favourite;
        favourite.tab = entry->tab;
        favourite.id = id;
        favourite.name = entry->channel.name.value_or(QString());
        favourite.logo = entry->channel.logo.value_or(QString());
        favourite.starredAt = QDateTime::currentDateTimeUtc();
        if (!store.add(favourite)) {
            showError(QStringLiteral("Favourites could not be saved: %1").arg(store.error()));
            return;
        }
    }
    // Reached only after a successful add or remove, so the stars follow what the store now holds.
    refreshFavouriteKeys();
}

void DesktopHomePage::refreshReminderKeys() {
    if (!m_services) {
        return;
    }
    QSet<QString> keys;
    for (const KickoffReminder &reminder : m_services->reminders().list()) {
        keys.insert(reminder.key);
    }
    m_matches->setReminderKeys(std::move(keys));
}

void DesktopHomePage::toggleReminder(int row) {
    const MatchModel *match = m_matches->matchAt(row);
    // A row outside the match list, or a page without services, does nothing.
    if (!match || !m_services) {
        return;
    }
    KickoffReminders &reminders = m_services->reminders();
    const QString key = KickoffReminders::keyFor(*match);
    const bool before = reminders.has(key);
    const QString text = reminders.toggle(*match);
    // Set or removed is a confirmation; a refusal or a failed write is an error.
    showNotice(text, reminders.has(key) != before ? NoticeKind::Neutral : NoticeKind::Error);
}

// A reminder keeps no streams: the match comes from the list on screen when it is there,
// else the match page asks the backend for its streams.
void DesktopHomePage::openReminderMatch(const QVariantMap &map) {
    try {
        // The stored record is rebuilt from the QML map and passed through storedMatch(), then
        // keyed the same way as the listed matches.
        MatchModel match = KickoffReminders::storedMatch(MatchModel::fromJson(fromVariantMap(map)));
        const QString key = KickoffReminders::keyFor(match);
        // The first listed match with the same key wins; without one, the stored record is opened
        // as it is.
        for (const MatchModel &listed : m_matches->allMatches()) {
            if (KickoffReminders::keyFor(listed) == key) {
                match = listed;
                break;
            }
        }
        openMatchRecord(std::move(match));
    } catch (const std::exception &error) {
        // A map that fails to parse becomes an error notice instead of opening the match page.
        showError(tarvo::errorText(error));
    }
}

} // namespace tarvo
