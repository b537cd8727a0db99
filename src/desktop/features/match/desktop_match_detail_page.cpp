/*
 * Holds the match detail page's state for QML: header texts computed from m_match, a stream list
 * fetched through the services, a kick-off timer, and playing a tile's link. The view sets
 * services and match, then calls start(), which runs fetchStreams once and arms the timer.
 * fetchStreams and openLink are coroutines that keep QPointers to the page and the services and
 * check them after each await, because either may be destroyed in the meantime. Fetched streams
 * feed both the tile model and the source health board. The last source that worked is remembered
 * per match id in the favourites store.
 */
#include "desktop/features/match/desktop_match_detail_page.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/qml_json.h"
#include "desktop/features/home/favourites_store.h"
#include "desktop/features/home/widgets/match_card_layout.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/play_flow.h"
#include "shared/util/errors.h"

#include <algorithm>

namespace tarvo {

namespace {

// QTimer counts in int milliseconds: a far kick-off is reached through shorter steps.
constexpr std::chrono::milliseconds kLongestTimerStep = std::chrono::hours(1);

// A present but empty string is returned as is; only a missing value takes the fallback.
QString textOr(const std::optional<QString> &text, const QString &fallback) {
    return text ? *text : fallback;
}

} // namespace

DesktopMatchDetailPage::DesktopMatchDetailPage(QObject *parent)
    : QObject(parent)
    , m_tiles(new LinkTileModel(this))
    , m_loadingDialog(new PlayerLoadingDialog(this))
    , m_health(new SourceHealthBoard(this)) {
    // Single-shot: each timeout decides whether to wait another step or to report kick-off.
    m_kickoffTimer.setSingleShot(true);
    m_kickoffTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_kickoffTimer, &QTimer::timeout, this, &DesktopMatchDetailPage::kickoffReached);
    // A new match also changes the score text, so scoreChanged follows every matchChanged.
    connect(this, &DesktopMatchDetailPage::matchChanged, this, &DesktopMatchDetailPage::scoreChanged);
}

DesktopMatchDetailPage::~DesktopMatchDetailPage() = default;

void DesktopMatchDetailPage::setServices(DesktopServices *services) {
    if (m_services == services) {
        return;
    }
    m_services = services;
    // The new container's reminder store and spoiler rule now drive the bell and the score.
    if (m_services) {
        connect(&m_services->reminders(), &KickoffReminders::changed, this,
                &DesktopMatchDetailPage::reminderChanged);
        connect(m_services->spoilers(), &SpoilerRule::changed, this, &DesktopMatchDetailPage::scoreChanged);
    }
    emit servicesChanged();
    emit matchChanged(); // relative logos are read under the configuration's assets_url
    emit reminderChanged();
}

QString DesktopMatchDetailPage::reminder() const {
    if (!m_services) {
        return {};
    }
    if (m_services->reminders().has(KickoffReminders::keyFor(m_match))) {
        return QStringLiteral("on");
    }
    // Read against the page's own clock, so an injected now in the timings gives the same answer.
    return KickoffReminders::refusal(m_match, now()) ? QString() : QStringLiteral("off");
}

void DesktopMatchDetailPage::toggleReminder() {
    if (!m_services) {
        return;
    }
    KickoffReminders &reminders = m_services->reminders();
    const QString key = KickoffReminders::keyFor(m_match);
    const bool before = reminders.has(key);
    // toggle returns the text to show. Comparing has() before and after tells whether the toggle
    // took effect.
    const QString text = reminders.toggle(m_match);
    // Set or removed is a confirmation; a refusal or a failed write is an error.
    emit notice(text, reminders.has(key) != before ? NoticeKind::Neutral : NoticeKind::Error);
}

QVariant DesktopMatchDetailPage::matchValue() const {
    return QVariant::fromValue(m_match);
}

void DesktopMatchDetailPage::setMatchValue(const QVariant &value) {
    // A MatchModel passed from C++ is used directly; anything else is read as a JSON map.
    if (value.canConvert<MatchModel>() && value.metaType() == QMetaType::fromType<MatchModel>()) {
        setMatch(value.value<MatchModel>());
        return;
    }
    try {
        setMatch(MatchModel::fromJson(fromVariantMap(value.toMap())));
    } catch (const std::exception &) {
        // A record of the wrong shape shows as a match without details.
        setMatch(MatchModel{});
    }
}

void DesktopMatchDetailPage::setMatch(MatchModel match) {
    m_match = std::move(match);
    emit matchChanged();
    emit stageChanged();
    emit reminderChanged();
}

