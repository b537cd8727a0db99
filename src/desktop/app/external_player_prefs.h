#pragma once

#include "desktop/features/player/header_map.h"
#include "platform/preferences.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo {

// Where streams open. The order is the index the screens use.
enum class ExternalPlayer { builtIn = 0, vlc = 1, mpvNet = 2 };

QString externalPlayerName(ExternalPlayer player);        // "builtIn", "vlc", "mpvNet"
QString externalPlayerLabel(ExternalPlayer player);       // "Rivex Player", "VLC", "mpvnet"
QString externalPlayerDescription(ExternalPlayer player); // "Default Rivex Player", ...
QString externalPlayerIconAsset(ExternalPlayer player);
std::optional<QString> externalPlayerDownloadPage(ExternalPlayer player);

struct PlayerLaunchResult {
    bool ok = false;
    std::optional<QString> message;
    // A started player: its process id, and what the user should know about its start (a
    // header that was left off).
    std::optional<qint64> pid;
    std::optional<QString> notice;

    static PlayerLaunchResult failed(std::optional<QString> message = std::nullopt) {
        PlayerLaunchResult out;
        out.message = std::move(message);
        return out;
    }
};

// The headers that go on an outside player's command line, where every user of the machine
// can read them: Referer and User-Agent only. Anything else (cookies, tokens, keys) must
// reach the stream another way.
struct CommandLineHeaders {
    std::optional<QString> referer;
    std::optional<QString> userAgent;
    // Referer or User-Agent values that hold a line break (or a NUL): left off, since on the
    // wire they would start another header.
    QStringList dropped;
    // Whether the map holds a header other than Referer and User-Agent.
    bool hasOthers = false;

    static CommandLineHeaders from(const HeaderMap &headers);
};

// The user's choice of player, and the launch of an installed outside player.
class ExternalPlayerPrefs {
public:
    static inline const QString kPreferenceKey = QStringLiteral("external_player");

    static ExternalPlayer load(const platform::Preferences &preferences);
    static void save(platform::Preferences &preferences, ExternalPlayer player);
    static QList<ExternalPlayer> availableForPlatform();
    static QCoro::Task<bool> isInstalled(ExternalPlayer player);
    // Starts the player for the stream and does not wait for it. The URL must carry a
    // scheme ("https://…"), so that the player can never read it as an option. `title` is
    // shown by players that take one (mpv).
    static QCoro::Task<PlayerLaunchResult> launch(ExternalPlayer player, QString mediaUrl, HeaderMap headers,
                                                  QString title = {});

    // VLC's locations on this platform, in the order they are tried.
    static QStringList vlcCandidates();
    // The first usable candidate: a path that exists, or a command name "which" finds.
    static QCoro::Task<std::optional<QString>> findBinary(QStringList candidates);
    // The program that launch() would start for `player`, or none (also for players this
    // platform cannot start).
    static QCoro::Task<std::optional<QString>> findPlayer(ExternalPlayer player);
    // What launch() says when the player is not found ("VLC not found. Install from ..."); none
    // for a player this platform never starts (launch() fails without a message).
    static std::optional<QString> notFoundMessage(ExternalPlayer player);
    // Whether an outside player may be given this address: a network stream (http, https and
    // the streaming protocols), never a local file, device, capture or filter graph.
    static bool isNetworkStreamAddress(const QString &url);
    // Why an address that is not one was refused, for the user (the caller names the player).
    static QString notNetworkStreamReason(const QString &url);
    // The notice for headers left off a player's command line, or none.
    static std::optional<QString> droppedHeadersNotice(ExternalPlayer player, const HeaderMap &headers);

    // The command line handed to VLC for a stream: Referer and User-Agent only.
    static QStringList vlcArguments(const QString &mediaUrl, const HeaderMap &headers);
    // mpv's locations (Linux), in the order they are tried.
    static QStringList mpvCandidates();
    // The command line handed to mpv: Referer and User-Agent as its own options, the title,
    // then "--" and the URL. No other header goes on it.
    static QStringList mpvArguments(const QString &mediaUrl, const HeaderMap &headers, const QString &title);

private:
    static QCoro::Task<PlayerLaunchResult> launchPlatform(ExternalPlayer player, QString mediaUrl,
                                                          HeaderMap headers, QString title);
};

} // namespace tarvo
