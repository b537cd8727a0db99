#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/app/notice_kind.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/source_health.h"
#include "shared/models/match_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvo {

struct MatchDetailTimings {
    // A tile stays in its opening state this long after a player started.
    std::chrono::milliseconds successHold{3000};
    // The clock the live and upcoming states are read against.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The match detail page's state and decisions: the match header's texts and states, the
// stream list and how it is fetched, the kick-off refresh, and playing a tile's source.
// The QML view (MatchDetailPage.qml) draws it.
class DesktopMatchDetailPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MatchDetailState)

    // Set once by the view before start(): the container and the match (a MatchModel from
    // HomePageState.openedMatch(), or the backend's JSON object as a map).
    Q_PROPERTY(tarvo::DesktopServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QVariant match READ matchValue WRITE setMatchValue NOTIFY matchChanged)

    // The header.
    Q_PROPERTY(QString appBarTitle READ appBarTitle NOTIFY matchChanged)
    Q_PROPERTY(QString homeTeam READ homeTeam NOTIFY matchChanged)
    Q_PROPERTY(QString awayTeam READ awayTeam NOTIFY matchChanged)
    // Logo addresses: with a scheme as given (trimmed), relative ones under assets_url ("" shows
    // the placeholder).
    Q_PROPERTY(QString homeLogo READ homeLogo NOTIFY matchChanged)
    Q_PROPERTY(QString awayLogo READ awayLogo NOTIFY matchChanged)
    // The trimmed score, "VS" without one, or "Score hidden" while spoiler-free mode hides it
    // (scoreHidden; revealScore() shows it).
    Q_PROPERTY(QString centreText READ centreText NOTIFY scoreChanged)
    Q_PROPERTY(bool scoreHidden READ scoreHidden NOTIFY scoreChanged)
    // Live, upcoming and the time label change with the match and at kick-off.
    Q_PROPERTY(bool isLive READ isLive NOTIFY stageChanged)
    Q_PROPERTY(bool isUpcoming READ isUpcoming NOTIFY stageChanged)
    Q_PROPERTY(bool isHighlight READ isHighlight NOTIFY stageChanged)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY stageChanged)
    // The countdown shows while upcoming with a known kick-off.
    Q_PROPERTY(bool showCountdown READ showCountdown NOTIFY stageChanged)
    Q_PROPERTY(QDateTime kickoff READ kickoffValue NOTIFY stageChanged)
    // The bell: "on" while a kick-off reminder is set, "off" when one can be set, "" when
    // the match has none to offer (no time, started, a highlight).
    Q_PROPERTY(QString reminder READ reminder NOTIFY reminderChanged)

    // The body: "loading", "error", "empty" or "streams".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY bodyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY bodyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged)
    // One row per stream, in list order (see LinkTileModel); a tile's row changes alone when
    // its link starts or stops opening.
    Q_PROPERTY(tarvo::LinkTileModel *tiles READ tiles CONSTANT)
    // Whether each stream's source works (one status per tile, in the same order); its first
    // working one takes the keyboard focus.
    Q_PROPERTY(tarvo::SourceHealthBoard *health READ health CONSTANT)
    // The entries of a tile's menu (see PlayFlow::tileMenu).
    Q_PROPERTY(QVariantList tileMenu READ tileMenu CONSTANT)
    Q_PROPERTY(tarvo::PlayerLoadingDialog *loadingDialog READ loadingDialog CONSTANT)

