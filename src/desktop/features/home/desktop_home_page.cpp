/*
 * Holds the home page's state for QML: the section and tab, the configuration, and the match and
 * channel models its grids show. load() is the central path: it takes the configuration from the
 * services or the config API, then fetches the section's list, with a generation counter so only
 * the newest load updates the page and exceptions become the page error or a notice. Loads do
 * nothing until setServices() provides the services. The match page is held open by a DialogWait
 * until matchPageClosed() finishes it.
 */
#include "desktop/features/home/desktop_home_page.h"

#include "desktop/app/service_error_text.h"
#include "desktop/features/home/home_config_rules.h"

#include "desktop/app/app_updater.h"
#include "desktop/app/external_player_prefs.h"
#include "desktop/app/qml_json.h"
#include "desktop/app/startup_trace.h"
#include "desktop/features/home/widgets/home_format.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/rivex_player/wakeup.h"
#include "shared/api/api_session_expired_exception.h"
#include "shared/util/errors.h"

#include <QMetaEnum>
#include <QNetworkInformation>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace tarvo {

namespace {

bool blank(const std::optional<QString> &text) {
    // An unset address and a whitespace-only one count alike, e.g. " " is blank.
    return !text || text->trimmed().isEmpty();
}

} // namespace

DesktopHomePage::DesktopHomePage(QObject *parent)
    : QObject(parent)
    , m_matches(new MatchListModel(this))
    , m_channels(new ChannelListModel(this))
    , m_loadingDialog(new PlayerLoadingDialog(this))
    , m_picker(new SourcePickerState(this))
    , m_search(new HomeSearchState(this))
    , m_announcement(new AnnouncementState(this)) {
    startupMark("home page state created");
    // The news line follows everything the page shows, and the spoiler rule.
    connect(this, &DesktopHomePage::changed, this, &DesktopHomePage::marqueeChanged);
    connect(m_picker, &SourcePickerState::notice, this, &DesktopHomePage::notice);
    // The one search filter goes to both models, so switching section keeps the query.
    connect(m_search, &HomeSearchState::filterChanged, this, [this](const SearchFilter &filter) {
        m_matches->setFilter(filter);
        m_channels->setFilter(filter);
    });
    // The search is offered on the grid sections; what depends on it (the count, the empty
    // grid's text) depends on the section and the list too.
    connect(this, &DesktopHomePage::changed, this, [this] { m_search->setAvailable(gridSection()); });
    connect(m_search, &HomeSearchState::changed, this, &DesktopHomePage::searchChanged);
    connect(this, &DesktopHomePage::changed, this, &DesktopHomePage::searchChanged);
    // Announcement links open through the services only while they are set; without them the link
    // is dropped.
    m_announcement->setUrlOpener([this](const QUrl &url) {
        if (m_services) {
            m_services->openUrl(url);
        }
    });
    // A single retry per start; when it fires it loads again only if there is still no
    // configuration and no load is running.
    m_offlineRetry.setSingleShot(true);
    m_offlineRetry.setInterval(m_timings.offlineRetry);
    connect(&m_offlineRetry, &QTimer::timeout, this, [this] {
        if (!m_config && !m_loading) {
            load();
        }
    });
}

void DesktopHomePage::setTimings(HomePageTimings timings) {
    m_timings = timings;
    m_offlineRetry.setInterval(m_timings.offlineRetry);
}

// The checks run in priority order: a running load hides an error, an error hides a missing
// configuration, and the account section shows content even offline; the home section is empty
// when no carousel slider is visible.
QString DesktopHomePage::bodyState() const {
    if (m_loading) {
        return QStringLiteral("loading");
    }
    if (m_error) {
        return QStringLiteral("error");
    }
    if (!m_config && m_section != HomeSection::account) {
        return QStringLiteral("offline");
    }
    if (m_section == HomeSection::home && visibleCarouselSliders().isEmpty()) {
        return QStringLiteral("empty");
    }
    return QStringLiteral("content");
}

// Reachability comes from the system's network information, where a backend for it exists.
void DesktopHomePage::watchNetwork() {
    if (m_watchingNetwork) {
        return;
    }
    m_watchingNetwork = true;
    // The static loads the reachability backend once per process; later pages reuse the result.
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    // Without a reachability backend only the retry timer and explicit reloads bring a new load.
    if (!loaded || !QNetworkInformation::instance()) {
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Only a change to Online triggers a load; losing the network is ignored.
                if (reachability == QNetworkInformation::Reachability::Online) {
                    networkReachable();
                }
            });
}

