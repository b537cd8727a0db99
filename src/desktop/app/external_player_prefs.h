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
    static QCoro::Task<PlayerLaunchResult> launch(ExternalPlayer player, QString mediaUrl,
                                                  HeaderMap headers, QString title = {});

    // VLC's locations on this platform, in the order they are tried.
    static QStringList vlcCandidates();
    // The first usable candidate: a path that exists, or a command name "which" finds.
    static QCoro::Task<std::optional<QString>> findBinary(QStringList candidates);
    // The command line handed to VLC for a stream.
    static QStringList vlcArguments(const QString &mediaUrl, const HeaderMap &headers);
    // mpv's locations (Linux), in the order they are tried.
    static QStringList mpvCandidates();
    // The command line handed to mpv: Referer and User-Agent as its own options, every other
    // header as one appended header field, the title, then "--" and the URL. Headers that
    // cannot be written as one "Name: value" item are left out.
    static QStringList mpvArguments(const QString &mediaUrl, const HeaderMap &headers, const QString &title);

private:
    static QCoro::Task<PlayerLaunchResult> launchPlatform(ExternalPlayer player, QString mediaUrl,
                                                          HeaderMap headers, QString title);
};

} // namespace tarvo
