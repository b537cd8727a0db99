#include "desktop/app/external_player_prefs.h"

#include "shared/util/errors.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace tarvo {

namespace {

const QString kVlcSiteHost = QStringLiteral("www.videolan.org");

// A URL that starts with a scheme and "://" can never be taken for an option.
bool hasScheme(const QString &url)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://\\S"));
    return pattern.match(url).hasMatch();
}

} // namespace

QString externalPlayerName(ExternalPlayer player)
{
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("builtIn");
    case ExternalPlayer::vlc:
        return QStringLiteral("vlc");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("mpvNet");
    }
    return QStringLiteral("builtIn");
}

QString externalPlayerLabel(ExternalPlayer player)
{
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("Rivex Player");
    case ExternalPlayer::vlc:
        return QStringLiteral("VLC");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("mpvnet");
    }
    return {};
}

QString externalPlayerDescription(ExternalPlayer player)
{
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("Default Rivex Player");
    case ExternalPlayer::vlc:
        return QStringLiteral("VLC player");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("mpvnet player");
    }
    return {};
}

QString externalPlayerIconAsset(ExternalPlayer player)
{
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

std::optional<QString> externalPlayerDownloadPage(ExternalPlayer player)
{
    switch (player) {
    case ExternalPlayer::builtIn:
        return std::nullopt;
    case ExternalPlayer::vlc:
        return QStringLiteral("https://www.videolan.org/vlc/");
    case ExternalPlayer::mpvNet:
        return QStringLiteral("https://github.com/mpvnet-player/mpv.net/releases");
    }
    return std::nullopt;
}

ExternalPlayer ExternalPlayerPrefs::load(const platform::Preferences &preferences)
{
    const QString stored = preferences.getString(kPreferenceKey).value_or(QString());
    for (ExternalPlayer player : {ExternalPlayer::builtIn, ExternalPlayer::vlc, ExternalPlayer::mpvNet}) {
        if (externalPlayerName(player) == stored) {
            return player;
        }
    }
    return ExternalPlayer::builtIn;
}

void ExternalPlayerPrefs::save(platform::Preferences &preferences, ExternalPlayer player)
{
    preferences.setString(kPreferenceKey, externalPlayerName(player));
}

QList<ExternalPlayer> ExternalPlayerPrefs::availableForPlatform()
{
    return {ExternalPlayer::builtIn, ExternalPlayer::vlc};
}

QStringList ExternalPlayerPrefs::vlcCandidates()
{
#if defined(Q_OS_MACOS)
    return {QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC"), QStringLiteral("/opt/homebrew/bin/vlc"),
            QStringLiteral("/usr/local/bin/vlc")};
#else
    return {QStringLiteral("vlc"), QStringLiteral("/usr/bin/vlc"), QStringLiteral("/snap/bin/vlc")};
#endif
}

QCoro::Task<std::optional<QString>> ExternalPlayerPrefs::findBinary(QStringList candidates)
{
    for (const QString &candidate : candidates) {
        if (candidate.contains(QLatin1Char('/')) || candidate.contains(QLatin1Char('\\'))) {
            if (QFileInfo::exists(candidate)) {
                co_return candidate;
            }
            continue;
        }
        QProcess which;
        which.setStandardInputFile(QProcess::nullDevice());
        which.setStandardOutputFile(QProcess::nullDevice());
        which.setStandardErrorFile(QProcess::nullDevice());
        const QStringList arguments{candidate};
        const QString program = QStringLiteral("which");
        const bool started = co_await qCoro(which).start(program, arguments);
        if (!started) {
            continue;
        }
        co_await qCoro(which).waitForFinished(std::chrono::milliseconds(10000));
        if (which.exitStatus() == QProcess::NormalExit && which.exitCode() == 0) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<bool> ExternalPlayerPrefs::isInstalled(ExternalPlayer player)
{
    if (player == ExternalPlayer::builtIn) {
        co_return true;
    }
    if (player != ExternalPlayer::vlc) {
        co_return false;
    }
    try {
        const std::optional<QString> found = co_await findBinary(vlcCandidates());
        co_return found.has_value();
    } catch (...) {
        co_return false;
    }
}

QStringList ExternalPlayerPrefs::vlcArguments(const QString &mediaUrl, const HeaderMap &headers)
{
    QStringList arguments;
    if (const std::optional<QString> referer = headers.value(QStringLiteral("Referer"))) {
        arguments << QStringLiteral("--http-referrer") << *referer;
    }
    arguments << mediaUrl;
    // VLC 3 ignores --http-user-agent on its command line; the input option after the
    // media URL is honoured.
    if (const std::optional<QString> userAgent = headers.value(QStringLiteral("User-Agent"))) {
        arguments << QStringLiteral(":http-user-agent=") + *userAgent;
    }
    return arguments;
}

QCoro::Task<PlayerLaunchResult> ExternalPlayerPrefs::launch(ExternalPlayer player, QString mediaUrl,
                                                            HeaderMap headers)
{
    if (player == ExternalPlayer::builtIn) {
        co_return PlayerLaunchResult{false, std::nullopt};
    }
    try {
        co_return co_await launchPlatform(player, std::move(mediaUrl), std::move(headers));
    } catch (const std::exception &e) {
        co_return PlayerLaunchResult{false, errorText(e)};
    }
}

QCoro::Task<PlayerLaunchResult> ExternalPlayerPrefs::launchPlatform(ExternalPlayer player, QString mediaUrl,
                                                                    HeaderMap headers)
{
    if (player != ExternalPlayer::vlc) {
        co_return PlayerLaunchResult{false, std::nullopt};
    }
    if (!hasScheme(mediaUrl)) {
        throw ArgumentError(QStringLiteral("The stream address is not a URL: ") + mediaUrl.left(200));
    }
    const std::optional<QString> program = co_await findBinary(vlcCandidates());
    if (!program) {
        co_return PlayerLaunchResult{false, QStringLiteral("VLC not found. Install from ") + kVlcSiteHost};
    }
    QProcess process;
    process.setProgram(*program);
    process.setArguments(vlcArguments(mediaUrl, headers));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw GeneralException(QStringLiteral("Cannot start VLC (") + *program + QStringLiteral(")"));
    }
    co_return PlayerLaunchResult{true, std::nullopt};
}

} // namespace tarvo