public:
    explicit DesktopMatchDetailPage(QObject *parent = nullptr);
    ~DesktopMatchDetailPage() override;

    DesktopServices *services() const { return m_services; }
    void setServices(DesktopServices *services);
    QVariant matchValue() const;
    void setMatchValue(const QVariant &value);
    void setMatch(MatchModel match);
    const MatchModel &match() const { return m_match; }
    void setTimings(MatchDetailTimings timings) { m_timings = std::move(timings); }

    QString appBarTitle() const;
    QString homeTeam() const;
    QString awayTeam() const;
    // The title a player shows for this match: "Home vs Away" while at least one team is
    // named, else the app bar's title (the league).
    QString playTitle() const;
    QString homeLogo() const;
    QString awayLogo() const;
    QString centreText() const;
    bool scoreHidden() const;
    // Shows this match's score for the rest of the run.
    Q_INVOKABLE void revealScore();
    bool isLive() const;
    bool isUpcoming() const;
    bool isHighlight() const { return m_match.isHighlight == true; }
    QString timeLabel() const;
    bool showCountdown() const { return isUpcoming() && matchDateTime().has_value(); }
    QDateTime kickoffValue() const { return matchDateTime().value_or(QDateTime()); }
    std::optional<QDateTime> matchDateTime() const;

    QString bodyState() const;
    bool loading() const { return m_loading; }
    QString errorText() const { return m_error.value_or(QString()); }
    const QList<LinkModel> &streams() const { return m_streams; }
    LinkTileModel *tiles() const { return m_tiles; }
    // Whether the tile at this position shows its link opening.
    bool isOpening(int position) const { return m_tiles->isOpeningAt(position); }
    bool kickoffTimerActive() const { return m_kickoffTimer.isActive(); }
    PlayerLoadingDialog *loadingDialog() const { return m_loadingDialog; }
    SourceHealthBoard *health() const { return m_health; }
    QVariantList tileMenu() const { return PlayFlow::tileMenu(); }

    // The view closed the embedded page opened through embedRequested.
    Q_INVOKABLE void embedPageClosed() { m_embedRoute.closed(); }
    // Fetches the streams and starts the kick-off refresh (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openTile(int position);
    // A tile's menu: play in this player (an ExternalPlayer value), or copy the address.
    Q_INVOKABLE void openTileWith(int position, int player);
    Q_INVOKABLE void copyTileAddress(int position);
    QString reminder() const;
    Q_INVOKABLE void toggleReminder();

    // The steps, awaitable for tests.
    QCoro::Task<> fetchStreams();
    // A link already opening (from any tile, before or after a reload) is not opened again.
    QCoro::Task<> openLink(LinkModel link, std::optional<int> player = std::nullopt);
    void scheduleKickoffRefresh();

    // A tile's name: the trimmed link name, else "Server <number>".
    static QString tileName(const LinkModel &link, int number) {
        return LinkTileModel::tileName(link, number, LinkTileModel::MatchTiles);
    }
    // "youtube", "embed" or "play", from the link's type lower-cased (not trimmed).
    static QString tileIcon(const LinkModel &link) { return LinkTileModel::iconKind(link); }

signals:
    void servicesChanged();
    void matchChanged();
    void stageChanged();
    void bodyChanged();
    void reminderChanged();
    void scoreChanged();
    // A transient notice for the bottom of the window.
    void notice(const QString &text, tarvo::NoticeKind::Kind kind);
    // The embedded page must open for this link (JSON map) with this title; embedPageClosed()
    // reports it gone.
    void embedRequested(const QVariantMap &link, const QString &title);

private:
    QDateTime now() const { return m_timings.now(); }
    QString logoUrl(const std::optional<QString> &logo) const;
    // The league and its logo the player window shows with the match.
    PlayMeta playMeta() const;
    void kickoffReached();
    void checkSources();
    // The favourites store's name for this match's last working source ("match:ID"; empty
    // without an id), and the tile marked from it.
    QString lastSourceScope() const;
    void markLastWorked();

    QPointer<DesktopServices> m_services;
    MatchModel m_match;
    MatchDetailTimings m_timings;
    QList<LinkModel> m_streams;
    bool m_loading = true;
    std::optional<QString> m_error;
    LinkTileModel *m_tiles;
    QTimer m_kickoffTimer;
    QDateTime m_kickoffDue;
    bool m_started = false;
    PlayerLoadingDialog *m_loadingDialog;
    EmbedRoute m_embedRoute;
    SourceHealthBoard *m_health;
};

} // namespace tarvo
