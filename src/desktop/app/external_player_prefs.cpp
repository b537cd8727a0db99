#include "desktop/app/external_player_prefs.h"

#include "shared/util/errors.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace tarvo {

namespace {

const QString kVlcSiteHost = QStringLiteral("www.videolan.org");
const QString kMpvSiteHost = QStringLiteral("mpv.io");

// mpv is offered where it is the usual player of the desktop; elsewhere the choice keeps
// only its stored name.
constexpr bool kMpvOnThisPlatform =
#if defined(Q_OS_LINUX)
    true;
#else
    false;
#endif

// A header that cannot travel on a command line as one "Name: value" item: a line break
// would start another header, and an empty name is none.
bool isPlainHeader(const QString &name, const QString &value) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(name).hasMatch() && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QLatin1Char('\n')) && !value.contains(QChar(0));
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
    if (!qEnvironmentVariableIsSet(variable))
        return std::nullopt;
    return qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

QString externalPlayerName(ExternalPlayer player) {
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
    const QString stored = preferences.getString(kPreferenceKey).value_or(QString());
    for (ExternalPlayer player : {ExternalPlayer::builtIn, ExternalPlayer::vlc, ExternalPlayer::mpvNet}) {
        if (externalPlayerName(player) == stored) {
            return player;
        }
    }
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
    return locationsOverride("TARVO_MPV_LOCATIONS")
        .value_or(QStringList{QStringLiteral("mpv"), QStringLiteral("/usr/bin/mpv"),
                              QStringLiteral("/snap/bin/mpv")});
}

QStringList ExternalPlayerPrefs::mpvArguments(const QString &mediaUrl, const HeaderMap &headers,
                                              const QString &title) {
    QStringList arguments;
    QStringList others;
    for (const auto &[name, value] : headers.entries()) {
        if (!isPlainHeader(name, value))
            continue;
        if (name.compare(u"Referer", Qt::CaseInsensitive) == 0)
            arguments << QStringLiteral("--referrer=") + value;
        else if (name.compare(u"User-Agent", Qt::CaseInsensitive) == 0)
            arguments << QStringLiteral("--user-agent=") + value;
        else
            others << QStringLiteral("--http-header-fields-append=") + name + QStringLiteral(": ") + value;
    }
    arguments << others;
    if (!title.trimmed().isEmpty())
        arguments << QStringLiteral("--force-media-title=") + title.simplified();
    // Everything after "--" is a file or URL to mpv, never an option.
    arguments << QStringLiteral("--") << mediaUrl;
    return arguments;
}

QStringList ExternalPlayerPrefs::vlcCandidates() {
#if defined(Q_OS_MACOS)
    const QStringList standard{QStringLiteral("/Applications/VLC.app/Contents/MacOS/VLC"),
                               QStringLiteral("/opt/homebrew/bin/vlc"), QStringLiteral("/usr/local/bin/vlc")};
#else
    const QStringList standard{QStringLiteral("vlc"), QStringLiteral("/usr/bin/vlc"),
                               QStringLiteral("/snap/bin/vlc")};
#endif
    return locationsOverride("TARVO_VLC_LOCATIONS").value_or(standard);
}

QCoro::Task<std::optional<QString>> ExternalPlayerPrefs::findBinary(QStringList candidates) {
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

QCoro::Task<bool> ExternalPlayerPrefs::isInstalled(ExternalPlayer player) {
    if (player == ExternalPlayer::builtIn) {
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
        co_return false;
    }
}

QStringList ExternalPlayerPrefs::vlcArguments(const QString &mediaUrl, const HeaderMap &headers) {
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
                                                            HeaderMap headers, QString title) {
    if (player == ExternalPlayer::builtIn) {
        co_return PlayerLaunchResult{false, std::nullopt};
    }
    try {
        co_return co_await launchPlatform(player, std::move(mediaUrl), std::move(headers), std::move(title));
    } catch (const std::exception &e) {
        co_return PlayerLaunchResult{false, errorText(e)};
    }
}

QCoro::Task<PlayerLaunchResult> ExternalPlayerPrefs::launchPlatform(ExternalPlayer player, QString mediaUrl,
                                                                    HeaderMap headers, QString title) {
    const bool mpv = player == ExternalPlayer::mpvNet && kMpvOnThisPlatform;
    if (player != ExternalPlayer::vlc && !mpv) {
        co_return PlayerLaunchResult{false, std::nullopt};
    }
    if (!hasScheme(mediaUrl)) {
        throw ArgumentError(QStringLiteral("The stream address is not a URL: ") + mediaUrl.left(200));
    }
    const QStringList candidates = mpv ? mpvCandidates() : vlcCandidates();
    const std::optional<QString> program = co_await findBinary(candidates);
    const QString name = mpv ? QStringLiteral("mpv") : QStringLiteral("VLC");
    if (!program) {
        co_return PlayerLaunchResult{false, name + QStringLiteral(" not found. Install from ") +
                                                (mpv ? kMpvSiteHost : kVlcSiteHost)};
    }
    QProcess process;
    process.setProgram(*program);
    process.setArguments(mpv ? mpvArguments(mediaUrl, headers, title) : vlcArguments(mediaUrl, headers));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        throw GeneralException(QStringLiteral("Cannot start ") + name + QStringLiteral(" (") + *program +
                               QStringLiteral(")"));
    }
    co_return PlayerLaunchResult{true, std::nullopt};
}

} // namespace tarvo
