/*
 * Describes the outside players a stream can go to: stored names, labels, icons and download
 * pages. It also finds a player's program on the machine and starts it detached with the stream
 * and its headers as arguments. launch is the entry point: it refuses the built-in player, and
 * launchPlatform checks that the URL has a network scheme, looks for the program with findBinary
 * over the candidate lists and builds each player's arguments. Only Referer and User-Agent reach
 * the command line, through CommandLineHeaders; values with line breaks are left out and named in
 * the result's notice.
 */
#include "desktop/app/external_player_prefs.h"

#include "shared/util/errors.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace tarvo {

namespace {

// The sites named in notFoundMessage as where to get each player.
const QString kVlcSiteHost = QStringLiteral("www.videolan.org");
const QString kMpvSiteHost = QStringLiteral("mpv.io");

// mpv is offered where it is the usual player of the desktop; elsewhere the choice keeps
// only its stored name.
constexpr bool kMpvOnThisPlatform =
#if defined(Q_OS_LINUX)
    true;
#else
    // Elsewhere mpvNet keeps its stored name, but findPlayer, isInstalled and launch treat it as
    // not there.
    false;
#endif

// A value that would break out of its header line on the wire.
bool breaksLine(const QString &value) {
    // Carriage return, line feed or NUL. For example, a value such as "a\r\nX: b" would be dropped
    // rather than sent.
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0));
}

// A URL that starts with a scheme and "://" can never be taken for an option.
bool hasScheme(const QString &url) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://\\S"));
    return pattern.match(url).hasMatch();
}

// Where a player is looked for can be set from outside, as a colon-separated list of paths
// or command names: packagers point it at their own layout, and test runs at stand-ins, so
// that whatever happens to be installed on the machine never decides what they see. Set but
// empty means the player is nowhere.
std::optional<QStringList> locationsOverride(const char *variable) {
    // Unset gives none, so the defaults apply. Empty parts are skipped, so "a::b" gives two
    // entries, and an empty value gives an empty list, which findBinary never finds anything in.
    if (!qEnvironmentVariableIsSet(variable))
        return std::nullopt;
    return qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

// These are the values stored in preferences, and load matches them exactly. Renaming one sends
// stored choices back to builtIn.
QString externalPlayerName(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("builtIn");
    case ExternalPlayer::vlc:
        return QStringLiteral("vlc");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("mpvNet");
    }
    // Reached only for a value outside the enumeration.
    return QStringLiteral("builtIn");
}

QString externalPlayerLabel(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("Rivex Player");
    case ExternalPlayer::vlc:
        return QStringLiteral("VLC");
    case ExternalPlayer::mpvNet:
        return kMpvOnThisPlatform ? QStringLiteral("mpv") : QStringLiteral("mpvnet");
    }
    return {};
}

QString externalPlayerDescription(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("Default Rivex Player");
    case ExternalPlayer::vlc:
        return QStringLiteral("VLC player");
    case ExternalPlayer::mpvNet:
        return kMpvOnThisPlatform ? QStringLiteral("mpv player") : QStringLiteral("mpvnet player");
    }
    return {};
}

QString externalPlayerIconAsset(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("assets/images/icon_app.png");
    case ExternalPlayer::vlc:
        return QStringLiteral("assets/images/icon_vlc.png");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("assets/images/icon_mpv.webp");
    }
    return {};
}

std::optional<QString> externalPlayerDownloadPage(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return std::nullopt;
    case ExternalPlayer::vlc:
        return QStringLiteral("https://www.videolan.org/vlc/");
    case ExternalPlayer::mpvNet:
        if (kMpvOnThisPlatform)
            return QStringLiteral("https://mpv.io/installation/");
        return QStringLiteral("https://github.com/mpvnet-player/mpv.net/releases");
    }
    return std::nullopt;
}

