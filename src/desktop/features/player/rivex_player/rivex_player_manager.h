#pragma once

#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "desktop/features/player/rivex_player/rivex_player_launch_result.h"
#include "desktop/features/player/rivex_player/rivex_player_launcher.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>

namespace tarvo {

// The app's open Rivex Player windows: at most the user's maximum (1 to 4) at once, oldest
// first. Playing a stream that already has a window replaces that window; beyond the maximum
// the oldest window is closed before a new one opens.
class RivexPlayerManager {
public:
    using LauncherFactory = std::function<std::shared_ptr<RivexPlayerLauncher>()>;

    // A launcher with a new server and shell launcher each time.
    // Each window's launcher with a server of its own, keeping live matches for going back
    // as `rewind` says (not at all by default).
    static LauncherFactory defaultLauncherFactory(RewindSettings rewind = {});

    explicit RivexPlayerManager(std::shared_ptr<platform::Preferences> preferences,
                                LauncherFactory launcherFactory = defaultLauncherFactory());
    ~RivexPlayerManager();

    RivexPlayerManager(const RivexPlayerManager &) = delete;
    RivexPlayerManager &operator=(const RivexPlayerManager &) = delete;

    // Never throws: a failed launch is ok false with the failure's text. With `sources`, the
    // window moves to another of them when its stream stops (see RivexPlayerFailover). `meta`:
    // the league and logo the window shows, kept across those moves.
    QCoro::Task<RivexPlayerLaunchResult> launchLink(LinkModel link, RivexPlayerLiveMode liveMode,
                                                    QString title,
                                                    std::optional<FailoverSources> sources = std::nullopt,
                                                    PlayMeta meta = {});
    // The failover timings of windows opened from now on (tests shorten them).
    void setFailoverTimings(RivexPlayerFailover::Timings timings) { m_failoverTimings = timings; }
    // The failover of the window with this play key, if it has one.
    RivexPlayerFailover *failoverOf(const QString &key) const;

    // The play keys of the open window slots, oldest first.
    QStringList windowKeys() const;

private:
    struct WindowSlot {
        QString key;
        std::shared_ptr<RivexPlayerLauncher> launcher;
        std::shared_ptr<RivexPlayerFailover> failover;
    };

    std::shared_ptr<platform::Preferences> m_preferences;
    LauncherFactory m_launcherFactory;
    QList<WindowSlot> m_windowSlots;
    RivexPlayerFailover::Timings m_failoverTimings;
};

} // namespace tarvo
