#include "desktop/features/player/rivex_player/rivex_player_manager.h"

#include "desktop/features/player/rivex_player/rivex_player_links.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"

#include <QStringList>

namespace tarvo {

RivexPlayerManager::LauncherFactory RivexPlayerManager::defaultLauncherFactory(RewindSettings rewind) {
    return [rewind] {
        auto server = std::make_unique<RivexPlayerServer>();
        if (rewind.enabled())
            server->setRewind(rewind);
        return std::make_shared<RivexPlayerLauncher>(std::move(server));
    };
}

RivexPlayerManager::RivexPlayerManager(std::shared_ptr<platform::Preferences> preferences,
                                       LauncherFactory launcherFactory)
    : m_preferences(std::move(preferences))
    , m_launcherFactory(std::move(launcherFactory)) {}

// Open windows stay open when the app goes: their shells are separate processes.
RivexPlayerManager::~RivexPlayerManager() = default;

QStringList RivexPlayerManager::windowKeys() const {
    QStringList keys;
    for (const WindowSlot &slot : m_windowSlots) {
        keys << slot.key;
    }
    return keys;
}

RivexPlayerFailover *RivexPlayerManager::failoverOf(const QString &key) const {
    for (const WindowSlot &slot : m_windowSlots) {
        if (slot.key == key)
            return slot.failover.get();
    }
    return nullptr;
}

QCoro::Task<RivexPlayerLaunchResult>
RivexPlayerManager::launchLink(LinkModel link, RivexPlayerLiveMode liveMode, QString title,
                               std::optional<FailoverSources> sources, PlayMeta meta) {
    std::optional<QString> key;
    try {
        key = rivexPlayerPlayKeyFor(link);
    } catch (const std::exception &) {
        // A link whose headers cannot be read fails in the launcher with the same error;
        // it must not cost the user an open window first.
    }
    const int maxWindows = RivexPlayerWindowPrefs::loadMaxWindows(*m_preferences);

    if (key) {
        const auto same = std::find_if(m_windowSlots.begin(), m_windowSlots.end(),
                                       [&](const WindowSlot &slot) { return slot.key == *key; });
        if (same != m_windowSlots.end()) {
            const std::shared_ptr<RivexPlayerLauncher> replaced = same->launcher;
            m_windowSlots.erase(same);
            co_await replaced->close();
        } else {
            while (m_windowSlots.size() >= maxWindows) {
                const std::shared_ptr<RivexPlayerLauncher> oldest = m_windowSlots.takeFirst().launcher;
                co_await oldest->close();
            }
        }
    }

    const std::shared_ptr<RivexPlayerLauncher> launcher = m_launcherFactory();
    const QString windowTitle = title;
    const RivexPlayerLaunchResult result =
        co_await launcher->launchLink(std::move(link), liveMode, std::move(title), meta);
    if (result.ok && key) {
        std::shared_ptr<RivexPlayerFailover> failover;
        // A window with nowhere to go has no failover; its page keeps its own error and Retry.
        if (sources && sources->links.size() > 1 && sources->index >= 0 &&
            sources->index < sources->links.size()) {
            // Every source the window moves to keeps the league and logo it opened with.
            sources->meta = std::move(meta);
            failover = std::make_shared<RivexPlayerFailover>(launcher->server(), launcher->sessionToken(),
                                                             std::move(*sources), liveMode, windowTitle,
                                                             m_failoverTimings);
        }
        m_windowSlots.append(WindowSlot{*key, launcher, failover});
    } else {
        co_await launcher->close();
    }
    co_return result;
}

} // namespace tarvo
