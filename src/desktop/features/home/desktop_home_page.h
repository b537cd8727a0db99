#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/app/dialog_wait.h"
#include "desktop/app/notice_kind.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/app/session_controller.h"
#include "desktop/features/home/announcement_state.h"
#include "desktop/features/home/home_search_state.h"
#include "desktop/features/home/home_section.h"
#include "desktop/features/home/source_picker_state.h"
#include "desktop/features/home/widgets/channel_list_model.h"
#include "desktop/features/home/widgets/match_list_model.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "desktop/features/player/source_health.h"
#include "shared/models/config_model.h"

#include <QTimer>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkInformation;

namespace tarvo {

struct HomePageTimings {
    // While the service cannot be reached, the page tries again this often (besides
    // whenever the system reports the network back).
    std::chrono::milliseconds offlineRetry{20000};
};

// The home page's state and decisions: sections and tabs, loading the configuration and the
// selected tab's list, the login gate, and the play flow from a chosen source to a player.
// The QML view (DesktopHomePage.qml) draws it.
class DesktopHomePage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomePageState)

    // Set once by the view before start().
    Q_PROPERTY(tarvo::DesktopServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(tarvo::SessionController *session READ session WRITE setSession NOTIFY servicesChanged)

    // "home", "live", "highlight", "channels" or "account" (for the views).
    Q_PROPERTY(QString sectionName READ sectionName NOTIFY changed)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)
    // Labels of the selected section's tabs; the bar shows when there are two or more.
    Q_PROPERTY(QStringList tabLabels READ tabLabels NOTIFY changed)
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The error text in words a person can act on: which service, what happened, what to do.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // The app bar's Channels entry shows (see shownConfig()).
    Q_PROPERTY(bool showsChannelsEntry READ showsChannelsEntry NOTIFY changed)
    // What the body shows: "loading", "error", "offline" (no configuration could be
    // fetched), "empty" (Home without slides) or "content".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    // The sub-tab bar shows for two or more tabs.
    Q_PROPERTY(bool showTabBar READ showTabBar NOTIFY changed)
    // Why the service could not be reached (the last configuration request's failure).
    Q_PROPERTY(QString offlineDetail READ offlineDetail NOTIFY changed)
    // {label, icon, url} per visible contact link (see HomeFormat for label and icon), from
    // shownConfig().
    Q_PROPERTY(QVariantList contactLinks READ contactLinks NOTIFY changed)
    // {coverUrl, hasLink, url, title, subtitle, badge, buttonText} per visible slide; texts
    // trimmed, url trimmed.
    Q_PROPERTY(QVariantList slides READ slides NOTIFY changed)
    Q_PROPERTY(QString assetsUrl READ assetsUrl NOTIFY changed)
    // The news strip's trimmed text, from shownConfig(); "" shows no strip.
    // Scores it names read "Score hidden" while spoiler-free mode covers them (marqueeHidden;
    // revealMarquee() shows this text as sent).
    Q_PROPERTY(QString marqueeText READ marqueeText NOTIFY marqueeChanged)
    Q_PROPERTY(bool marqueeHidden READ marqueeHidden NOTIFY marqueeChanged)
    // "<n> matches" ("<shown> of <n> matches" while a search narrows them), or "" while it
    // must not show.
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY searchChanged)
    Q_PROPERTY(tarvo::MatchListModel *matches READ matches CONSTANT)
    Q_PROPERTY(tarvo::ChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(tarvo::PlayerLoadingDialog *loadingDialog READ loadingDialog CONSTANT)

    // A channel's source picker, the app bar's search and the configuration's announcement.
    Q_PROPERTY(tarvo::SourcePickerState *picker READ picker CONSTANT)
    Q_PROPERTY(tarvo::HomeSearchState *search READ search CONSTANT)
    Q_PROPERTY(tarvo::AnnouncementState *announcement READ announcement CONSTANT)

    // A match detail page is open over this page.
    Q_PROPERTY(bool matchPageOpen READ matchPageOpen NOTIFY matchPageChanged)

    // The Channels section's first tab lists the favourites of every tab.
    Q_PROPERTY(bool favouritesTab READ favouritesTab NOTIFY changed)
    // What an empty grid says: the search's query when nothing matched it, else why the
    // list is empty.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY searchChanged)

public:
    explicit DesktopHomePage(QObject *parent = nullptr);
    ~DesktopHomePage() override;

    DesktopServices *services() const { return m_services; }
    void setServices(DesktopServices *services);
    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);

    HomeSection::Value section() const { return m_section; }
    QString sectionName() const;
    QString sectionTitle() const;
    QStringList tabLabels() const;
    int selectedTab() const { return m_selectedTab; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString errorMessage() const;
    bool hasError() const { return m_error.has_value(); }
    bool hasVisibleChannelTabs() const { return !visibleChannelTabs().isEmpty(); }
    bool showsChannelsEntry() const;
    // What the app bar and the news strip draw: the page's configuration, or before the
    // page's first load has taken one, the container's (the one that load will take), so
    // they are in place from the page's first frame instead of appearing after it.
    const std::optional<ConfigModel> &shownConfig() const;
    QVariantList contactLinks() const;
    QVariantList slides() const;
    QString assetsUrl() const;
    QString marqueeText() const;
    bool marqueeHidden() const;
    Q_INVOKABLE void revealMarquee();
    QString matchCountText() const;
    MatchListModel *matches() const { return m_matches; }
    ChannelListModel *channels() const { return m_channels; }
    PlayerLoadingDialog *loadingDialog() const { return m_loadingDialog; }
    SourcePickerState *picker() const { return m_picker; }
    HomeSearchState *search() const { return m_search; }
    AnnouncementState *announcement() const { return m_announcement; }
    QString bodyState() const;
    bool showTabBar() const { return tabLabels().size() >= 2; }
    QString offlineDetail() const { return m_offlineDetail; }
    bool matchPageOpen() const { return m_matchPageOpen; }
    bool favouritesTab() const { return m_section == HomeSection::channels && m_selectedTab == 0; }
    QString emptyText() const;
    void setTimings(HomePageTimings timings);

    const std::optional<ConfigModel> &config() const { return m_config; }

    // Runs the first load (the view calls it after its first frame).
    // The view closed the embedded page opened through embedRequested.
    Q_INVOKABLE void embedPageClosed() { m_embedRoute.closed(); }
    Q_INVOKABLE void start();
    Q_INVOKABLE void reload();
    void setSection(HomeSection::Value section);
    // The same by name; an unknown name does nothing.
    Q_INVOKABLE void setSectionNamed(const QString &name);
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void openMatch(int index);
    // The match the open detail page shows (a MatchModel for MatchDetailState.match).
    Q_INVOKABLE QVariant openedMatch() const;
    // The view popped the detail page.
    Q_INVOKABLE void matchPageClosed();
    Q_INVOKABLE void openChannel(int index);
    Q_INVOKABLE void openExternalUrl(const QString &url);

    // Favourites: star or unstar a channel of the grid (a row); on the Favourites tab the
    // row leaves at once.
    Q_INVOKABLE void toggleFavourite(int row);
    // A kick-off reminder for a match of the grid (a row): set when none, else removed.
    Q_INVOKABLE void toggleReminder(int row);
    // Opens the detail page of a match a reminder named (the match as a JSON map).
    Q_INVOKABLE void openReminderMatch(const QVariantMap &match);
    // The network is usable again: a page without a configuration loads at once.
    Q_INVOKABLE void networkReachable();

    // The steps, awaitable for tests.
    QCoro::Task<> load();
    QCoro::Task<> openChannelAt(int index);
    // Completes when the detail page has closed (at once when the login gate refused).
    QCoro::Task<> openMatchAt(int index);
    QCoro::Task<> openMatchRecord(MatchModel match);
    // `scope`: how the favourites store knows the channel ("channel:TAB/ID"; empty: not kept).
    QCoro::Task<> chooseSource(QList<LinkModel> links, QString title, QString scope = {}, PlayMeta meta = {});
    QList<TabModel> currentTabs() const;
    QList<TabModel> visibleChannelTabs() const;
    // How a channel tab is known to the favourites: its name, else its address.
    static QString tabKey(const TabModel &tab);
    // The Favourites tab's rows: every favourite in starring order, as its tab's list has it
    // now, or as it was starred and marked missing when the list no longer has it. Only the
    // lists of tabs with favourites are fetched.
    static QCoro::Task<QList<ChannelEntry>>
    favouriteEntries(ChannelApi &api, QList<FavouriteChannel> favourites, QList<TabModel> tabs);
    static std::optional<QString> channelUrlFor(const TabModel &tab);
    QList<SliderModel> visibleCarouselSliders() const;
    QList<ContactLink> visibleContactLinks() const;
    RivexPlayerLiveMode liveMode() const;

signals:
    void servicesChanged();
    void changed();
    void marqueeChanged();
    // A transient notice for the bottom of the window.
    void notice(const QString &text, tarvo::NoticeKind::Kind kind);
    // The login page must open (the login gate refused).
    void loginRequested();
    // The match detail page must open for this match (index into `matches`).
    void matchRequested(int index);
    // An embedded web page must open for this link (JSON map) with this title.
    // The embedded page must open for this link; embedPageClosed() reports it gone.
    void embedRequested(const QVariantMap &link, const QString &title);
    // The configuration's announcement is ready to show, once per page.
    void appMessageRequested();
    void matchPageChanged();
    // The search or the shown list changed (also on every changed()).
    void searchChanged();

private:
    QCoro::Task<std::optional<ConfigModel>> fetchConfig();
    // Takes the first configuration: the container, the lists' image base, the announcement.
    void adoptConfig(ConfigModel config);
    void watchNetwork();
    bool ensureCanWatch();
    // Live, Highlight and Channels show grids (and offer the search).
    bool gridSection() const;
    void showError(const QString &message);
    QString contentServiceUrl() const;
    QString listKey() const;
    void showNotice(const QString &message, NoticeKind::Kind kind);
    void refreshFavouriteKeys();
    void refreshReminderKeys();
    // The backend tab shown in a section (Channels counts its Favourites tab first).
    std::optional<TabModel> selectedBackendTab() const;

    QPointer<DesktopServices> m_services;
    QPointer<SessionController> m_session;
    HomeSection::Value m_section = HomeSection::home;
    std::optional<ConfigModel> m_config;
    MatchListModel *m_matches;
    ChannelListModel *m_channels;
    int m_selectedTab = 0;
    bool m_loading = true;
    std::optional<QString> m_error;
    // Which section and tab the lists on screen belong to ("" when none): a refresh of the
    // same tab that fails keeps them and says so in a notice.
    QString m_shownListKey;
    bool m_appMessageScheduled = false;
    bool m_watchingNetwork = false;
    QString m_offlineDetail;
    HomePageTimings m_timings;
    QTimer m_offlineRetry;
    bool m_matchPageOpen = false;
    std::optional<MatchModel> m_openedMatch;
    std::shared_ptr<DialogWait> m_matchPageWait;
    quint64 m_loadGeneration = 0;
    bool m_favouriteKeysRead = false; // the channels' stars, read with the first load
    PlayerLoadingDialog *m_loadingDialog;

    SourcePickerState *m_picker;
    HomeSearchState *m_search;
    AnnouncementState *m_announcement;
    EmbedRoute m_embedRoute;
};

} // namespace tarvo
