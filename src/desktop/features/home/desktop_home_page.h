#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/app/dialog_wait.h"
#include "desktop/app/notice_kind.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/app/session_controller.h"
#include "desktop/features/home/home_section.h"
#include "desktop/features/home/widgets/channel_list_model.h"
#include "desktop/features/home/widgets/match_list_model.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/link_tile_model.h"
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
    Q_PROPERTY(bool hasVisibleChannelTabs READ hasVisibleChannelTabs NOTIFY changed)
    // What the body shows: "loading", "error", "offline" (no configuration could be
    // fetched), "empty" (Home without slides) or "content".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    // The sub-tab bar shows for two or more tabs.
    Q_PROPERTY(bool showTabBar READ showTabBar NOTIFY changed)
    // Why the service could not be reached (the last configuration request's failure).
    Q_PROPERTY(QString offlineDetail READ offlineDetail NOTIFY changed)
    // {label, icon, url} per visible contact link (see HomeFormat for label and icon).
    Q_PROPERTY(QVariantList contactLinks READ contactLinks NOTIFY changed)
    // {coverUrl, hasLink, url, title, subtitle, badge, buttonText} per visible slide; texts
    // trimmed, url trimmed.
    Q_PROPERTY(QVariantList slides READ slides NOTIFY changed)
    Q_PROPERTY(QString assetsUrl READ assetsUrl NOTIFY changed)
    // The news strip's trimmed text; "" shows no strip.
    Q_PROPERTY(QString marqueeText READ marqueeText NOTIFY changed)
    // "<n> matches" ("<shown> of <n> matches" while a search narrows them), or "" while it
    // must not show.
    Q_PROPERTY(QString matchCountText READ matchCountText NOTIFY searchChanged)
    Q_PROPERTY(tarvo::MatchListModel *matches READ matches CONSTANT)
    Q_PROPERTY(tarvo::ChannelListModel *channels READ channels CONSTANT)
    Q_PROPERTY(tarvo::PlayerLoadingDialog *loadingDialog READ loadingDialog CONSTANT)

    // The source picker of a channel: open while the user chooses.
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY pickerChanged)
    // One row per link of the picker (see LinkTileModel).
    Q_PROPERTY(tarvo::LinkTileModel *pickerLinks READ pickerLinks CONSTANT)
    // Whether each of the picker's sources works, checked while the picker is open.
    Q_PROPERTY(tarvo::SourceHealthBoard *pickerHealth READ pickerHealth CONSTANT)
    // The entries of a source tile's menu (see PlayFlow::tileMenu).
    Q_PROPERTY(QVariantList tileMenu READ tileMenu CONSTANT)

    // The announcement dialog: open while shown; its content (see AppMessageDialog::present).
    Q_PROPERTY(bool appMessageOpen READ appMessageOpen NOTIFY appMessageChanged)
    Q_PROPERTY(QVariantMap appMessage READ appMessage NOTIFY appMessageChanged)
    // A match detail page is open over this page.
    Q_PROPERTY(bool matchPageOpen READ matchPageOpen NOTIFY matchPageChanged)

    // The Channels section's first tab lists the favourites of every tab.
    Q_PROPERTY(bool favouritesTab READ favouritesTab NOTIFY changed)
    // The search field of the app bar: offered on the grid sections, open while used.
    Q_PROPERTY(bool searchAvailable READ searchAvailable NOTIFY changed)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchChanged)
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
    QVariantList contactLinks() const;
    QVariantList slides() const;
    QString assetsUrl() const;
    QString marqueeText() const;
    QString matchCountText() const;
    MatchListModel *matches() const { return m_matches; }
    ChannelListModel *channels() const { return m_channels; }
    PlayerLoadingDialog *loadingDialog() const { return m_loadingDialog; }
    bool pickerOpen() const { return m_pickerOpen; }
    QString pickerTitle() const { return m_pickerTitle; }
    LinkTileModel *pickerLinks() const { return m_pickerTiles; }
    SourceHealthBoard *pickerHealth() const { return m_pickerHealth; }
    QVariantList tileMenu() const { return PlayFlow::tileMenu(); }
    QString bodyState() const;
    bool showTabBar() const { return tabLabels().size() >= 2; }
    QString offlineDetail() const { return m_offlineDetail; }
    bool appMessageOpen() const { return m_appMessageOpen; }
    QVariantMap appMessage() const { return m_appMessage; }
    bool matchPageOpen() const { return m_matchPageOpen; }
    bool favouritesTab() const { return m_section == HomeSection::channels && m_selectedTab == 0; }
    bool searchAvailable() const;
    bool searchOpen() const { return m_searchOpen; }
    QString searchText() const { return m_searchText; }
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
    // The picker's answer: a link index, or cancelSource() when dismissed.
    Q_INVOKABLE void pickSource(int index);
    // A tile's menu: play the source in this player (an ExternalPlayer value), or copy its
    // address.
    Q_INVOKABLE void pickSourceWith(int index, int player);
    Q_INVOKABLE void copySourceAddress(int index);
    Q_INVOKABLE void cancelSource();
    Q_INVOKABLE void openExternalUrl(const QString &url);

    // Favourites: star or unstar a channel of the grid (a row); on the Favourites tab the
    // row leaves at once.
    Q_INVOKABLE void toggleFavourite(int row);
    // The search: open the field, narrow the grid as the text changes, clear and close.
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void closeSearch();
    // A kick-off reminder for a match of the grid (a row): set when none, else removed.
    Q_INVOKABLE void toggleReminder(int row);
    // Opens the detail page of a match a reminder named (the match as a JSON map).
    Q_INVOKABLE void openReminderMatch(const QVariantMap &match);
    // The announcement's controls: close, or close and open its action link.
    Q_INVOKABLE void closeAppMessage();
    Q_INVOKABLE void runAppMessageAction();
    // The network is usable again: a page without a configuration loads at once.
    Q_INVOKABLE void networkReachable();

    // The steps, awaitable for tests.
    QCoro::Task<> load();
    QCoro::Task<> openChannelAt(int index);
    // Completes when the detail page has closed (at once when the login gate refused).
    QCoro::Task<> openMatchAt(int index);
    QCoro::Task<> openMatchRecord(MatchModel match);
    // Decides and shows the configuration's announcement; completes when it closed.
    QCoro::Task<> checkAndShowAppMessage(ConfigModel config);
    QCoro::Task<> chooseSource(QList<LinkModel> links, QString title);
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
    void pickerChanged();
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
    void appMessageChanged();
    void matchPageChanged();
    // The search or the shown list changed (also on every changed()).
    void searchChanged();