ExternalPlayer ExternalPlayerPrefs::load(const platform::Preferences &preferences) {
    // A missing key gives an empty string, which matches no name.
    const QString stored = preferences.getString(kPreferenceKey).value_or(QString());
    for (ExternalPlayer player : {ExternalPlayer::builtIn, ExternalPlayer::vlc, ExternalPlayer::mpvNet}) {
        if (externalPlayerName(player) == stored) {
            return player;
        }
    }
    // An unknown or missing value falls back to the built-in player.
    return ExternalPlayer::builtIn;
}

void ExternalPlayerPrefs::save(platform::Preferences &preferences, ExternalPlayer player) {
    preferences.setString(kPreferenceKey, externalPlayerName(player));
}

QList<ExternalPlayer> ExternalPlayerPrefs::availableForPlatform() {
    if (kMpvOnThisPlatform)
        return {ExternalPlayer::builtIn, ExternalPlayer::vlc, ExternalPlayer::mpvNet};
    return {ExternalPlayer::builtIn, ExternalPlayer::vlc};
}

QStringList ExternalPlayerPrefs::mpvCandidates() {
    // The bare name is looked up through which; the two paths are only checked for existence.
    return locationsOverride("TARVO_MPV_LOCATIONS")
        .value_or(QStringList{QStringLiteral("mpv"), QStringLiteral("/usr/bin/mpv"),
                              QStringLiteral("/snap/bin/mpv")});
}

CommandLineHeaders CommandLineHeaders::from(const HeaderMap &headers) {
    CommandLineHeaders out;
    // Names are trimmed and compared without case. The two wanted names each have a slot, and
    // every other name only sets hasOthers.
    for (const auto &[name, value] : headers.entries()) {
        const QString trimmed = name.trimmed();
        std::optional<QString> *slot = nullptr;
        if (trimmed.compare(u"Referer", Qt::CaseInsensitive) == 0)
            slot = &out.referer;
        else if (trimmed.compare(u"User-Agent", Qt::CaseInsensitive) == 0)
            slot = &out.userAgent;
        if (!slot) {
            // Empty names are ignored entirely.
            if (!trimmed.isEmpty())
                out.hasOthers = true;
            continue;
        }
        if (breaksLine(value)) {
            // Each dropped name is listed once, in the spelling first seen: a bad "referer" and a
            // bad "Referer" give one entry. A bad value leaves a good value seen earlier under the
            // same name in its slot.
            if (!out.dropped.contains(trimmed, Qt::CaseInsensitive))
                out.dropped.append(trimmed);
            continue;
        }
        *slot = value; // the last of a name wins, as on the wire
    }
    return out;
}

bool ExternalPlayerPrefs::isNetworkStreamAddress(const QString &url) {
    if (!hasScheme(url))
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    // Every scheme here reaches a server over the network. Players also read local files,
    // devices, screen captures and filter graphs (file, dvb, v4l2, screen, av, lavfi, ...)
    // from a URL: a link from the service must never open one of those.
    static const QStringList network{
        QStringLiteral("http"),  QStringLiteral("https"), QStringLiteral("rtmp"),   QStringLiteral("rtmps"),
        QStringLiteral("rtmpe"), QStringLiteral("rtmpt"), QStringLiteral("rtmpte"), QStringLiteral("rtmpts"),
        QStringLiteral("rtsp"),  QStringLiteral("rtsps"), QStringLiteral("srt"),    QStringLiteral("mms"),
        QStringLiteral("mmsh"),  QStringLiteral("mmst"),  QStringLiteral("rist"),
    };
    return network.contains(parsed.scheme().toLower());
}

QString ExternalPlayerPrefs::notNetworkStreamReason(const QString &url) {
    const QString scheme = hasScheme(url) ? QUrl(url).scheme().toLower().left(32) : QString();
    const QString kind = scheme.isEmpty() ? QStringLiteral("no network address")
                                          : QStringLiteral("a \"") + scheme + QStringLiteral(":\" address");
    return QStringLiteral("only network streams open in an outside player, and this link has ") + kind +
           QStringLiteral("; it was not opened.");
}

