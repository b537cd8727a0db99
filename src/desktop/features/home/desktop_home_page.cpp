#include "desktop/features/home/desktop_home_page.h"

#include "desktop/app/app_updater.h"
#include "desktop/app/external_player_prefs.h"
#include "desktop/app/qml_json.h"
#include "desktop/features/home/widgets/app_message_dialog.h"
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
    return !text || text->trimmed().isEmpty();
}

template <class T> QList<T> sortedBySort(QList<T> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const T &a, const T &b) { return a.sort.value_or(0) < b.sort.value_or(0); });
    return items;
}

} // namespace

DesktopHomePage::DesktopHomePage(QObject *parent)
    : QObject(parent)
    , m_matches(new MatchListModel(this))
    , m_channels(new ChannelListModel(this))
    , m_loadingDialog(new PlayerLoadingDialog(this))
    , m_pickerHealth(new SourceHealthBoard(this)) {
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
    static const bool loaded = QNetworkInformation::load(QNetworkInformation::Feature::Reachability);
    if (!loaded || !QNetworkInformation::instance()) {
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online) {
                    networkReachable();
                }
            });
}

void DesktopHomePage::networkReachable() {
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
    if (!m_appMessageScheduled && m_config->appMessage) {
        m_appMessageScheduled = true;
        const ConfigModel shown = *m_config;
        QTimer::singleShot(0, this, [this, shown] {
            emit appMessageRequested();
            checkAndShowAppMessage(shown);
        });
    }
}

DesktopHomePage::~DesktopHomePage() = default;

void DesktopHomePage::setServices(DesktopServices *services) {
    if (m_services == services) {
        return;
    }
    m_services = services;
    emit servicesChanged();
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
    return QString::fromLatin1(QMetaEnum::fromType<HomeSection::Value>().valueToKey(m_section));
}

void DesktopHomePage::setSectionNamed(const QString &name) {
    bool ok = false;
    const int value = QMetaEnum::fromType<HomeSection::Value>().keyToValue(name.toLatin1().constData(), &ok);
    if (ok) {
        setSection(HomeSection::Value(value));
    }
}

QStringList DesktopHomePage::tabLabels() const {
    QStringList labels;
    const QList<TabModel> tabs = currentTabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        labels << (tabs[i].name ? *tabs[i].name : QStringLiteral("Tab %1").arg(i + 1));
    }
    return labels;
}

QString DesktopHomePage::assetsUrl() const {
    return m_config ? m_config->assetsUrl.value_or(QString()) : QString();
}

QString DesktopHomePage::marqueeText() const {
    if (!m_config || !m_config->marqueeText) {
        return {};
    }
    return m_config->marqueeText->content.value_or(QString()).trimmed();
}

QString DesktopHomePage::matchCountText() const {
    if (m_loading || m_section == HomeSection::channels || m_matches->count() == 0) {
        return {};
    }
    return QStringLiteral("%1 matches").arg(m_matches->count());
}

QList<TabModel> DesktopHomePage::currentTabs() const {
    if (!m_config) {
        return {};
    }
    switch (m_section) {
    case HomeSection::highlight:
        return m_config->highlightTabs.value_or(QList<TabModel>());
    case HomeSection::channels:
        return visibleChannelTabs();
    case HomeSection::live:
        return m_config->liveTabs.value_or(QList<TabModel>());
    case HomeSection::home:
    case HomeSection::account:
        return {};
    }
    return {};
}

QList<TabModel> DesktopHomePage::visibleChannelTabs() const {
    QList<TabModel> visible;
    if (!m_config) {
        return visible;
    }
    for (const TabModel &tab : m_config->channelTabs.value_or(QList<TabModel>())) {
        if (tab.enabled == true) {
            visible << tab;
        }
    }
    return visible;
}

std::optional<QString> DesktopHomePage::channelUrlFor(const TabModel &tab) {
    if (!tab.url) {
        return std::nullopt;
    }
    const QString url = tab.url->trimmed();
    if (url.isEmpty()) {
        return url;
    }
    const QString sourceType = tab.sourceType.value_or(QString()).trimmed().toLower();
    const QString sourceKey = tab.sourceKey.value_or(QString()).trimmed();
    if (sourceType != u"admin" || sourceKey.isEmpty()) {
        return url;
    }
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return url;
    }
    QUrlQuery query(parsed);
    if (query.hasQueryItem(QStringLiteral("source"))) {
        return url;
    }
    query.addQueryItem(QStringLiteral("source"), sourceKey);
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

