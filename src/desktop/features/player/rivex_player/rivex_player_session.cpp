/*
 * Builds the JSON session a player window receives from a link, its title and its match metadata,
 * together with the small helpers it uses. YouTube links become a session with a video id picked
 * out of the address; any other link becomes a stream session whose address and headers come from
 * streamMediaSourceFor. Both kinds fill the same keys besides "videoId", with the stream-only ones
 * left empty for YouTube. The logo always passes through rivexPlayerLogoUrl.
 */
#include "desktop/features/player/rivex_player/rivex_player_session.h"

#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"
#include "shared/util/errors.h"

#include <QRegularExpression>
#include <QUrl>

#include <array>

namespace tarvo {

QString rivexPlayerLiveModeName(RivexPlayerLiveMode mode) {
    switch (mode) {
    case RivexPlayerLiveMode::live:
        return QStringLiteral("live");
    case RivexPlayerLiveMode::auto_:
        return QStringLiteral("auto");
    }
    // Reached only for a value outside the enumerators, for example one cast from an integer; such
    // a value is treated as live.
    return QStringLiteral("live");
}

QString rivexPlayerLogoUrl(const QString &url) {
    // The address goes to other programs on the desktop: only a plain web address, never a
    // local path, another scheme or one that carries a user name or password.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || !parsed.userInfo().isEmpty() || parsed.host().isEmpty())
        return {};
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return {};
    // Output is fully percent-encoded, so the address handed on never holds raw spaces or
    // non-ASCII characters.
    return parsed.toString(QUrl::FullyEncoded);
}

std::optional<QString> extractYoutubeVideoId(const QString &url) {
    // Patterns are tried in order and the first match wins; each captures exactly 11 characters
    // from letters, digits, underscore and hyphen.
    static const std::array<QRegularExpression, 5> patterns{
        QRegularExpression(QStringLiteral("youtu\\.be/([a-zA-Z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("[?&]v=([a-zA-Z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("embed/([a-zA-Z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("/v/([a-zA-Z0-9_-]{11})")),
        QRegularExpression(QStringLiteral("/shorts/([a-zA-Z0-9_-]{11})")),
    };
    for (const QRegularExpression &pattern : patterns) {
        const QRegularExpressionMatch match = pattern.match(url);
        if (match.hasMatch())
            return match.captured(1);
    }
    return std::nullopt;
}

json::OrderedJson rivexPlayerSessionFor(const LinkModel &link, RivexPlayerLiveMode liveMode,
                                        const QString &title, const PlayMeta &meta) {
    json::OrderedJson session = json::OrderedJson::object();
    // The keys set here are written in the same order as in the stream branch, so both kinds keep
    // the same key order; "kid", "key" and "headers" stay empty.
    if (linkTypeOf(link) == LinkType::youtube) {
        const std::optional<QString> id = extractYoutubeVideoId(link.url.value_or(QString()).trimmed());
        if (!id)
            throw ArgumentError(QStringLiteral("Cannot extract YouTube video ID"));
        session["playerType"] = "youtube";
        session["manifestUrl"] = "";
        session["videoId"] = id->toStdString();
        session["title"] = title.toStdString();
        session["league"] = meta.league.trimmed().toStdString();
        session["logoUrl"] = rivexPlayerLogoUrl(meta.logoUrl).toStdString();
        session["liveMode"] = rivexPlayerLiveModeName(liveMode).toStdString();
        session["kid"] = "";
        session["key"] = "";
        session["headers"] = json::OrderedJson::object();
        return session;
    }
    // No default user agent is added, so "headers" holds only what the link itself supplies.
    const StreamMediaSource source = streamMediaSourceFor(link, /*includeDefaultUserAgent=*/false);
    session["playerType"] = "stream";
    session["manifestUrl"] = source.url.toStdString();
    session["title"] = title.toStdString();
    session["league"] = meta.league.trimmed().toStdString();
    session["logoUrl"] = rivexPlayerLogoUrl(meta.logoUrl).toStdString();
    session["liveMode"] = rivexPlayerLiveModeName(liveMode).toStdString();
    // Missing kid or key becomes an empty string, never null, matching the YouTube branch.
    session["kid"] = link.kid.value_or(QString()).trimmed().toStdString();
    session["key"] = link.key.value_or(QString()).trimmed().toStdString();
    session["headers"] = source.headers.toJson();
    return session;
}

} // namespace tarvo
