#pragma once

#include "desktop/app/notice_kind.h"
#include "desktop/features/player/rivex_player/rivex_player_failover.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "shared/models/link_model.h"

#include "desktop/app/dialog_wait.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class DesktopServices;
class PlayerLoadingDialog;

// What differs between the screens that play a chosen source.
// The player window's title for `link`: the link's own name where the request prefers it (a
// channel's sources carry names), else the request's title.
QString playWindowTitle(const LinkModel &link, bool preferLinkName, const QString &title);

struct PlayRequest {
    // The source as chosen.
    LinkModel link;
    // The window title; with `preferLinkName` the resolved link's own name comes first.
    QString title;
    bool preferLinkName = false;
    // The match's league and logo (a channel: its logo), for the Rivex Player window.
    PlayMeta meta;
    RivexPlayerLiveMode liveMode = RivexPlayerLiveMode::live;
    // Whether a resolved link without a URL is reported ("Invalid stream URL") or dropped
    // silently.
    bool reportBlankUrl = true;
    // How long the caller stays busy after a player started (a tile keeps its opening mark).
    std::chrono::milliseconds successHold{0};
    // A player chosen for this play alone (a tile's menu); none: the user's setting.
    std::optional<int> player;
    // The other sources of the same match or channel, for a Rivex Player window to move to
    // when this one stops (`enabled` is set from the user's setting here).
    std::optional<FailoverSources> failover;
};

// The screen's side of a play: whether it is still shown, its notices, its embedded page.
struct PlayHooks {
    std::function<bool()> alive;
    std::function<void(const QString &)> notice;
    // Opens the embedded web page for a resolved link; completes when that page has closed.
    std::function<QCoro::Task<>(LinkModel link, QString title)> openEmbed;
    // Shown while a page link is being resolved or an outside player's stream is checked;
    // may be null.
    PlayerLoadingDialog *loadingDialog = nullptr;
};

// The one way a chosen source is played: resolve it (with the loading dialog for page
// links), pick the player from the link's type and the user's choice, start it, fall back
// from a failed outside player to the Rivex Player, and report failures as notices.
class PlayFlow {
public:
    // Texts the user sees.
    static inline const QString kResolveFailed = QStringLiteral("Stream ဖွင့်မရပါ။ ထပ်မံကြိုးစားပါ။");
    static inline const QString kInvalidUrl = QStringLiteral("Invalid stream URL");

    // Completes when the attempt is over (after the success hold, or when the embedded page
    // closed). Checks `alive` after every wait and stops quietly when the screen is gone.
    static QCoro::Task<> play(DesktopServices &services, PlayRequest request, PlayHooks hooks);

    // Resolution alone: page links ("daddy") under the loading dialog, others directly.
    static QCoro::Task<std::optional<LinkModel>> resolve(DesktopServices &services, LinkModel link,
                                                         PlayerLoadingDialog *loadingDialog);

    // A source tile's menu: {label, player} per player of this platform ("Open in VLC"),
    // then {label: "Copy stream address", copy: true}.
    static QVariantList tileMenu();
    // The address a tile's menu copies: the link's URL without its header part.
    static QString streamAddress(const LinkModel &link);
    // Puts it on the clipboard; false when there is none.
    static bool copyStreamAddress(const LinkModel &link);
    // The same for a tile's menu: the notice that says what happened.
    static std::pair<QString, NoticeKind::Kind> copyStreamAddressNotice(const LinkModel &link);
};

// The embedded page of a screen: the screen's signal asks its view to open the page as a route,
// and the play waits until the view reports that route closed (or the screen goes away).
class EmbedRoute {
public:
    EmbedRoute() = default;
    EmbedRoute(const EmbedRoute &) = delete;
    EmbedRoute &operator=(const EmbedRoute &) = delete;
    ~EmbedRoute() { closed(); }

    // Starts waiting for the page: the screen then emits its signal and awaits the result,
    // which completes once closed() is called. (Two steps, so no temporary crosses the wait.)
    std::shared_ptr<DialogWait> begin() {
        closed();
        m_wait = std::make_shared<DialogWait>();
        return m_wait;
    }
    void closed() {
        if (const std::shared_ptr<DialogWait> wait = std::exchange(m_wait, {})) {
            wait->finish();
        }
    }
    bool isOpen() const { return m_wait != nullptr; }

private:
    std::shared_ptr<DialogWait> m_wait;
};

} // namespace tarvo