void DesktopHomePage::networkReachable() {
    // Ignored once a configuration is held or while a load runs, so repeated online signals don't
    // stack loads.
    if (!m_config && !m_loading) {
        load();
    }
}

void DesktopHomePage::adoptConfig(ConfigModel config) {
    m_config = std::move(config);
    m_offlineDetail.clear();
    if (m_services) {
        m_services->setConfig(m_config);
    }
    m_matches->setAssetsUrl(assetsUrl());
    m_channels->setAssetsUrl(assetsUrl());
    // The announcement is scheduled once per page, on the first configuration that carries an app
    // message; a copy is captured so a later configuration cannot change it. The zero-delay timer
    // runs it after the current step returns, and its task is not awaited here.
    if (!m_appMessageScheduled && m_config->appMessage) {
        m_appMessageScheduled = true;
        const ConfigModel shown = *m_config;
        QTimer::singleShot(0, this, [this, shown] {
            emit appMessageRequested();
            m_announcement->show(shown, m_services ? m_services->appVersion() : QString());
        });
    }
}

DesktopHomePage::~DesktopHomePage() = default;

void DesktopHomePage::setServices(DesktopServices *services) {
    if (m_services == services) {
        return;
    }
    m_services = services;
    if (m_services) {
        connect(&m_services->reminders(), &KickoffReminders::changed, this,
                &DesktopHomePage::refreshReminderKeys);
        connect(m_services->spoilers(), &SpoilerRule::changed, this, &DesktopHomePage::marqueeChanged);
        connect(m_services->spoilers(), &SpoilerRule::storeFailed, this,
                [this](const QString &message) { emit notice(message, NoticeKind::Error); });
        m_matches->setSpoilers(m_services->spoilers());
        refreshReminderKeys();
        // The channels' stars are read with the first load: the favourites' file stays closed
        // while the page is built.
        m_favouriteKeysRead = false;
    }
    emit servicesChanged();
    emit changed(); // what the page shows before its first load comes from the container
}

void DesktopHomePage::setSession(SessionController *session) {
    if (m_session == session) {
        return;
    }
    m_session = session;
    emit servicesChanged();
}

QString DesktopHomePage::sectionTitle() const {
    return HomeSection::title(m_section);
}

QString DesktopHomePage::sectionName() const {
    // The enum key doubles as the section's name for QML and in listKey(), e.g. the channels value
    // gives "channels".
    return QString::fromLatin1(QMetaEnum::fromType<HomeSection::Value>().valueToKey(m_section));
}

void DesktopHomePage::setSectionNamed(const QString &name) {
    bool ok = false;
    const int value = QMetaEnum::fromType<HomeSection::Value>().keyToValue(name.toLatin1().constData(), &ok);
    // An unknown name is ignored and the section stays as it is.
    if (ok) {
        setSection(HomeSection::Value(value));
    }
}

QStringList DesktopHomePage::tabLabels() const {
    return HomeConfigRules::tabLabels(m_config, m_section);
}

QString DesktopHomePage::assetsUrl() const {
    return HomeConfigRules::assetsUrl(m_config);
}

QString DesktopHomePage::marqueeText() const {
    // Uses shownConfig(), so the container's configuration fills the news line before the page's
    // own first load; the spoiler rule may then change the text.
    const QString text = HomeConfigRules::marqueeText(shownConfig());
    return m_services ? m_services->spoilers()->newsText(text) : text;
}

bool DesktopHomePage::marqueeHidden() const {
    return m_services && m_services->spoilers()->newsHidden(HomeConfigRules::marqueeText(shownConfig()));
}

void DesktopHomePage::revealMarquee() {
    if (m_services) {
        m_services->spoilers()->revealNews(HomeConfigRules::marqueeText(shownConfig()));
    }
}

const std::optional<ConfigModel> &DesktopHomePage::shownConfig() const {
    // Prefers the page's own configuration; before it has one, the services' configuration is
    // used, and without services it is the page's empty optional.
    return m_config || !m_services ? m_config : m_services->config();
}