QString DesktopMatchDetailPage::appBarTitle() const {
    if (m_match.leagueName) {
        return *m_match.leagueName;
    }
    if (m_match.league && m_match.league->name) {
        return *m_match.league->name;
    }
    return QStringLiteral("Match Detail");
}

QString DesktopMatchDetailPage::homeTeam() const {
    return textOr(m_match.homeTeam, QStringLiteral("Home"));
}

QString DesktopMatchDetailPage::awayTeam() const {
    return textOr(m_match.awayTeam, QStringLiteral("Away"));
}

QString DesktopMatchDetailPage::playTitle() const {
    // Whitespace-only names count as unnamed here, while homeTeam() and awayTeam() still return
    // them as given.
    const auto named = [](const std::optional<QString> &team) { return team && !team->trimmed().isEmpty(); };
    if (!named(m_match.homeTeam) && !named(m_match.awayTeam)) {
        // "Home vs Away" names nothing; the league does.
        return appBarTitle();
    }
    return homeTeam() + QStringLiteral(" vs ") + awayTeam();
}

// A logo address with a scheme loads as it is. A relative one is read against assets_url,
// as the match cards read it, so the page shows the logo the card showed; never against the
// app's own resources.
QString DesktopMatchDetailPage::logoUrl(const std::optional<QString> &logo) const {
    const QString text = logo.value_or(QString()).trimmed();
    // Any address with a scheme passes through trimmed; an empty one stays empty so the view shows
    // the placeholder.
    if (text.isEmpty() || !QUrl(text).scheme().isEmpty()) {
        return text;
    }
    const std::optional<ConfigModel> config = m_services ? m_services->config() : std::nullopt;
    // Without a usable assets_url, a relative path gives "" rather than a bare "/" plus the path.
    if (!config || !config->assetsUrl || config->assetsUrl->trimmed().isEmpty()) {
        return {};
    }
    return MatchCardLayout::imageUrl(text, config->assetsUrl);
}

PlayMeta DesktopMatchDetailPage::playMeta() const {
    PlayMeta meta;
    const std::optional<LeagueModel> &league = m_match.league;
    const auto given = [](const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); };
    // The match's own league name wins over the nested league's; whitespace-only names are
    // skipped.
    if (given(m_match.leagueName)) {
        meta.league = m_match.leagueName->trimmed();
    } else if (league && given(league->name)) {
        meta.league = league->name->trimmed();
    }
    meta.logoUrl = logoUrl(m_match.leagueLogo);
    // The nested league's logo is tried only when the match's league logo resolves to nothing.
    if (meta.logoUrl.isEmpty() && league) {
        meta.logoUrl = logoUrl(league->logo);
    }
    return meta;
}

QString DesktopMatchDetailPage::homeLogo() const {
    return logoUrl(m_match.homeLogo);
}

QString DesktopMatchDetailPage::awayLogo() const {
    return logoUrl(m_match.awayLogo);
}

QString DesktopMatchDetailPage::centreText() const {
    return SpoilerRule::shownScore(m_match, m_services ? m_services->spoilers() : nullptr);
}

bool DesktopMatchDetailPage::scoreHidden() const {
    // Without services nothing is hidden, which matches centreText reading the score with a null
    // spoiler rule.
    return m_services && m_services->spoilers()->isHidden(m_match);
}

void DesktopMatchDetailPage::revealScore() {
    if (m_services) {
        m_services->spoilers()->reveal(m_match);
    }
}

std::optional<QDateTime> DesktopMatchDetailPage::matchDateTime() const {
    return MatchCardLayout::kickoff(m_match);
}

bool DesktopMatchDetailPage::isLive() const {
    return MatchCardLayout::isLive(m_match, now());
}

bool DesktopMatchDetailPage::isUpcoming() const {
    // Highlights and matches flagged live are never upcoming, even with a future time.
    if (m_match.isHighlight == true || m_match.liveNow == true) {
        return false;
    }
    const std::optional<QDateTime> kickoff = matchDateTime();
    // The comparison is strict, and isLive's is too, so at exactly kick-off a match is neither
    // upcoming nor live.
    return kickoff && now() < *kickoff;
}

QString DesktopMatchDetailPage::timeLabel() const {
    if (!matchDateTime()) {
        // A time string that does not parse is shown raw instead of an empty label.
        return m_match.time.value_or(QString());
    }
    return MatchCardLayout::timeLabel(m_match);
}

QString DesktopMatchDetailPage::bodyState() const {
    // Loading takes precedence over an error, and an error over the stream list.
    if (m_loading) {
        return QStringLiteral("loading");
    }
    if (m_error) {
        return QStringLiteral("error");
    }
    return m_streams.isEmpty() ? QStringLiteral("empty") : QStringLiteral("streams");
}

