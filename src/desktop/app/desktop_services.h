#pragma once

#include "desktop/app/device_identity.h"
#include "desktop/features/home/favourites_store.h"
#include "desktop/features/home/spoiler_rule.h"
#include "desktop/features/match/kickoff_reminders.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/outside_player_retry.h"
#include "desktop/features/player/rivex_player/rivex_player_manager.h"
#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/secure_random.h"
#include "platform/secure_store.h"
#include "shared/api/account_api.h"
#include "shared/api/api_client.h"
#include "shared/api/channel_api.h"
#include "shared/api/config_api.h"
#include "shared/api/daddy_api.h"
#include "shared/api/match_api.h"
#include "shared/constants/tarvo_endpoints.h"
#include "shared/models/config_model.h"
#include "shared/session/session_store.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

// Turns a "daddy" link into a playable one with `resolve`; every other link passes through.
// A resolved link becomes type "normal" unless it is an "embed" page. Failures go to
// `onError` and answer none.
QCoro::Task<std::optional<LinkModel>>
resolveDesktopPlayerLink(LinkModel link, std::function<void(std::exception_ptr)> onError,
                         std::function<QCoro::Task<LinkModel>(LinkModel)> resolve);

// The platform facilities and build settings the container is made from.
struct PlatformServices {
    // Obtains the preferences store; may throw.
    std::function<std::shared_ptr<platform::Preferences>()> preferences;
    std::shared_ptr<platform::SecureStore> secureStore;
    std::shared_ptr<platform::DeviceInfoQuery> deviceInfo;
    std::shared_ptr<platform::SecureRandom> random;
    TarvoEndpoints endpoints = TarvoEndpoints::fromBuildSettings();
    QByteArray accessCode;
    QString platformWord;
    // Opens a link in the system's default handler; false when that fails.
    std::function<bool(const QUrl &)> openUrl = {};
    // The application's version ("1.0.0").
    std::function<QString()> appVersion = {};
    // Makes the launcher of each player window; empty: a real server and shell each time.
    RivexPlayerManager::LauncherFactory playerLauncherFactory = {};
    // Where this machine's own lists (favourites, reminders) are kept; empty: the system's
    // application data folder.
    QString dataDir = {};
    // The clock reminders are timed by; empty: the system clock.
    KickoffReminders::Clock reminderClock = {};
    // Times and sizes the backend's answers may take; tests shorten them.
    BackendReplyPolicy backendReplies = {};

    // This machine's facilities and the compiled-in build settings.
    static PlatformServices system();
};

// The one service container of a run.
class DesktopServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")
    // The offer of another source after an outside player ended at once (the notice's button).
    Q_PROPERTY(tarvo::OutsidePlayerRetry *outsidePlayerRetry READ outsidePlayerRetryObject CONSTANT)
    // Spoiler-free mode: the one rule every score on screen goes through.
    Q_PROPERTY(tarvo::SpoilerRule *spoilers READ spoilers CONSTANT)
public:
    ~DesktopServices() override;

    // Builds everything in order; fails with the first error of its steps. Sends nothing
    // over the network.
    static QCoro::Task<std::unique_ptr<DesktopServices>> create(PlatformServices platform);

    platform::Preferences &preferences() const { return *m_preferences; }
    const DeviceIdentity &identity() const { return m_identity; }
    TarvoApiClient &apiClient() const { return *m_apiClient; }
    AccountApi &accountApi() const { return *m_accountApi; }
    ConfigApiService &configApi() const { return *m_configApi; }
    MatchApi &matchApi() const { return *m_matchApi; }
    ChannelApi &channelApi() const { return *m_channelApi; }
    DaddyApi &daddyApi() const { return *m_daddyApi; }
    // Asks the system to open a link; false when it cannot.
    bool openUrl(const QUrl &url) const { return m_openUrl && m_openUrl(url); }
    // The application's version, "" when unknown.
    QString appVersion() const { return m_appVersion ? m_appVersion() : QString(); }
    // The app's own player windows.
    RivexPlayerManager &playerManager() const { return *m_playerManager; }
    // The app-wide player server: source checks, and streams handed to outside players. It
    // starts listening when a hand-off first needs it and stays until the app quits.
    RivexPlayerServer &streamServer() const { return *m_streamServer; }
    OutsidePlayerHandoff &outsidePlayerHandoff() const { return *m_handoff; }
    OutsidePlayerRetry &outsidePlayerRetry() const { return *m_retry; }
    OutsidePlayerRetry *outsidePlayerRetryObject() const { return m_retry.get(); }
    // The playable form of a chosen link, or none when a page link cannot be resolved.
    QCoro::Task<std::optional<LinkModel>> resolvePlayerLink(LinkModel link);
    // The one HTTP client of the run, shared by the backend client and page fetches.
    QNetworkAccessManager *http() const { return m_http; }

    // The favourite channels and the kick-off reminders of this machine. The favourites' file
    // opens with their first use (or when the start notices are taken), not with the app: the
    // home page's first frame needs neither it nor the database libraries.
    FavouritesStore &favourites() const;
    KickoffReminders &reminders() const { return *m_reminders; }
    SpoilerRule *spoilers() const { return m_spoilers; }
    // The preference key of the reminders' lead time in minutes.
    static inline const QString kReminderLeadKey = QStringLiteral("reminderLeadMinutes");
    void setReminderLead(int minutes);
    // What the stores had to say when they were opened (a damaged file set aside), once.
    QStringList takeStartNotices();

    // The last configuration loaded, if any.
    const std::optional<ConfigModel> &config() const { return m_config; }
    void setConfig(std::optional<ConfigModel> config) { m_config = std::move(config); }

private:
    DesktopServices(std::shared_ptr<platform::Preferences> preferences, DeviceIdentity identity);

    std::shared_ptr<platform::Preferences> m_preferences;
    DeviceIdentity m_identity;
    std::shared_ptr<SessionStore> m_sessionStore;
    QNetworkAccessManager *m_http = nullptr; // owned as a child
    std::unique_ptr<TarvoApiClient> m_apiClient;
    std::unique_ptr<AccountApi> m_accountApi;
    std::unique_ptr<ConfigApiService> m_configApi;
    std::unique_ptr<MatchApi> m_matchApi;
    std::unique_ptr<ChannelApi> m_channelApi;
    std::unique_ptr<DaddyApi> m_daddyApi;
    std::unique_ptr<RivexPlayerManager> m_playerManager;
    std::unique_ptr<RivexPlayerServer> m_streamServer;
    std::unique_ptr<OutsidePlayerHandoff> m_handoff;
    std::unique_ptr<OutsidePlayerRetry> m_retry;
    std::function<bool(const QUrl &)> m_openUrl;
    std::function<QString()> m_appVersion;
    std::unique_ptr<FavouritesStore> m_favourites;
    mutable bool m_favouritesOpened = false;
    mutable std::optional<QString> m_favouritesNotice;
    std::unique_ptr<KickoffReminders> m_reminders;
    SpoilerRule *m_spoilers = nullptr; // owned as a child
    QStringList m_startNotices;
    std::optional<ConfigModel> m_config;
};

} // namespace tarvo
