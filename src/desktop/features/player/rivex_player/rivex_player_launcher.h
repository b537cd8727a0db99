#pragma once

#include "desktop/features/player/rivex_player/rivex_electron_shell_launcher.h"
#include "desktop/features/player/rivex_player/rivex_player_launch_result.h"
#include "desktop/features/player/rivex_player/rivex_player_log.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "shared/models/link_model.h"

#include <QCoroTask>

#include <memory>

namespace tarvo {

// Opens one Rivex Player window for one stream: its own loopback server on its own port,
// one session in it, and one shell process showing the session's page.
class RivexPlayerLauncher {
public:
    // Parts not given are made new; the log defaults to the server's log.
    explicit RivexPlayerLauncher(std::unique_ptr<RivexPlayerServer> server = {},
                                 std::unique_ptr<RivexElectronShellLauncher> shellLauncher = {});
    ~RivexPlayerLauncher();

    RivexPlayerLauncher(const RivexPlayerLauncher &) = delete;
    RivexPlayerLauncher &operator=(const RivexPlayerLauncher &) = delete;

    // Never throws: every failure becomes ok false with its text and a "launch-error" event.
    QCoro::Task<RivexPlayerLaunchResult> launchLink(LinkModel link, RivexPlayerLiveMode liveMode,
                                                    QString title, PlayMeta meta = {});
    // Terminates the shell, then closes the server.
    QCoro::Task<> close();

    RivexPlayerServer &server() const { return *m_server; }
    // The session of the window opened last (empty before a launch).
    QString sessionToken() const { return m_token; }
    RivexElectronShellLauncher &shellLauncher() const { return *m_shellLauncher; }

private:
    QCoro::Task<QUrl> launchSteps(LinkModel link, RivexPlayerLiveMode liveMode, QString title, PlayMeta meta);

    std::unique_ptr<RivexPlayerServer> m_server;
    std::unique_ptr<RivexElectronShellLauncher> m_shellLauncher;
    QString m_token;
};

} // namespace tarvo