bool DesktopHomePage::showsChannelsEntry() const {
    return !HomeConfigRules::visibleChannelTabs(shownConfig()).isEmpty();
}

QString DesktopHomePage::matchCountText() const {
    // No count while loading, in the channels section or for an empty list; e.g. 12 of 40 matches
    // passing the search gives "12 of 40 matches", all 40 gives "40 matches".
    if (m_loading || m_section == HomeSection::channels || m_matches->totalCount() == 0) {
        return {};
    }
    if (m_matches->count() != m_matches->totalCount()) {
        return QStringLiteral("%1 of %2 matches").arg(m_matches->count()).arg(m_matches->totalCount());
    }
    return QStringLiteral("%1 matches").arg(m_matches->count());
}

QList<TabModel> DesktopHomePage::currentTabs() const {
    return HomeConfigRules::tabs(m_config, m_section);
}

QList<TabModel> DesktopHomePage::visibleChannelTabs() const {
    return HomeConfigRules::visibleChannelTabs(m_config);
}

std::optional<QString> DesktopHomePage::channelUrlFor(const TabModel &tab) {
    return HomeConfigRules::channelUrlFor(tab);
}

QList<SliderModel> DesktopHomePage::visibleCarouselSliders() const {
    return HomeConfigRules::visibleCarouselSliders(m_config);
}

QList<ContactLink> DesktopHomePage::visibleContactLinks() const {
    return HomeConfigRules::visibleContactLinks(m_config);
}

QVariantList DesktopHomePage::contactLinks() const {
    return HomeConfigRules::contactLinks(shownConfig());
}

QVariantList DesktopHomePage::slides() const {
    return HomeConfigRules::slides(m_config);
}

RivexPlayerLiveMode DesktopHomePage::liveMode() const {
    // Highlights and the account section play in auto mode; every other section plays live.
    return m_section == HomeSection::highlight || m_section == HomeSection::account
               ? RivexPlayerLiveMode::auto_
               : RivexPlayerLiveMode::live;
}

void DesktopHomePage::start() {
    startupMark("home page starts");
    if (m_services) {
        // Notices collected before the page started are shown once, as errors.
        for (const QString &text : m_services->takeStartNotices()) {
            showError(text);
        }
    }
    AppUpdater::init();
    load();
}

void DesktopHomePage::reload() {
    load();
}

void DesktopHomePage::setSection(HomeSection::Value section) {
    // The channels section is refused when no channel tab is visible and falls back to home.
    if (section == HomeSection::channels && !hasVisibleChannelTabs()) {
        section = HomeSection::home;
    }
    // Choosing the section already shown does nothing, not even a reload.
    if (section == m_section) {
        return;
    }
    m_section = section;
    // Channels open on the favourites when there are any, else on the first backend tab.
    m_selectedTab =
        section == HomeSection::channels && (!m_services || m_services->favourites().list().isEmpty()) ? 1
                                                                                                       : 0;
    // Both lists are emptied so the old section's rows don't show while the new list loads.
    m_matches->clear();
    m_channels->clear();
    emit changed();
    load();
}

void DesktopHomePage::selectTab(int index) {
    // No range check here; load() clamps the index to the tab count.
    m_selectedTab = index;
    emit changed();
    load();
}

QString DesktopHomePage::contentServiceUrl() const {
    return m_services ? m_services->apiClient().endpoints().workerApiUrl() : QString();
}

QString DesktopHomePage::errorMessage() const {
    return m_error ? ServiceErrorText::describe(*m_error, contentServiceUrl()) : QString();
}

QString DesktopHomePage::listKey() const {
    // Names the list a load shows, e.g. "live/2"; load() compares it with m_shownListKey to tell a
    // failed refresh of the list on screen from a failed switch to another list.
    return QStringLiteral("%1/%2").arg(sectionName()).arg(m_selectedTab);
}