void DesktopMatchDetailPage::start() {
    // A second start() would otherwise fetch again and rearm the timer.
    if (m_started) {
        return;
    }
    m_started = true;
    fetchStreams();
    scheduleKickoffRefresh();
}

void DesktopMatchDetailPage::refresh() {
    // The view's refresh controls are disabled while loading; a call then is ignored too.
    if (!m_loading || (m_match.streams && !m_match.streams->isEmpty())) {
        fetchStreams();
    }
}

QCoro::Task<> DesktopMatchDetailPage::fetchStreams() {
    // Streams carried in the match are used without a network request.
    if (m_match.streams && !m_match.streams->isEmpty()) {
        m_streams = *m_match.streams;
        m_loading = false;
        m_tiles->setLinks(m_streams);
        checkSources();
        emit bodyChanged();
        co_return;
    }
    // Guards checked after each await: the page or the services may be gone by the time the
    // request returns.
    QPointer<DesktopMatchDetailPage> self(this);
    QPointer<DesktopServices> services = m_services;
    m_loading = true;
    // A new fetch clears the previous error so the body shows loading.
    m_error.reset();
    emit bodyChanged();
    if (!services) {
        m_error = QStringLiteral("Exception: the app is not ready");
        m_loading = false;
        emit bodyChanged();
        co_return;
    }

    std::optional<QString> failure;
    try {
        const QString id = m_match.id.value_or(QString());
        const QString type = m_match.type.value_or(QString());
        // The per-streamer request is used only when the match has a type and at least one
        // streamer. Otherwise the main streams are requested, asking for highlight ones when the
        // match is a highlight.
        const bool automatic = !type.isEmpty() && m_match.streamers && !m_match.streamers->isEmpty();
        ResponseModel response;
        if (automatic) {
            response = co_await services->matchApi().streams(id, *m_match.streamers, type);
        } else {
            response = co_await services->matchApi().mainStreams(id, m_match.isHighlight == true);
        }
        // The page was destroyed during the request, so no member may be touched.
        if (!self) {
            co_return;
        }
        if (!response.status) {
            // A failed status leaves the previous streams and tiles in place. The message, when
            // there is one, follows the "Exception: " prefix.
            failure = response.message.isEmpty() ? QStringLiteral("Exception")
                                                 : QStringLiteral("Exception: ") + response.message;
        } else {
            const QList<LinkModel> *links = response.get<QList<LinkModel>>();
            // A link still opening keeps its mark in the new list: tiles are known by link.
            m_streams = links ? *links : QList<LinkModel>();
            m_tiles->setLinks(m_streams);
        }
    } catch (const std::exception &error) {
        // An exception from either request becomes the error text instead of leaving the
        // coroutine.
        failure = tarvo::errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = failure;
    }
    // Loading ends whether or not the fetch failed, and the sources are checked against whatever
    // streams are now held.
    m_loading = false;
    checkSources();
    emit bodyChanged();
}

QString DesktopMatchDetailPage::lastSourceScope() const {
    const QString id = m_match.id.value_or(QString()).trimmed();
    // Example: id " 42 " gives "match:42".
    return id.isEmpty() ? QString() : QStringLiteral("match:") + id;
}

void DesktopMatchDetailPage::markLastWorked() {
    const QString scope = lastSourceScope();
    // Without services or an id, an empty key is passed to the tiles and the board.
    const QString remembered = m_services && !scope.isEmpty()
                                   ? m_services->favourites().lastSource(scope).value_or(QString())
                                   : QString();
    m_tiles->setLastWorked(remembered);
    m_health->setRemembered(remembered);
}

void DesktopMatchDetailPage::checkSources() {
    markLastWorked();
    if (m_services) {
        // With services, the board reuses the outside player's recent checks and checks each
        // stream. Without them, every tile shows as unchecked.
        m_health->setRecentChecks(&m_services->outsidePlayerHandoff().recentChecks());
        m_health->startWithPreferences(m_services->streamServer(), m_services->preferences(), m_streams);
    } else {
        m_health->showUnchecked(int(m_streams.size()));
    }
}

void DesktopMatchDetailPage::scheduleKickoffRefresh() {
    const std::optional<QDateTime> kickoff = matchDateTime();
    if (!kickoff) {
        return;
    }
    const qint64 remaining = now().msecsTo(*kickoff);
    // A kick-off less than a second away, or already passed, arms no timer.
    if (remaining < 1000) {
        return;
    }
    m_kickoffDue = *kickoff;
    // Each wait lasts at most an hour. For example, a kick-off 5 h away takes five one-hour
    // timeouts, each rearmed in kickoffReached.
    m_kickoffTimer.start(std::min(std::chrono::milliseconds(remaining), kLongestTimerStep));
}