QList<SliderModel> DesktopHomePage::visibleCarouselSliders() const {
    QList<SliderModel> visible;
    if (!m_config) {
        return visible;
    }
    for (const SliderModel &slide : m_config->carouselSliders.value_or(QList<SliderModel>())) {
        if (slide.enabled != false && !blank(slide.cover)) {
            visible << slide;
        }
    }
    return sortedBySort(visible);
}

QList<ContactLink> DesktopHomePage::visibleContactLinks() const {
    QList<ContactLink> visible;
    if (!m_config) {
        return visible;
    }
    for (const ContactLink &link : m_config->contactLinks.value_or(QList<ContactLink>())) {
        if (link.enabled != false && !blank(link.url)) {
            visible << link;
        }
    }
    return sortedBySort(visible);
}

QVariantList DesktopHomePage::contactLinks() const {
    const HomeFormat format;
    QVariantList out;
    for (const ContactLink &link : visibleContactLinks()) {
        const QVariantMap map = toVariantMap(link.toJson());
        out << QVariantMap{{QStringLiteral("label"), format.contactLabel(map)},
                           {QStringLiteral("icon"), format.contactIcon(map.value(QStringLiteral("type")))},
                           {QStringLiteral("url"), link.url.value_or(QString())}};
    }
    return out;
}

QVariantList DesktopHomePage::slides() const {
    QVariantList out;
    const std::optional<QString> assets = m_config ? m_config->assetsUrl : std::nullopt;
    for (const SliderModel &slide : visibleCarouselSliders()) {
        const QString url = slide.url.value_or(QString()).trimmed();
        out << QVariantMap{{QStringLiteral("coverUrl"), HomeFormat::slideCoverUrl(slide.cover, assets)},
                           {QStringLiteral("hasLink"), !url.isEmpty()},
                           {QStringLiteral("url"), url},
                           {QStringLiteral("title"), slide.title.value_or(QString()).trimmed()},
                           {QStringLiteral("subtitle"), slide.subtitle.value_or(QString()).trimmed()},
                           {QStringLiteral("badge"), slide.badge.value_or(QString()).trimmed()},
                           {QStringLiteral("buttonText"), slide.buttonText.value_or(QString()).trimmed()}};
    }
    return out;
}

QVariantList DesktopHomePage::pickerLinks() const {
    QVariantList out;
    for (const LinkModel &link : m_pickerLinks) {
        out << toVariantMap(link.toJson());
    }
    return out;
}

RivexPlayerLiveMode DesktopHomePage::liveMode() const {
    return m_section == HomeSection::highlight || m_section == HomeSection::account
               ? RivexPlayerLiveMode::auto_
               : RivexPlayerLiveMode::live;
}

void DesktopHomePage::start() {
    AppUpdater::init();
    watchNetwork();
    load();
}

void DesktopHomePage::reload() {
    load();
}

void DesktopHomePage::setSection(HomeSection::Value section) {
    if (section == HomeSection::channels && !hasVisibleChannelTabs()) {
        section = HomeSection::home;
    }
    if (section == m_section) {
        return;
    }
    m_section = section;
    m_selectedTab = 0;
    m_matches->clear();
    m_channels->clear();
    emit changed();
    load();
}

void DesktopHomePage::selectTab(int index) {
    m_selectedTab = index;
    emit changed();
    load();
}

QCoro::Task<std::optional<ConfigModel>> DesktopHomePage::fetchConfig() {
    DesktopServices *services = m_services;
    const QString platform = services->identity().platform();
    QPointer<DesktopHomePage> self(this);
    QString failure;
    try {
        const ResponseModel response = co_await services->configApi().get(platform);
        if (response.status) {
            if (const ConfigModel *config = response.get<ConfigModel>()) {
                co_return *config;
            }
        }
        failure = response.message;
    } catch (const std::exception &error) {
        failure = tarvo::errorText(error);
    }
    if (self) {
        m_offlineDetail = failure;
    }
    co_return std::nullopt;
}