QCoro::Task<std::optional<ConfigModel>> DesktopHomePage::fetchConfig() {
    // The pointer is copied before suspending; load() has already checked that it is set.
    DesktopServices *services = m_services;
    const QString platform = services->identity().platform();
    QPointer<DesktopHomePage> self(this);
    QString failure;
    try {
        const ResponseModel response = co_await services->configApi().get(platform);
        if (response.status) {
            if (const ConfigModel *config = response.get<ConfigModel>()) {
                // A successful response without a configuration payload falls through with the
                // response's message as the failure.
                co_return *config;
            }
        }
        failure = response.message;
    } catch (const std::exception &error) {
        failure = tarvo::errorText(error);
    }
    // The page may be destroyed during the request; the offline detail is written only if it still
    // exists.
    if (self) {
        m_offlineDetail = ServiceErrorText::whatHappened(failure, contentServiceUrl());
    }
    co_return std::nullopt;
}

QCoro::Task<> DesktopHomePage::load() {
    QPointer<DesktopHomePage> self(this);
    QPointer<DesktopServices> services = m_services;
    if (!services) {
        co_return;
    }
    if (!m_favouriteKeysRead) {
        refreshFavouriteKeys();
    }
    // Loads may overlap (a tab chosen while a list is still on its way): the newest wins,
    // and an older answer is dropped.
    const quint64 generation = ++m_loadGeneration;
    // True only while page and services both live and no newer load has started; e.g. load 5
    // awaiting its list when load 6 begins sees 6 ≠ 5 and drops its answer.
    const auto current = [&] { return self && services && self->m_loadGeneration == generation; };
    m_loading = true;
    m_error.reset();
    emit changed();

    try {
        if (!m_config) {
            // The services' configuration is tried first, and the config API only when they have
            // none.
            std::optional<ConfigModel> config = services->config();
            if (!config) {
                config = co_await fetchConfig();
                // Leaves without touching state if the page or the services went away during the
                // fetch.
                if (!self || !services) {
                    co_return;
                }
            }
            // Whichever load obtains the first configuration applies it, even one that a
            // newer load has overtaken: the newer one may have found none.
            if (!m_config && config) {
                adoptConfig(std::move(*config));
                emit changed();
                if (!current() && !m_loading) {
                    // The newer load already ended without a configuration: load the
                    // section with this one.
                    load();
                    co_return;
                }
            }
            if (!current()) {
                co_return;
            }
            // Still no configuration: start the single retry and watch for the network returning.
            if (!m_config) {
                m_offlineRetry.start();
                // Only a page without a configuration listens for the network coming back;
                // loading the system's network backend costs the first frame time otherwise.
                watchNetwork();
            }
        }
        // A configuration without visible channel tabs sends the channels section back to home.
        if (m_section == HomeSection::channels && visibleChannelTabs().isEmpty()) {
            m_section = HomeSection::home;
            m_channels->clear();
        }

        // A tab beyond the list is the last one.
        if (const int tabCount = int(tabLabels().size()); tabCount > 0) {
            m_selectedTab = std::clamp(m_selectedTab, 0, tabCount - 1);
        }
        // The key is taken before any await, so the list is recorded under the section and tab it
        // was requested for.
        const QString requested = listKey();
        // The home section has no grid list; its carousel comes from the configuration.
        if (m_section == HomeSection::home) {
            m_matches->clear();
            m_channels->clear();
            m_shownListKey.clear();
        } else if (favouritesTab()) {
            QList<FavouriteChannel> favourites = services->favourites().list();
            QList<TabModel> tabs = visibleChannelTabs();
            QList<ChannelEntry> entries =
                co_await favouriteEntries(services->channelApi(), std::move(favourites), std::move(tabs));
            if (!current()) {
                co_return;
            }
            m_channels->setEntries(std::move(entries));
            m_shownListKey = requested;
        } else if (m_section != HomeSection::account) {
            const bool channelSection = m_section == HomeSection::channels;
            const std::optional<TabModel> tab = selectedBackendTab();
            std::optional<QString> url;
            if (tab) {
                // A channels tab is fetched from its channel address, a match tab from its own
                // url.
                url = channelSection ? channelUrlFor(*tab) : tab->url;
            }
            // No tab or a blank address empties the grid instead of raising an error.
            if (blank(url)) {
                if (channelSection) {
                    m_channels->clear();
                } else {
                    m_matches->clear();
                }
                m_shownListKey.clear();
            } else if (channelSection) {
                const ResponseModel response = co_await services->channelApi().get(*url);
                if (!current()) {
                    co_return;
                }
                if (!response.status) {
                    throw GeneralException(response.message);
                }
                const QList<ChannelModel> *channels = response.get<QList<ChannelModel>>();
                // Channels are tagged with the tab's key, which the favourite stars are matched
                // against.
                m_channels->setChannels(channels ? *channels : QList<ChannelModel>(), tabKey(*tab));
                m_shownListKey = requested;
            } else {
                const ResponseModel response = co_await services->matchApi().get(*url);
                if (!current()) {
                    co_return;
                }
                if (!response.status) {
                    throw GeneralException(response.message);
                }
                const QList<MatchModel> *matches = response.get<QList<MatchModel>>();
                m_matches->setMatches(matches ? *matches : QList<MatchModel>());
                m_shownListKey = requested;
                // A newer list may have moved a reminded match's kick-off.
                services->reminders().updateFrom(m_matches->allMatches());
            }
        }
    } catch (const ApiSessionExpiredException &) {
        // An expired session signs out locally only; the page shows neither an error nor a notice
        // for it.
        if (self && self->m_session) {
            self->m_session->logout(/*localOnly=*/true);
        }
    } catch (const std::exception &error) {
        // Errors from an overtaken load are dropped.
        if (current()) {
            const QString text = tarvo::errorText(error);
            // Rows count only in the section's own model and only when listKey() still equals the
            // shown key; e.g. a failed switch from tab 1 to tab 2 sets the error even though tab
            // 1's rows remain.
            const bool shown = m_section == HomeSection::channels ? m_channels->totalCount() > 0
                                                                  : m_matches->totalCount() > 0;
            if (shown && m_shownListKey == listKey()) {
                // A refresh of the list on screen failed: the list stays, the notice says why.
                showError(ServiceErrorText::describe(text, contentServiceUrl()));
            } else {
                m_error = text;
            }
        }
    }
    // Only the newest load clears the loading state, so an overtaken one cannot end a spinner the
    // newer load still needs.
    if (current()) {
        m_loading = false;
        emit changed();
    }
}