private:
    QCoro::Task<std::optional<ConfigModel>> fetchConfig();
    // Takes the first configuration: the container, the lists' image base, the announcement.
    void adoptConfig(ConfigModel config);
    void watchNetwork();
    QCoro::Task<std::optional<int>> waitForPick(QList<LinkModel> links, QString title);
    bool ensureCanWatch();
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
    QString m_offlineDetail;
    HomePageTimings m_timings;
    QTimer m_offlineRetry;
    bool m_appMessageOpen = false;
    QVariantMap m_appMessage;
    std::shared_ptr<DialogWait> m_appMessageWait;
    bool m_matchPageOpen = false;
    std::optional<MatchModel> m_openedMatch;
    std::shared_ptr<DialogWait> m_matchPageWait;
    quint64 m_loadGeneration = 0;
    PlayerLoadingDialog *m_loadingDialog;

    bool m_pickerOpen = false;
    QString m_pickerTitle;
    QList<LinkModel> m_pickerLinks;
    LinkTileModel *m_pickerTiles;
    SourceHealthBoard *m_pickerHealth;
    // The player chosen in a tile's menu for the pick being answered.
    std::optional<int> m_pickedPlayer;
    // The play flow waiting for the picker's answer, if any.
    struct PickWait;
    std::shared_ptr<PickWait> m_pickWait;
    EmbedRoute m_embedRoute;
    bool m_searchOpen = false;
    QString m_searchText;
};

} // namespace tarvo
