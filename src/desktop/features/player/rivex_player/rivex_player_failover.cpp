/*
 * Keeps a player window on a working source by driving a SourceFailover state from the page's
 * reports, a timer and stream checks. The constructor builds the state from each link's label and
 * switchability and feeds in earlier check results. It then installs the server's report handler
 * for this token and starts the tick timer. Reports and ticks yield decisions that apply() carries
 * out: it remembers a good source, starts checks through checkSource(), or swaps the server
 * session to the chosen link. A swap bumps m_generation, which every report answer returns. Checks
 * run in server groups that the destructor cancels.
 */
#include "desktop/features/player/rivex_player/rivex_player_failover.h"

#include "desktop/features/player/source_health.h"
#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"

namespace tarvo {

namespace {

// How long the page's picture has not moved, as it reports it; bounded, since it is the page's
// word.
std::chrono::milliseconds sinceProgressOf(const QUrlQuery &query) {
    bool ok = false;
    // A missing or unreadable "since", or a negative one, counts as 0; larger values are capped at
    // one day.
    const qint64 value = query.queryItemValue(QStringLiteral("since")).toLongLong(&ok);
    if (!ok || value < 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::min<qint64>(value, 24LL * 3600 * 1000));
}

} // namespace

QString RivexPlayerFailover::labelFor(const LinkModel &link, int index) {
    // The tiles' own naming: the link's name when it has one.
    if (link.name && !link.name->trimmed().isEmpty())
        return link.name->trimmed();
    // Indices start at 0, so the first link without a name is "Source 1".
    return QStringLiteral("Source %1").arg(index + 1);
}

bool RivexPlayerFailover::switchable(const LinkModel &link) {
    // What the window can play by itself is what the source board can check: a stream address.
    return SourceHealthBoard::checkable(link);
}

RivexPlayerFailover::RivexPlayerFailover(RivexPlayerServer &server, QString token, FailoverSources sources,
                                         RivexPlayerLiveMode liveMode, QString title, Timings timings,
                                         Clock clock, QObject *parent)
    : QObject(parent)
    , m_server(&server)
    , m_token(std::move(token))
    , m_sources(std::move(sources))
    , m_liveMode(liveMode)
    , m_title(std::move(title))
    , m_timings(timings)
    , m_clock(std::move(clock))
    , m_state(
          [&] {
              QStringList labels;
              for (int i = 0; i < m_sources.links.size(); ++i) {
                  const QString given = m_sources.labels.value(i).trimmed();
                  // A non-blank label from the sources wins over the link's own naming.
                  labels << (given.isEmpty() ? labelFor(m_sources.links.at(i), i) : given);
              }
              return labels;
          }(),
          m_sources.index, m_sources.enabled, timings.decisions,
          [&] {
              QList<bool> switchables;
              for (const LinkModel &link : m_sources.links)
                  switchables << switchable(link);
              return switchables;
          }()) {
    const SourceFailover::TimePoint start = now();
    // Earlier check results are entered with the start time for both time points.
    for (auto it = m_sources.checks.cbegin(); it != m_sources.checks.cend(); ++it)
        m_state.checked(it.key(), it.value(), start, start);
    server.setReportHandler([this](const QString &token, const QUrlQuery &query) -> json::OrderedJson {
        // Reports for another window's token get an empty object and change nothing.
        if (token != m_token)
            return json::OrderedJson::object();
        return answerReport(query);
    });
    m_tick.setInterval(timings.tick);
    connect(&m_tick, &QTimer::timeout, this, [this] { apply(m_state.tick(now())); });
    m_tick.start();
}

RivexPlayerFailover::~RivexPlayerFailover() {
    *m_alive = false;
    if (m_server) {
        m_server->setReportHandler({});
        // Checks still running are cancelled, so their results never reach this object.
        for (const quint64 group : std::as_const(m_checkGroups))
            m_server->cancelGroup(group, QStringLiteral("Window closed"));
    }
}

SourceFailover::TimePoint RivexPlayerFailover::now() const {
    // The injected clock is used when set, otherwise the failover's own clock.
    return m_clock ? m_clock() : SourceFailover::Clock::now();
}

json::OrderedJson RivexPlayerFailover::answerReport(const QUrlQuery &query) {
    const QString action = query.queryItemValue(QStringLiteral("action"));
    const SourceFailover::TimePoint at = now();
    // "back" and "retry" actions take precedence; a "state" is read only when neither is given,
    // and an unknown state name is ignored.
    if (action == u"back") {
        apply(m_state.back(at));
    } else if (action == u"retry") {
        apply(m_state.retry(at));
    } else if (const std::optional<PlaybackState> state =
                   playbackStateNamed(query.queryItemValue(QStringLiteral("state")))) {
        apply(m_state.report(*state, sinceProgressOf(query), at));
    }
    json::OrderedJson answer = json::OrderedJson::object();
    answer["generation"] = m_generation;
    answer["notice"] = m_notice.toStdString();
    // The label is empty when there is no previous source.
    answer["back"] = m_state.previous() >= 0 ? m_state.labelOf(m_state.previous()).toStdString() : "";
    answer["exhausted"] = m_state.exhausted();
    answer["choosing"] = m_state.choosing();
    answer["message"] = m_state.exhausted() ? SourceFailover::kNoneLeft.toStdString() : "";
    return answer;
}

void RivexPlayerFailover::apply(const SourceFailover::Decision &decision) {
    using Kind = SourceFailover::Decision::Kind;
    switch (decision.kind) {
    case Kind::none:
    case Kind::giveUp:
        return; // the next answer to the page says so
    case Kind::remember:
        // The callback is optional; without it, remembering does nothing.
        if (m_sources.worked)
            m_sources.worked(decision.source);
        return;
    case Kind::check:
        for (const int source : decision.toCheck)
            checkSource(source);
        return;
    case Kind::play: {
        // Out-of-range sources and a gone server are ignored.
        if (!m_server || decision.source < 0 || decision.source >= m_sources.links.size())
            return;
        json::OrderedJson session;
        try {
            const LinkModel &link = m_sources.links.at(decision.source);
            session = rivexPlayerSessionFor(
                link, m_liveMode, m_sources.titleFor ? m_sources.titleFor(link) : m_title, m_sources.meta);
        } catch (const std::exception &) {
            // A source whose address cannot be read counts as one that failed at once.
            apply(m_state.report(PlaybackState::failed, std::chrono::milliseconds(0), now()));
            return;
        }
        // The generation is bumped only after the session was built, so the page sees a new
        // generation only when the session was actually replaced.
        ++m_generation;
        session["failoverGeneration"] = m_generation;
        m_notice = decision.notice;
        m_server->replaceSession(m_token, session);
        emit switched(decision.source, decision.notice);
        return;
    }
    }
}

QCoro::Task<> RivexPlayerFailover::checkSource(int source) {
    // The coroutine can outlive this object, so it keeps its own copies of the alive flag and the
    // server pointer.
    const std::shared_ptr<bool> alive = m_alive;
    const QPointer<RivexPlayerServer> server = m_server;
    if (!server || source < 0 || source >= m_sources.links.size())
        co_return;
    bool works = false;
    StreamMediaSource media;
    bool readable = true;
    try {
        media = streamMediaSourceFor(m_sources.links.at(source));
    } catch (const std::exception &) {
        readable = false;
    }
    if (readable) {
        const quint64 group = server->newGroup();
        m_checkGroups.insert(group);
        // The deadline timer is tied to the server, so it does not fire once the server is gone.
        QTimer::singleShot(m_timings.checkDeadline, server, [server, group] {
            if (server)
                server->cancelGroup(group, QStringLiteral("The check took too long"));
        });
        // Keeping the address in a named variable keeps a temporary out of the co_await's call.
        const QUrl url(media.url); // named: g++ 12 destroys temporaries of a co_await's call twice
        try {
            const RivexPlayerServer::StreamCheck result =
                co_await server->checkStream(url, media.headers, group);
            // Bytes the check cannot judge may still play: the start limit catches them if not.
            works = result.kind != StreamCheckKind::notAStream;
        } catch (const std::exception &) {
            works = false;
        }
        // After the await, this object may be destroyed; members are touched only while the flag
        // holds.
        if (!*alive)
            co_return;
        m_checkGroups.remove(group);
    }
    const SourceFailover::TimePoint at = now();
    // A source whose address cannot be read is reported as a failed check.
    apply(m_state.checked(source, works, at, at));
}

} // namespace tarvo