std::optional<QString> ExternalPlayerPrefs::droppedHeadersNotice(ExternalPlayer player,
                                                                 const HeaderMap &headers) {
    // Uses the same split as the argument builders, so the notice names exactly what they left
    // out.
    const QStringList dropped = CommandLineHeaders::from(headers).dropped;
    if (dropped.isEmpty())
        return std::nullopt;
    // For example, "VLC: the stream's Referer and User-Agent header holds a line break and was
    // left out; ..."
    return externalPlayerLabel(player) + QStringLiteral(": the stream's ") +
           dropped.join(QStringLiteral(" and ")) +
           QStringLiteral(" header holds a line break and was left out; the stream may not play.");
}

QStringList ExternalPlayerPrefs::mpvArguments(const QString &mediaUrl, const HeaderMap &headers,
                                              const QString &title) {
    const CommandLineHeaders sent = CommandLineHeaders::from(headers);
    QStringList arguments;
    // mpv takes each header as one "--option=value" argument.
    if (sent.referer)
        arguments << QStringLiteral("--referrer=") + *sent.referer;
    if (sent.userAgent)
        arguments << QStringLiteral("--user-agent=") + *sent.userAgent;
    if (!title.trimmed().isEmpty())
        arguments << QStringLiteral("--force-media-title=") + title.simplified();
    // Everything after "--" is a file or URL to mpv, never an option.
    arguments << QStringLiteral("--") << mediaUrl;
    return arguments;
}

QStringList ExternalPlayerPrefs::vlcCandidates() {
#if defined(Q_OS_MACOS)
    // The application bundle first, then the usual Homebrew places; no bare name is tried here.
    const QStringList standard{QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC"),
                               QStringLiteral("/opt/homebrew/bin/vlc"), QStringLiteral("/usr/local/bin/vlc")};
#else
    const QStringList standard{QStringLiteral("vlc"), QStringLiteral("/usr/bin/vlc"),
                               QStringLiteral("/snap/bin/vlc")};
#endif
    // An override replaces the standard list entirely rather than adding to it.
    return locationsOverride("TARVO_VLC_LOCATIONS").value_or(standard);
}

QCoro::Task<std::optional<QString>> ExternalPlayerPrefs::findBinary(QStringList candidates) {
    for (const QString &candidate : candidates) {
        // A candidate with a path separator is only checked for existence. A bare name is looked
        // up with which.
        if (candidate.contains(QLatin1Char('/')) || candidate.contains(QLatin1Char('\\'))) {
            if (QFileInfo::exists(candidate)) {
                co_return candidate;
            }
            continue;
        }
        // All three streams go to the null device; only the exit status is read.
        QProcess which;
        which.setStandardInputFile(QProcess::nullDevice());
        which.setStandardOutputFile(QProcess::nullDevice());
        which.setStandardErrorFile(QProcess::nullDevice());
        const QStringList arguments{candidate};
        const QString program = QStringLiteral("which");
        const bool started = co_await qCoro(which).start(program, arguments);
        // If which cannot be started, the next candidate is tried.
        if (!started) {
            continue;
        }
        // Waits at most ten seconds for which to end.
        co_await qCoro(which).waitForFinished(std::chrono::milliseconds(10000));
        // On success the bare name is returned, not the resolved path, so starting the process
        // finds the program through PATH again.
        if (which.exitStatus() == QProcess::NormalExit && which.exitCode() == 0) {
            co_return candidate;
        }
    }
    // No candidate was found, and an empty list ends here too.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ExternalPlayerPrefs::findPlayer(ExternalPlayer player) {
    // mpv counts as launchable only on Linux; the built-in player and mpvNet elsewhere have no
    // program to find.
    const bool mpv = player == ExternalPlayer::mpvNet && kMpvOnThisPlatform;
    if (player != ExternalPlayer::vlc && !mpv) {
        co_return std::nullopt;
    }
    const QStringList candidates = mpv ? mpvCandidates() : vlcCandidates();
    co_return co_await findBinary(candidates);
}

std::optional<QString> ExternalPlayerPrefs::notFoundMessage(ExternalPlayer player) {
    const bool mpv = player == ExternalPlayer::mpvNet && kMpvOnThisPlatform;
    if (player != ExternalPlayer::vlc && !mpv) {
        return std::nullopt;
    }
    return (mpv ? QStringLiteral("mpv") : QStringLiteral("VLC")) +
           QStringLiteral(" not found. Install from ") + (mpv ? kMpvSiteHost : kVlcSiteHost);
}