QCoro::Task<> DesktopHomePage::load() {
    QPointer<DesktopHomePage> self(this);
    QPointer<DesktopServices> services = m_services;
    if (!services) {
        co_return;
    }
    // Loads may overlap (a tab chosen while a list is still on its way): the newest wins,
    // and an older answer is dropped.
    const quint64 generation = ++m_loadGeneration;
    const auto current = [&] { return self && services && self->m_loadGeneration == generation; };
    m_loading = true;
    m_error.reset();
    emit changed();

    try {
        if (!m_config) {
            std::optional<ConfigModel> config = services->config();
            if (!config) {
                config = co_await fetchConfig();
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
            if (!m_config) {
                m_offlineRetry.start();
            }
        }
        if (m_section == HomeSection::channels && visibleChannelTabs().isEmpty()) {
            m_section = HomeSection::home;
            m_channels->clear();
        }

        if (m_section == HomeSection::home) {
            m_matches->clear();
            m_channels->clear();
        } else if (m_section != HomeSection::account) {
            const bool channelSection = m_section == HomeSection::channels;
            const QList<TabModel> tabs = currentTabs();
            std::optional<QString> url;
            if (!tabs.isEmpty()) {
                m_selectedTab = std::clamp(m_selectedTab, 0, int(tabs.size()) - 1);
                const TabModel &tab = tabs.at(m_selectedTab);
                url = channelSection ? channelUrlFor(tab) : tab.url;
            }
            if (blank(url)) {
                if (channelSection) {
                    m_channels->clear();
                } else {
                    m_matches->clear();
                }
            } else if (channelSection) {
                const ResponseModel response = co_await services->channelApi().get(*url);
                if (!current()) {
                    co_return;
                }
                if (!response.status) {
                    throw GeneralException(response.message);
                }
                const QList<ChannelModel> *channels = response.get<QList<ChannelModel>>();
                m_channels->setChannels(channels ? *channels : QList<ChannelModel>());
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
            }
        }
    } catch (const ApiSessionExpiredException &) {
        if (self && self->m_session) {
            self->m_session->logout(/*localOnly=*/true);
        }
    } catch (const std::exception &error) {
        if (current()) {
            m_error = tarvo::errorText(error);
        }
    }
    if (current()) {
        m_loading = false;
        emit changed();
    }
}

bool DesktopHomePage::ensureCanWatch() {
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
    if (index < 0 || index >= m_matches->count() || m_matchPageOpen || !ensureCanWatch()) {
        co_return;
    }
    const auto wait = std::make_shared<DialogWait>();
    m_matchPageWait = wait;
    m_openedMatch = m_matches->matches().at(index);
    m_matchPageOpen = true;
    emit matchPageChanged();
    emit matchRequested(index);
    co_await wait->wait();
}

QVariant DesktopHomePage::openedMatch() const {
    return m_openedMatch ? QVariant::fromValue(*m_openedMatch) : QVariant();
}

void DesktopHomePage::matchPageClosed() {
    if (!m_matchPageOpen) {
        return;
    }
    m_matchPageOpen = false;
    m_openedMatch.reset();
    emit matchPageChanged();
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_matchPageWait, {})) {
        wait->finish();
    }
}

QCoro::Task<> DesktopHomePage::checkAndShowAppMessage(ConfigModel config) {
    const std::optional<QVariantMap> shown =
        AppMessageDialog::present(config, m_services ? m_services->appVersion() : QString());
    if (!shown) {
        co_return;
    }
    if (m_appMessageOpen) {
        closeAppMessage();
    }
    const auto wait = std::make_shared<DialogWait>();
    m_appMessageWait = wait;
    m_appMessage = *shown;
    m_appMessageOpen = true;
    emit appMessageChanged();
    co_await wait->wait();
}

void DesktopHomePage::closeAppMessage() {
    if (!m_appMessageOpen) {
        return;
    }
    m_appMessageOpen = false;
    emit appMessageChanged();
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_appMessageWait, {})) {
        wait->finish();
    }
}

void DesktopHomePage::runAppMessageAction() {
    const QString text = m_appMessage.value(QStringLiteral("actionUrl")).toString();
    closeAppMessage();
    if (const std::optional<QUrl> url = AppMessageDialog::actionUrl(text); url && m_services) {
        m_services->openUrl(*url);
    }
}

void DesktopHomePage::openChannel(int index) {
    openChannelAt(index);
}

