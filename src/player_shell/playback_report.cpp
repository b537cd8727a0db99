/*
 * Turns the page's JSON report into a PlaybackReport whose fields all have a known type and range.
 * It also decides which picture addresses may be shown to other programs. Helpers fall back to a
 * default on a wrong type, and fromJson then derives seekable and caps the position from the
 * fields already read.
 */
#include "player_shell/playback_report.h"

#include <QHostAddress>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace tarvo::shell {

namespace {

constexpr qsizetype kMaxTextLength = 512;
constexpr qsizetype kMaxUrlLength = 4096;
// Longer than any stream; keeps microsecond values far from 64-bit overflow.
constexpr double kMaxSeconds = 1.0e7;

QString textOf(const QJsonObject &object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return {};
    QString text = value.toString().trimmed();
    // The text is cut before control characters are removed, so it can end up shorter than 512.
    text.truncate(kMaxTextLength);
    // Control characters (line breaks in a desktop's media widget) are dropped.
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return text;
}

double secondsOf(const QJsonObject &object, QLatin1String key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return 0;
    const double seconds = value.toDouble();
    // NaN, infinities and negatives all read as 0; at most 1e7 s is 1e13 µs, far below the 64-bit
    // limit of about 9.2e18.
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, kMaxSeconds);
}

bool flagOf(const QJsonObject &object, QLatin1String key) {
    return object.value(key).toBool(false);
}

} // namespace

PlaybackState playbackStateFromName(const QString &name) {
    // Matched exactly and case-sensitively; any other text, the empty one included, gives unknown.
    static const std::pair<QLatin1String, PlaybackState> names[] = {
        {QLatin1String("loading"), PlaybackState::loading},
        {QLatin1String("playing"), PlaybackState::playing},
        {QLatin1String("buffering"), PlaybackState::buffering},
        {QLatin1String("paused"), PlaybackState::paused},
        {QLatin1String("ended"), PlaybackState::ended},
        {QLatin1String("error"), PlaybackState::error},
    };
    for (const auto &[text, state] : names) {
        if (name == text)
            return state;
    }
    return PlaybackState::unknown;
}

bool isPublishableArtUrl(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme();
    // A file address must be local, with no host, and must name a path.
    if (scheme == u"file")
        return url.host().isEmpty() && !url.path().isEmpty();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString host = url.host();
    if (host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
        host.endsWith(u".localhost", Qt::CaseInsensitive))
        return false;
    const QHostAddress address(host);
    return address.isNull() ||
           !(address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6);
}

PlaybackReport PlaybackReport::fromJson(const QJsonObject &object) {
    PlaybackReport report;
    report.state = playbackStateFromName(object.value(QLatin1String("state")).toString());
    report.title = textOf(object, QLatin1String("title"));
    report.league = textOf(object, QLatin1String("league"));
    const QString art = object.value(QLatin1String("artUrl")).toString();
    // An over-long or unparsable address leaves artUrl empty.
    if (!art.isEmpty() && art.size() <= kMaxUrlLength) {
        const QUrl url(art, QUrl::StrictMode);
        if (isPublishableArtUrl(url))
            report.artUrl = url;
    }
    report.position = secondsOf(object, QLatin1String("currentTime"));
    report.duration = secondsOf(object, QLatin1String("duration"));
    report.live = flagOf(object, QLatin1String("isLive"));
    // Only a stream with an end can be jumped in; the page's word alone is not enough.
    report.seekable = flagOf(object, QLatin1String("seekable")) && !report.live && report.duration > 0;
    const QJsonValue volume = object.value(QLatin1String("volume"));
    // A missing or non-number volume keeps the default of 1.
    if (volume.isDouble() && std::isfinite(volume.toDouble()))
        report.volume = std::clamp(volume.toDouble(), 0.0, 1.0);
    report.controllable = flagOf(object, QLatin1String("controllable"));
    // Runs after duration and live are known: position 7300 with duration 7200 becomes 7200, and a
    // live stream keeps its position.
    if (report.position > report.duration && report.duration > 0 && !report.live)
        report.position = report.duration;
    return report;
}

} // namespace tarvo::shell
