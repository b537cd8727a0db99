/*
 * Watches outside player processes and, when one ends within kEarlyExit of its start, looks
 * through the other sources of its list for one that works and holds it as an offer for the user
 * to press. watch() stores a Watched entry with a process-watch descriptor and notifier; the
 * notifier firing, or a process already gone, calls playerEnded(), which removes the entry and
 * passes it to the findNext() coroutine. findNext() runs a SourceFailover decision loop, checking
 * candidates one by one through the stream server, and keeps the winner in m_offer. accept() moves
 * the offer's failover state into m_carried and replays through PlayFlow::play, whose next watch()
 * picks that state up again. m_alive is a shared flag cleared on destruction so that suspended
 * coroutines return once they resume.
 */
#include "desktop/features/player/outside_player_retry.h"

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace tarvo {

// One watched player process: the failover state taken over from an accepted offer travels with it
// into findNext().
struct OutsidePlayerRetry::Watched {
    quint64 id = 0;
    ExternalPlayer player = ExternalPlayer::builtIn;
    PlayRequest request;
    SourceFailover::TimePoint startedAt;
    std::shared_ptr<SourceFailover> state;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    // The notifier goes before the descriptor is closed, so it never watches a closed descriptor.
    ~Watched() {
        notifier.reset();
        if (fd >= 0)
            ::close(fd);
    }
};

OutsidePlayerRetry::OutsidePlayerRetry(DesktopServices &services, Clock clock, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_clock(std::move(clock)) {}

// findNext() and play()'s hooks hold copies of this flag and test it after each wait, so a
// coroutine resumed after destruction does not touch this object.
OutsidePlayerRetry::~OutsidePlayerRetry() {
    *m_alive = false;
}

// The bound is exclusive and a negative duration never counts: 5000 ms is an early exit, 20000 ms
// and -1 ms are not.
bool OutsidePlayerRetry::earlyExit(std::chrono::milliseconds lived) {
    return lived.count() >= 0 && lived < kEarlyExit;
}

QString OutsidePlayerRetry::noticeText(ExternalPlayer player, const QString &failedLabel) {
    return QStringLiteral("%1 stopped soon after it started %2")
        .arg(externalPlayerLabel(player), failedLabel);
}

QString OutsidePlayerRetry::actionTextFor(const QString &label) {
    return QStringLiteral("Try ") + label;
}

// A blank or missing label falls back to the failover's own label for that index, so the list
// always has one entry per link.
QStringList OutsidePlayerRetry::labelsOf(const FailoverSources &sources) {
    QStringList labels;
    for (int i = 0; i < sources.links.size(); ++i) {
        const QString given = sources.labels.value(i).trimmed();
        labels.append(given.isEmpty() ? RivexPlayerFailover::labelFor(sources.links.at(i), i) : given);
    }
    return labels;
}

QList<bool> OutsidePlayerRetry::offerableOf(const FailoverSources &sources) {
    // The same rule as a Rivex Player window's: a stream played as it is, not a page to
    // resolve or embed.
    QList<bool> offerable;
    for (const LinkModel &link : sources.links)
        offerable.append(RivexPlayerFailover::switchable(link));
    return offerable;
}

SourceFailover::TimePoint OutsidePlayerRetry::now() const {
    return m_clock ? m_clock() : SourceFailover::Clock::now();
}

// Only a started process with a failover list of at least two links and an in-range index is
// watched; anything else returns with nothing stored.
void OutsidePlayerRetry::watch(qint64 pid, ExternalPlayer player, PlayRequest request) {
    if (pid <= 0 || !request.failover || request.failover->links.size() < 2 || request.failover->index < 0 ||
        request.failover->index >= request.failover->links.size())
        return;
    auto watched = std::make_shared<Watched>();
    // Ids start at 1 and only grow, so the callbacks below find their entry by id and find nothing
    // once it has been removed.
    watched->id = ++m_nextId;
    watched->player = player;
    watched->startedAt = now();
    // The source of the offer just taken keeps the decisions made so far.
    if (m_carried && m_carriedSource == request.failover->index &&
        m_carried->current() == request.failover->index)
        watched->state = std::move(m_carried);
    // The carried state is dropped whether or not it matched, so it serves at most the watch right
    // after an accept.
    m_carried.reset();
    m_carriedSource = -1;
    watched->request = std::move(request);
    const quint64 id = watched->id;
    bool gone = false;
    // A negative descriptor with `gone` set means the process had already ended; with `gone` clear
    // it cannot be watched.
    watched->fd = OutsidePlayerHandoff::openProcessWatch(pid, gone);
    // Stored before the branches so the zero-delay timer below finds it; the last branch takes it
    // out again.
    m_watched.push_back(watched);
    if (watched->fd >= 0) {
        watched->notifier = std::make_unique<QSocketNotifier>(watched->fd, QSocketNotifier::Read);
        connect(watched->notifier.get(), &QSocketNotifier::activated, this, [this, id] {
            for (const auto &one : m_watched) {
                if (one->id == id) {
                    // The entry lives on inside findNext() after playerEnded() erases it, so the
                    // notifier is disabled to stop further activations reporting the same end.
                    one->notifier->setEnabled(false);
                    playerEnded(
                        id, std::chrono::duration_cast<std::chrono::milliseconds>(now() - one->startedAt));
                    return;
                }
            }
        });
    } else if (gone) {
        // Ended before it could be watched: it lived no time at all.
        QTimer::singleShot(0, this, [this, id] { playerEnded(id, std::chrono::milliseconds(0)); });
    } else {
        m_watched.pop_back(); // cannot be watched: no offer for it
    }
}

// The entry is erased before the search starts, so a second report for the same id returns at the
// lookup.
void OutsidePlayerRetry::playerEnded(quint64 watchId, std::chrono::milliseconds lived) {
    const auto found =
        std::find_if(m_watched.begin(), m_watched.end(), [&](const auto &one) { return one->id == watchId; });
    if (found == m_watched.end())
        return;
    std::shared_ptr<Watched> watched = *found;
    m_watched.erase(found);
    // A player that lived past the bound, or a negative time, ends the search with -1 and no
    // offer.
    if (!earlyExit(lived)) {
        emit searchFinished(-1);
        return;
    }
    findNext(std::move(watched));
}

// False when the address cannot be read, when the check throws, or when it finds no stream.
QCoro::Task<bool> OutsidePlayerRetry::check(const LinkModel &link) {
    StreamMediaSource media;
    try {
        media = streamMediaSourceFor(link);
    } catch (const std::exception &) {
        co_return false;
    }
    // Held as a QPointer so the deadline callback does nothing once the server is gone.
    const QPointer<RivexPlayerServer> server = &m_services.streamServer();
    // A group of its own for each check, so the deadline cancels only this check.
    const quint64 group = server->newGroup();
    QTimer::singleShot(kCheckDeadline, server, [server, group] {
        if (server)
            server->cancelGroup(group, QStringLiteral("The check took too long"));
    });
    const QUrl url(media.url); // named: g++ 12 destroys temporaries of a co_await's call twice
    try {
        const RivexPlayerServer::StreamCheck result = co_await server->checkStream(url, media.headers, group);
        co_return result.kind != StreamCheckKind::notAStream;
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<> OutsidePlayerRetry::findNext(std::shared_ptr<Watched> watched) {
    const std::shared_ptr<bool> alive = m_alive;
    const FailoverSources &sources = *watched->request.failover;
    const QStringList labels = labelsOf(sources);
    // With a carried state the earlier decisions stand; otherwise a fresh failover is built and
    // seeded with checks younger than the recent-check window.
    std::shared_ptr<SourceFailover> state = watched->state;
    const SourceFailover::TimePoint start = now();
    if (!state) {
        state = std::make_shared<SourceFailover>(labels, sources.index, true, SourceFailoverSettings{},
                                                 offerableOf(sources));
        // What the picker found within the last minute counts as a fresh check.
        const RecentStreamChecks &recent = m_services.outsidePlayerHandoff().recentChecks();
        for (int i = 0; i < sources.links.size(); ++i) {
            try {
                if (const auto found = recent.find(streamMediaSourceFor(sources.links.at(i))))
                    state->checked(i, found->kind != StreamCheckKind::notAStream, start, start);
            } catch (const std::exception &) {
                // An unreadable address: its check below says so.
            }
        }
    }
    // The source that just failed is read before report() can move the current source on.
    const int failed = state->current();
    SourceFailover::Decision decision =
        state->report(PlaybackState::failed, std::chrono::milliseconds(0), start);
    // Checks one at a time, in the list's order: the first that works is the one offered.
    QList<int> queue;
    // Each check decision queues its source, which is then checked and answered; the loop ends on
    // a play decision or once no check is waiting.
    while (true) {
        if (decision.kind == SourceFailover::Decision::Kind::check)
            queue.append(decision.toCheck);
        if (decision.kind == SourceFailover::Decision::Kind::play || queue.isEmpty())
            break;
        const int source = queue.takeFirst();
        const bool works = co_await check(sources.links.at(source));
        // The object may have been destroyed during the check.
        if (!*alive)
            co_return;
        const SourceFailover::TimePoint at = now();
        decision = state->checked(source, works, at, at);
    }
    // Only a play decision for an in-range source becomes an offer.
    if (decision.kind != SourceFailover::Decision::Kind::play || decision.source < 0 ||
        decision.source >= sources.links.size()) {
        emit searchFinished(-1);
        co_return;
    }

    // The offer replays the same request on the chosen source, in the same outside player, with no
    // success hold.
    Offer offer;
    offer.source = decision.source;
    offer.text = noticeText(watched->player, labels.value(failed));
    offer.actionText = actionTextFor(labels.value(decision.source));
    offer.request = watched->request;
    offer.request.link = sources.links.at(decision.source);
    offer.request.failover->index = decision.source;
    offer.request.player = int(watched->player);
    offer.request.successHold = std::chrono::milliseconds(0);
    offer.state = state;
    // A new offer replaces any earlier one.
    m_offer = std::move(offer);
    emit offerChanged();
    emit offered(m_offer->text, m_offer->actionText);
    emit searchFinished(decision.source);
}

void OutsidePlayerRetry::dismiss() {
    if (!m_offer)
        return;
    m_offer.reset();
    emit offerChanged();
}

// The offer is cleared before playing, so a second press does nothing; its state waits in
// m_carried for the watch() the play will call.
void OutsidePlayerRetry::accept() {
    if (!m_offer)
        return;
    Offer offer = std::move(*m_offer);
    m_offer.reset();
    emit offerChanged();
    m_carried = offer.state;
    m_carriedSource = offer.source;
    play(std::move(offer.request));
}

// The notice hook is dropped once this object is gone, as PlayFlow::play reports only while the
// hooks say alive.
QCoro::Task<> OutsidePlayerRetry::play(PlayRequest request) {
    const std::shared_ptr<bool> alive = m_alive;
    PlayHooks hooks;
    hooks.alive = [alive] { return *alive; };
    hooks.notice = [this, alive](const QString &text) {
        if (*alive)
            emit notice(text);
    };
    co_await PlayFlow::play(m_services, std::move(request), std::move(hooks));
}

} // namespace tarvo
