#pragma once

#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "desktop/features/player/source_failover.h"
#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo {

// The other sources a Rivex Player window may move to when the one it plays stops.
struct FailoverSources {
    // Every source of the match or channel, in the order the user sees them.
    QList<LinkModel> links;
    // The one the window starts with.
    int index = -1;
    // What the user calls each source (the tiles' names); missing ones: labelFor().
    QStringList labels;
    // What the picker's checks found, when the window opened: works or not, per source.
    QHash<int, bool> checks;
    // Whether the window moves on by itself (the user's setting).
    bool enabled = true;
    // Called with the index of a source once it has played in the window.
    std::function<void(int)> worked;
    // The window's title while it plays a source; none: the title it opened with.
    std::function<QString(const LinkModel &)> titleFor;
    // The match's league and logo: the same whichever source plays, so every moved session
    // keeps them.
    PlayMeta meta;
};

struct RivexPlayerFailoverTimings {
    SourceFailoverSettings decisions;
    // One check of a source may take this long; after it, the source counts as failing.
    std::chrono::milliseconds checkDeadline{8000};
    std::chrono::milliseconds tick{1000};
};

// One window's failover: reads the page's reports (the session's report route), checks the
// other sources, and moves the session to the one SourceFailover chose. The page learns of a
// move from the answer to its next report and fetches its session again.
class RivexPlayerFailover : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<SourceFailover::TimePoint()>;
    using Timings = RivexPlayerFailoverTimings;

    RivexPlayerFailover(RivexPlayerServer &server, QString token, FailoverSources sources,
                        RivexPlayerLiveMode liveMode, QString title, Timings timings = {}, Clock clock = {},
                        QObject *parent = nullptr);
    ~RivexPlayerFailover() override;

    // The label the window uses for each source: its name, or "Source N".
    static QString labelFor(const LinkModel &link, int index);
    // Whether the window can move to this source: a stream it plays without resolving a page.
    static bool switchable(const LinkModel &link);

    // The answer to one report of the page (the server's report handler).
    json::OrderedJson answerReport(const QUrlQuery &query);

    const SourceFailover &state() const { return m_state; }
    // Moves so far; the page compares it with the session's.
    int generation() const { return m_generation; }

signals:
    // The window now plays `source` (after a failure, back or retry).
    void switched(int source, const QString &notice);

private:
    void apply(const SourceFailover::Decision &decision);
    QCoro::Task<> checkSource(int source);
    SourceFailover::TimePoint now() const;

    QPointer<RivexPlayerServer> m_server;
    QString m_token;
    FailoverSources m_sources;
    RivexPlayerLiveMode m_liveMode;
    QString m_title;
    Timings m_timings;
    Clock m_clock;
    SourceFailover m_state;
    int m_generation = 0;
    QString m_notice;
    QSet<quint64> m_checkGroups;
    QTimer m_tick;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvo
