/*
 * Plays a chosen source from start to end. The link is resolved first; embed links go to the
 * screen's openEmbed hook, and links other than YouTube may go to an outside player picked from
 * the request or the saved preference. The outside path hands the stream to outsidePlayerHandoff,
 * launches the player, ties the hand-off session to its process and registers it with
 * outsidePlayerRetry. A path that does not finish there falls through to the Rivex Player, whose
 * failover list is given titles, the user's setting and recent check results. Every wait is
 * followed by a hooks.alive test, and the file also holds the tile menu and its clipboard helpers.
 */
#include "desktop/features/player/play_flow.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/external_player_prefs.h"
#include "desktop/app/player_loading_dialog.h"
#include "desktop/features/player/outside_player_retry.h"
#include "desktop/features/player/recent_stream_checks.h"
#include "desktop/features/player/rivex_player/rivex_player_links.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"
#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>

namespace tarvo {

// The link's name wins only when preferred and not blank: a link named "  " with preferLinkName
// set still gets `title`.
QString playWindowTitle(const LinkModel &link, bool preferLinkName, const QString &title) {
    const bool named = link.name && !link.name->trimmed().isEmpty();
    return preferLinkName && named ? *link.name : title;
}

QCoro::Task<std::optional<LinkModel>> PlayFlow::resolve(DesktopServices &services, LinkModel link,
                                                        PlayerLoadingDialog *loadingDialog) {
    // Only "daddy" links resolved with a dialog at hand wait under it; all others are resolved
    // directly.
    if (loadingDialog && linkTypeOf(link) == LinkType::daddy) {
        std::optional<LinkModel> resolved =
            co_await loadingDialog->run(services.resolvePlayerLink(std::move(link)));
        co_return resolved;
    }
    std::optional<LinkModel> resolved = co_await services.resolvePlayerLink(std::move(link));
    co_return resolved;
}

// One entry per player available on this platform, then the copy entry with player -1.
QVariantList PlayFlow::tileMenu() {
    QVariantList entries;
    for (const ExternalPlayer player : ExternalPlayerPrefs::availableForPlatform()) {
        entries.append(
            QVariantMap{{QStringLiteral("label"), QStringLiteral("Open in ") + externalPlayerLabel(player)},
                        {QStringLiteral("player"), int(player)},
                        {QStringLiteral("copy"), false}});
    }
    entries.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("Copy stream address")},
                               {QStringLiteral("player"), -1},
                               {QStringLiteral("copy"), true}});
    return entries;
}

QString PlayFlow::streamAddress(const LinkModel &link) {
    // The header part may carry keys: only the address is copied.
    return link.url.value_or(QString()).section(u'|', 0, 0).trimmed();
}

bool PlayFlow::copyStreamAddress(const LinkModel &link) {
    const QString address = streamAddress(link);
    // The cast fails in an application without a GUI, and then nothing is copied.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (address.isEmpty() || !app || !QGuiApplication::clipboard())
        return false;
    QGuiApplication::clipboard()->setText(address);
    return true;
}

std::pair<QString, NoticeKind::Kind> PlayFlow::copyStreamAddressNotice(const LinkModel &link) {
    if (copyStreamAddress(link)) {
        return {QStringLiteral("Stream address copied"), NoticeKind::Neutral};
    }
    return {QStringLiteral("This source has no address"), NoticeKind::Error};
}

// The lambdas below capture `hooks` and `request` by reference, so they read this frame's copies
// after each wait.
QCoro::Task<> PlayFlow::play(DesktopServices &services, PlayRequest request, PlayHooks hooks) {
    // No alive hook counts as always alive.
    const auto alive = [&hooks] { return !hooks.alive || hooks.alive(); };
    const auto notice = [&](const QString &text) {
        if (alive() && hooks.notice) {
            hooks.notice(text);
        }
    };
    // A zero or negative hold completes at once.
    const auto hold = [&]() -> QCoro::Task<> {
        if (request.successHold.count() > 0) {
            co_await QCoro::sleepFor(request.successHold);
        }
    };

    const std::optional<LinkModel> resolved = co_await resolve(services, request.link, hooks.loadingDialog);
    if (!alive()) {
        co_return;
    }
    if (!resolved) {
        notice(kResolveFailed);
        co_return;
    }
    // A blank address after resolution ends the play, reported or silent as the request asks.
    if (resolved->url.value_or(QString()).trimmed().isEmpty()) {
        if (request.reportBlankUrl) {
            notice(kInvalidUrl);
        }
        co_return;
    }
    const QString title = playWindowTitle(*resolved, request.preferLinkName, request.title);
    const LinkType type = linkTypeOf(*resolved);

    // Embed links play only in the screen's page; without an openEmbed hook nothing happens.
    if (type == LinkType::embed) {
        if (hooks.openEmbed) {
            co_await hooks.openEmbed(*resolved, title);
        }
        co_return;
    }
    // YouTube links skip the outside players and go to the Rivex Player below.
    if (type != LinkType::youtube) {
        const QList<ExternalPlayer> offered = ExternalPlayerPrefs::availableForPlatform();
        // A player asked for in the request but not offered on this platform is ignored in favour
        // of the saved preference.
        const bool chosenHere =
            request.player && offered.contains(static_cast<ExternalPlayer>(*request.player));
        const ExternalPlayer choice = chosenHere ? static_cast<ExternalPlayer>(*request.player)
                                                 : ExternalPlayerPrefs::load(services.preferences());
        // Unreadable headers or a link the Rivex Player must take turn the outside path off before
        // any hand-off.
        bool external = choice != ExternalPlayer::builtIn;
        StreamMediaSource source;
        if (external) {
            try {
                source = streamMediaSourceFor(*resolved);
                external = !shouldForceRivexPlayer(*resolved);
            } catch (const std::exception &) {
                // Headers that cannot be read: the Rivex Player reports the same fault.
                external = false;
            }
        }
        if (external) {
            // Streams the player cannot play alone go through the app's player server. A
            // missing player says so before any check; the check shows in the loading dialog.
            const OutsidePlayerPlan plan =
                co_await services.outsidePlayerHandoff().handOff(choice, source, title, hooks.loadingDialog);
            if (!alive() || plan.route == OutsidePlayerPlan::Route::cancelled) {
                co_return; // given up, or replaced by a later pick that starts its own player
            }
            if (plan.notice) {
                notice(*plan.notice);
            }
            if (plan.route == OutsidePlayerPlan::Route::refused) {
                co_return; // not a network stream: nothing opens it
            }
            // The rivexPlayer route skips the launch and falls through to the Rivex Player below.
            external = plan.route != OutsidePlayerPlan::Route::rivexPlayer;
            if (external) {
                const PlayerLaunchResult result =
                    co_await ExternalPlayerPrefs::launch(choice, plan.url, plan.headers, title);
                // Only a hand-off with a session has something to attach or release.
                if (!plan.sessionToken.isEmpty()) {
                    // The hand-off session lives as long as the player that plays it.
                    if (result.ok) {
                        services.outsidePlayerHandoff().attachPlayer(plan.sessionToken, result.pid);
                    } else {
                        services.outsidePlayerHandoff().release(plan.sessionToken);
                    }
                }
                if (!alive()) {
                    co_return;
                }
                if (result.ok) {
                    if (result.notice) {
                        notice(*result.notice);
                    }
                    // The request still holds its failover list here, since it is moved out only
                    // further down; without a process id nothing is watched.
                    if (result.pid) {
                        // A player that ends at once gets the next source offered, not started.
                        services.outsidePlayerRetry().watch(*result.pid, choice, request);
                    }
                    co_await hold();
                    co_return;
                }
                // A failed launch reports its message and then falls through to the Rivex Player.
                if (result.message) {
                    notice(externalPlayerLabel(choice) + QStringLiteral(": ") + *result.message);
                }
            }
        }
    }

    // Moved out, so `request` no longer carries the list after this point.
    std::optional<FailoverSources> failover = std::move(request.failover);
    if (failover) {
        // A window that moves to another source names it as it would have when opened with it.
        failover->titleFor = [preferLinkName = request.preferLinkName,
                              title = request.title](const LinkModel &link) {
            return playWindowTitle(link, preferLinkName, title);
        };
        // Whether the window may switch sources comes from the user's setting, not from the
        // caller.
        failover->enabled = RivexPlayerWindowPrefs::switchSources(services.preferences());
        // What the picker or the match page found within the last minute spares a check.
        const RecentStreamChecks &recent = services.outsidePlayerHandoff().recentChecks();
        for (int i = 0; i < failover->links.size(); ++i) {
            try {
                if (const auto check = recent.find(streamMediaSourceFor(failover->links.at(i)))) {
                    failover->checks.insert(i, check->kind != StreamCheckKind::notAStream);
                }
            } catch (const std::exception &) {
                // An unreadable address: the failover finds that out itself.
            }
        }
    }
    // Reached for YouTube links, the built-in choice, forced links, the rivexPlayer route and
    // failed outside launches.
    const RivexPlayerLaunchResult result = co_await services.playerManager().launchLink(
        *resolved, request.liveMode, title, std::move(failover), request.meta);
    if (!alive()) {
        co_return;
    }
    if (result.ok) {
        co_await hold();
        co_return;
    }
    if (result.message) {
        notice(QStringLiteral("Rivex Player: ") + *result.message);
    }
}

} // namespace tarvo