bool DesktopHomePage::ensureCanWatch() {
    // Signed-out users are sent to the login instead of opening a match.
    if (!m_session || !m_session->signedIn()) {
        emit loginRequested();
        return false;
    }
    return true;
}

void DesktopHomePage::openMatch(int index) {
    openMatchAt(index);
}

QCoro::Task<> DesktopHomePage::openMatchAt(int index) {
    const MatchModel *match = m_matches->matchAt(index);
    if (!match) {
        co_return;
    }
    MatchModel chosen = *match;
    co_await openMatchRecord(std::move(chosen));
}

QCoro::Task<> DesktopHomePage::openMatchRecord(MatchModel match) {
    // One match page at a time: a request while one is open is dropped.
    if (m_matchPageOpen || !ensureCanWatch()) {
        co_return;
    }
    const auto wait = std::make_shared<DialogWait>();
    m_matchPageWait = wait;
    m_openedMatch = std::move(match);
    m_matchPageOpen = true;
    emit matchPageChanged();
    emit matchRequested(0);
    // Resumes when matchPageClosed() finishes the wait.
    co_await wait->wait();
}

QVariant DesktopHomePage::openedMatch() const {
    return m_openedMatch ? QVariant::fromValue(*m_openedMatch) : QVariant();
}

void DesktopHomePage::matchPageClosed() {
    // Repeated closes are ignored.
    if (!m_matchPageOpen) {
        return;
    }
    m_matchPageOpen = false;
    m_openedMatch.reset();
    emit matchPageChanged();
    // The wait is taken out of the member before it is finished, so the member never holds a
    // finished wait.
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_matchPageWait, {})) {
        wait->finish();
    }
}

void DesktopHomePage::openExternalUrl(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // StrictMode rejects malformed text, and a bare host name without a scheme is refused as
    // invalid too.
    if (!url.isValid() || url.scheme().isEmpty()) {
        showError(QStringLiteral("Invalid link"));
        return;
    }
    // Missing services and a refused open report the same error.
    if (!m_services || !m_services->openUrl(url)) {
        showError(QStringLiteral("Could not open link"));
    }
}

void DesktopHomePage::showError(const QString &message) {
    showNotice(message, NoticeKind::Error);
}

void DesktopHomePage::showNotice(const QString &message, NoticeKind::Kind kind) {
    // Every page message goes out through notice(); errors and confirmations differ only by kind.
    emit notice(message, kind);
}

} // namespace tarvo
