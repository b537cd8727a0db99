#include "desktop/app/desktop_services.h"

#include "build_settings.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"
#include "desktop/features/player/stream_kinds.h"
#include "platform/keychain_secure_store.h"
#include "platform/settings_preferences.h"

#include <QDesktopServices>
#include <QDir>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStandardPaths>

namespace tarvo {

namespace {

class ForgetfulCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
};

} // namespace

QCoro::Task<std::optional<LinkModel>>
resolveDesktopPlayerLink(LinkModel link, std::function<void(std::exception_ptr)> onError,
                         std::function<QCoro::Task<LinkModel>(LinkModel)> resolve) {
    if (linkTypeOf(link) != LinkType::daddy) {
        co_return link;
    }
    try {
        LinkModel resolved = co_await resolve(link);
        if (linkTypeOf(resolved) == LinkType::embed) {
            co_return resolved;
        }
        const QString normal = linkTypeText(LinkType::normal);
        co_return resolved.copyWith(std::nullopt, normal);
    } catch (...) {
        if (onError) {
            onError(std::current_exception());
        }
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LinkModel>> DesktopServices::resolvePlayerLink(LinkModel link) {
    DaddyApi *api = m_daddyApi.get();
    // The failure is the caller's notice to show; nothing is kept of it here.
    std::function<void(std::exception_ptr)> ignore = [](std::exception_ptr) {};
    std::function<QCoro::Task<LinkModel>(LinkModel)> resolve = [api](LinkModel l) {
        return api->resolve(std::move(l));
    };
    std::optional<LinkModel> playable = co_await resolveDesktopPlayerLink(std::move(link), ignore, resolve);
    co_return playable;
}

FavouritesStore &DesktopServices::favourites() const {
    if (!std::exchange(m_favouritesOpened, true)) {
        if (!m_favourites->open() && !m_favourites->notice()) {
            m_favouritesNotice =
                QStringLiteral("Favourites cannot be kept on this machine: %1").arg(m_favourites->error());
        } else {
            m_favouritesNotice = m_favourites->notice();
        }
    }
    return *m_favourites;
}

QStringList DesktopServices::takeStartNotices() {
    favourites();
    QStringList notices;
    if (m_favouritesNotice) {
        notices << *std::exchange(m_favouritesNotice, std::nullopt);
    }
    notices << std::exchange(m_startNotices, {});
    return notices;
}

void DesktopServices::setReminderLead(int minutes) {
    minutes = KickoffReminders::validLead(minutes);
    m_preferences->setString(kReminderLeadKey, QString::number(minutes));
    m_reminders->setLeadMinutes(minutes);
}

PlatformServices PlatformServices::system() {
    PlatformServices platform;
    platform.preferences = [] { return std::make_shared<platform::SettingsPreferences>(); };
    platform.secureStore = std::make_shared<platform::KeychainSecureStore>(QStringLiteral("Tarvo TV Pro"));
    platform.deviceInfo = std::make_shared<platform::SystemDeviceInfoQuery>();
    platform.random = std::make_shared<platform::SystemSecureRandom>();
    platform.endpoints = TarvoEndpoints::fromBuildSettings();
    platform.accessCode = QByteArray(build::kAccessCode);
#if defined(Q_OS_MACOS)
    platform.platformWord = QStringLiteral("mac");
#else
    platform.platformWord = QString::fromUtf8(build::kPlatformWord);
#endif
    platform.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    platform.appVersion = [] { return QString::fromUtf8(build::kAppVersion); };
    return platform;
}

DesktopServices::DesktopServices(std::shared_ptr<platform::Preferences> preferences, DeviceIdentity identity)
    : m_preferences(std::move(preferences))
    , m_identity(std::move(identity)) {}

DesktopServices::~DesktopServices() = default;

QCoro::Task<std::unique_ptr<DesktopServices>> DesktopServices::create(PlatformServices platform) {
    // 1. The preferences store.
    std::shared_ptr<platform::Preferences> preferences = platform.preferences();
    // 2. The token store on top of it.
    auto sessionStore = std::make_shared<SessionStore>(preferences, platform.secureStore);
    // 3. This machine's identity.
    DeviceIdentity identity = co_await DeviceIdentity::load(*preferences, *platform.deviceInfo,
                                                            *platform.random, platform.platformWord);

    std::unique_ptr<DesktopServices> services(new DesktopServices(preferences, std::move(identity)));
    services->m_sessionStore = std::move(sessionStore);
    services->m_openUrl = platform.openUrl;
    services->m_appVersion = platform.appVersion;
    // 4. One HTTP client with the platform's defaults: no base address; every caller bounds
    //    its own requests' times and sizes (BoundedReply). It carries
    //    no state of its own: cookies a stream page sets must not ride along to the backend or
    //    to the next page, so its jar keeps nothing.
    services->m_http = new QNetworkAccessManager(services.get());
    services->m_http->setCookieJar(new ForgetfulCookieJar(services->m_http));
    // 5. The backend client.
    services->m_apiClient =
        std::make_unique<TarvoApiClient>(services->m_http, services->m_sessionStore, platform.endpoints,
                                         platform.accessCode, platform.backendReplies);
    // 6. The APIs on top of it.
    services->m_accountApi = std::make_unique<AccountApi>(*services->m_apiClient);
    services->m_configApi = std::make_unique<ConfigApiService>(*services->m_apiClient);
    services->m_matchApi = std::make_unique<MatchApi>(*services->m_apiClient);
    services->m_channelApi = std::make_unique<ChannelApi>(*services->m_apiClient);
    // 7. The page resolver on the same HTTP client; it sets its own headers per request.
    services->m_daddyApi = std::make_unique<DaddyApi>(services->m_http);
    // 8. The player windows: a new launcher (own server, own shell) for every window.
    services->m_playerManager = std::make_unique<RivexPlayerManager>(
        preferences, platform.playerLauncherFactory
                         ? platform.playerLauncherFactory
                         : RivexPlayerManager::defaultLauncherFactory(
                               RivexPlayerWindowPrefs::rewindSettings(*preferences)));
    // What player windows of a crashed run kept of their live matches goes now.
    RivexPlayerServer::removeRewindLeftovers(RewindSettings::defaultCacheRoot());
    // 9. The app-wide player server and the outside players' hand-off through it.
    //    It serves outside players only: no page, session or probe route answers there.
    RivexPlayerServerPolicy handoffPolicy;
    handoffPolicy.handoffRoutesOnly = true;
    services->m_streamServer = std::make_unique<RivexPlayerServer>(handoffPolicy);
    services->m_handoff = std::make_unique<OutsidePlayerHandoff>(*services->m_streamServer);
    services->m_retry = std::make_unique<OutsidePlayerRetry>(*services);
    // 10. This machine's own lists. Neither stops the app: a file that is not a store is set
    //     aside and started afresh; one that is busy or newer is left alone. Either way the
    //     first page gets a notice.
    const QString dataDir = !platform.dataDir.isEmpty()
                                ? platform.dataDir
                                : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    services->m_favourites =
        std::make_unique<FavouritesStore>(QDir(dataDir).filePath(QStringLiteral("favourites.sqlite")));
    services->m_reminders = std::make_unique<KickoffReminders>(
        QDir(dataDir).filePath(QStringLiteral("reminders.json")), platform.reminderClock);
    services->m_reminders->setLeadMinutes(
        KickoffReminders::validLead(preferences->getString(kReminderLeadKey).value_or(QString())));
    services->m_reminders->load();
    if (const std::optional<QString> notice = services->m_reminders->notice()) {
        services->m_startNotices << *notice;
    } else if (!services->m_reminders->error().isEmpty()) {
        services->m_startNotices << services->m_reminders->error();
    }
    services->m_spoilers = new SpoilerRule(preferences, services.get());
    co_return services;
}

} // namespace tarvo