QCoro::Task<> DesktopHomePage::openChannelAt(int index) {
    if (index < 0 || index >= m_channels->count() || !ensureCanWatch()) {
        co_return;
    }
    const ChannelModel channel = m_channels->channels().at(index);
    co_await chooseSource(channel.streams.value_or(QList<LinkModel>()),
                          channel.name.value_or(QStringLiteral("Channel")));
}

// The picker's answer reaches the waiting play flow through the event loop, never inside
// the view's call.
struct DesktopHomePage::PickWait {
    Wakeup wakeup;
    std::optional<int> answer;
    bool answered = false;

    void finish(std::optional<int> index) {
        answer = index;
        answered = true;
        wakeup.notify();
    }
};

void DesktopHomePage::pickSource(int index) {
    if (!m_pickerOpen) {
        return;
    }
    m_pickerOpen = false;
    m_pickerHealth->stop();
    const std::shared_ptr<PickWait> wait = std::exchange(m_pickWait, {});
    const bool valid = index >= 0 && index < m_pickerLinks.size();
    emit pickerChanged();
    if (wait) {
        wait->finish(valid ? std::optional<int>(index) : std::nullopt);
    }
}

void DesktopHomePage::pickSourceWith(int index, int player) {
    if (!m_pickerOpen) {
        return;
    }
    m_pickedPlayer = player;
    pickSource(index);
}

void DesktopHomePage::copySourceAddress(int index) {
    if (index < 0 || index >= m_pickerLinks.size()) {
        return;
    }
    showError(PlayFlow::copyStreamAddress(m_pickerLinks.at(index)) ? QStringLiteral("Stream address copied")
                                                                   : QStringLiteral("This source has no address"));
}

void DesktopHomePage::cancelSource() {
    pickSource(-1);
}

QCoro::Task<std::optional<int>> DesktopHomePage::waitForPick(QList<LinkModel> links, QString title) {
    if (m_pickerOpen) {
        cancelSource(); // an older picker still waiting gets no link
    }
    const auto wait = std::make_shared<PickWait>();
    m_pickWait = wait;
    m_pickerLinks = std::move(links);
    m_pickerTitle = std::move(title);
    m_pickerOpen = true;
    // The picker shows at once; the statuses fill in while it is open.
    if (m_services) {
        m_pickerHealth->startWithPreferences(m_services->streamServer(), m_services->preferences(), m_pickerLinks);
    } else {
        m_pickerHealth->showUnchecked(int(m_pickerLinks.size()));
    }
    emit pickerChanged();
    while (!wait->answered) {
        co_await wait->wakeup.wait();
    }
    co_return wait->answer;
}

QCoro::Task<> DesktopHomePage::chooseSource(QList<LinkModel> links, QString title) {
    QPointer<DesktopHomePage> self(this);
    QPointer<DesktopServices> services = m_services;
    if (!services) {
        co_return;
    }
    if (links.isEmpty()) {
        showError(QStringLiteral("No stream sources available"));
        co_return;
    }
    const QList<LinkModel> offered = links;
    m_pickedPlayer.reset();
    const std::optional<int> picked = co_await waitForPick(std::move(links), title);
    if (!self || !services || !picked) {
        co_return;
    }
    PlayRequest request;
    request.player = std::exchange(m_pickedPlayer, std::nullopt);
    request.link = offered.at(*picked);
    request.title = title;
    request.preferLinkName = true;
    request.liveMode = liveMode();
    request.reportBlankUrl = true;
    PlayHooks hooks;
    hooks.alive = [self, services] { return self && services; };
    hooks.notice = [self](const QString &text) { self->showError(text); };
    hooks.openEmbed = [self](LinkModel link, QString embedTitle) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        const std::shared_ptr<DialogWait> closed = self->m_embedRoute.begin();
        emit self->embedRequested(toVariantMap(link.toJson()), embedTitle);
        co_await closed->wait();
    };
    hooks.loadingDialog = m_loadingDialog;
    co_await PlayFlow::play(*services, std::move(request), std::move(hooks));
}

void DesktopHomePage::openExternalUrl(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        showError(QStringLiteral("Invalid link"));
        return;
    }
    if (!m_services || !m_services->openUrl(url)) {
        showError(QStringLiteral("Could not open link"));
    }
}

void DesktopHomePage::showError(const QString &message) {
    emit notice(message);
}

} // namespace tarvo