QCoro::Task<bool> ExternalPlayerPrefs::isInstalled(ExternalPlayer player) {
    if (player == ExternalPlayer::builtIn) {
        // The built-in player needs no program, so it always counts as installed.
        co_return true;
    }
    const bool mpv = player == ExternalPlayer::mpvNet && kMpvOnThisPlatform;
    if (player != ExternalPlayer::vlc && !mpv) {
        co_return false;
    }
    try {
        const QStringList candidates = mpv ? mpvCandidates() : vlcCandidates();
        const std::optional<QString> found = co_await findBinary(candidates);
        co_return found.has_value();
    } catch (...) {
        // Any failure during the lookup counts as not installed.
        co_return false;
    }
}

QStringList ExternalPlayerPrefs::vlcArguments(const QString &mediaUrl, const HeaderMap &headers) {
    const CommandLineHeaders sent = CommandLineHeaders::from(headers);
    QStringList arguments;
    if (sent.referer)
        arguments << QStringLiteral("--http-referrer") << *sent.referer;
    arguments << mediaUrl;
    // VLC 3 ignores --http-user-agent on its command line; the input option after the
    // media URL is honoured.
    if (sent.userAgent)
        arguments << QStringLiteral(":http-user-agent=") + *sent.userAgent;
    return arguments;
}

QCoro::Task<PlayerLaunchResult> ExternalPlayerPrefs::launch(ExternalPlayer player, QString mediaUrl,
                                                            HeaderMap headers, QString title) {
    // The built-in player is not started here; the result is a failure without a reason.
    if (player == ExternalPlayer::builtIn) {
        co_return PlayerLaunchResult::failed();
    }
    try {
        co_return co_await launchPlatform(player, std::move(mediaUrl), std::move(headers), std::move(title));
    } catch (const std::exception &e) {
        co_return PlayerLaunchResult::failed(errorText(e));
    }
}

QCoro::Task<PlayerLaunchResult> ExternalPlayerPrefs::launchPlatform(ExternalPlayer player, QString mediaUrl,
                                                                    HeaderMap headers, QString title) {
    const bool mpv = player == ExternalPlayer::mpvNet && kMpvOnThisPlatform;
    if (player != ExternalPlayer::vlc && !mpv) {
        co_return PlayerLaunchResult::failed();
    }
    if (!hasScheme(mediaUrl)) {
        // The message carries at most 200 characters of the URL. launch turns this error into a
        // failed result.
        throw ArgumentError(QStringLiteral("The stream address is not a URL: ") + mediaUrl.left(200));
    }
    if (!isNetworkStreamAddress(mediaUrl))
        co_return PlayerLaunchResult::failed(notNetworkStreamReason(mediaUrl));
    const QStringList candidates = mpv ? mpvCandidates() : vlcCandidates();
    const std::optional<QString> program = co_await findBinary(candidates);
    const QString name = mpv ? QStringLiteral("mpv") : QStringLiteral("VLC");
    if (!program) {
        // notFoundMessage always has a value here, since the player is VLC or mpv.
        co_return PlayerLaunchResult::failed(notFoundMessage(player));
    }
    QProcess process;
    process.setProgram(*program);
    process.setArguments(mpv ? mpvArguments(mediaUrl, headers, title) : vlcArguments(mediaUrl, headers));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Started detached, so the player outlives the app. The pid is recorded only when positive.
    if (!process.startDetached(&pid)) {
        throw GeneralException(QStringLiteral("Cannot start ") + name + QStringLiteral(" (") + *program +
                               QStringLiteral(")"));
    }
    PlayerLaunchResult started;
    started.ok = true;
    if (pid > 0)
        started.pid = pid;
    // Headers that were left out are reported in the notice, but the launch still counts as
    // started.
    started.notice = droppedHeadersNotice(player, headers);
    co_return started;
}

} // namespace tarvo