void DesktopMatchDetailPage::kickoffReached() {
    const qint64 remaining = now().msecsTo(m_kickoffDue);
    // Still before kick-off: wait the remainder, again capped at an hour.
    if (remaining > 0) {
        m_kickoffTimer.start(std::min(std::chrono::milliseconds(remaining), kLongestTimerStep));
        return;
    }
    emit stageChanged(); // live and upcoming are read afresh: the header turns to LIVE
    emit reminderChanged();
    // The streams are fetched again once the match has started.
    fetchStreams();
}

void DesktopMatchDetailPage::openTile(int position) {
    // Positions out of range for the current streams are ignored.
    if (position < 0 || position >= m_streams.size()) {
        return;
    }
    openLink(m_streams.at(position));
}

void DesktopMatchDetailPage::openTileWith(int position, int player) {
    if (position < 0 || position >= m_streams.size()) {
        return;
    }
    openLink(m_streams.at(position), player);
}

void DesktopMatchDetailPage::copyTileAddress(int position) {
    if (position < 0 || position >= m_streams.size()) {
        return;
    }
    const auto [text, kind] = PlayFlow::copyStreamAddressNotice(m_streams.at(position));
    emit notice(text, kind);
}

QCoro::Task<> DesktopMatchDetailPage::openLink(LinkModel link, std::optional<int> player) {
    const QString key = LinkTileModel::keyOf(link);
    // Tiles are matched by the link's key, so a link already opening is not opened again. Without
    // services nothing is opened.
    if (m_tiles->isOpening(key) || !m_services) {
        co_return;
    }
    QPointer<DesktopMatchDetailPage> self(this);
    QPointer<DesktopServices> services = m_services;
    m_tiles->setOpening(key, true);

    PlayRequest request;
    request.link = std::move(link);
    request.title = playTitle();
    request.preferLinkName = false;
    request.meta = playMeta();
    // Highlights play in auto mode; every other match plays as live.
    request.liveMode = isHighlight() ? RivexPlayerLiveMode::auto_ : RivexPlayerLiveMode::live;
    request.reportBlankUrl = false;
    request.successHold = m_timings.successHold;
    request.player = player;
    // Failover is offered only when the link is one of the current streams. Its labels follow the
    // tiles' names, numbered from 1.
    if (const qsizetype index = m_streams.indexOf(request.link); index >= 0) {
        FailoverSources failover;
        failover.links = m_streams;
        failover.index = int(index);
        for (int i = 0; i < m_streams.size(); ++i) {
            failover.labels << LinkTileModel::tileName(m_streams.at(i), i + 1, LinkTileModel::MatchTiles);
        }
        const QString scope = lastSourceScope();
        if (!scope.isEmpty()) {
            // The callback keeps its own copy of the list, so an index it reports later names the
            // link that was played, even after a reload.
            const QList<LinkModel> links = m_streams;
            failover.worked = [self, services, scope, links](int worked) {
                // The source is stored while the services exist, even if the page has closed; the
                // tiles are marked only while the page exists.
                if (!services || worked < 0 || worked >= links.size()) {
                    return;
                }
                const QString key = LinkTileModel::rememberedKeyOf(links.at(worked));
                services->favourites().setLastSource(scope, key);
                if (self) {
                    self->m_tiles->setLastWorked(key);
                    self->m_health->setRemembered(key);
                }
            };
        }
        request.failover = std::move(failover);
    }
    PlayHooks hooks;
    // The play flow stops once either the page or the services are gone.
    hooks.alive = [self, services] { return self && services; };
    hooks.notice = [self](const QString &text) { emit self->notice(text, NoticeKind::Error); };
    hooks.openEmbed = [self](LinkModel resolved, QString title) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        // The returned wait completes when embedPageClosed() reports the embedded page gone, so
        // the flow waits on the view.
        const std::shared_ptr<DialogWait> closed = self->m_embedRoute.begin();
        emit self->embedRequested(toVariantMap(resolved.toJson()), title);
        co_await closed->wait();
    };
    hooks.loadingDialog = m_loadingDialog;

    std::exception_ptr unexpected;
    // Any exception is held until the opening mark is cleared, then rethrown, so a failure does
    // not leave the tile stuck in opening.
    try {
        co_await PlayFlow::play(*services, std::move(request), std::move(hooks));
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (self) {
        m_tiles->setOpening(key, false);
    }
    if (unexpected) {
        std::rethrow_exception(unexpected);
    }
}

} // namespace tarvo
