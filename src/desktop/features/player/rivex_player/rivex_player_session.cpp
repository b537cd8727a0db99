#include "desktop/features/player/rivex_player/rivex_player_session.h"

#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"
#include "shared/util/errors.h"

#include <QRegularExpression>

#include <array>

namespace tarvo {

QString rivexPlayerLiveModeName(RivexPlayerLiveMode mode) {
    switch (mode) {
    case RivexPlayerLiveMode::live:
        return QStringLiteral("live");
    case RivexPlayerLiveMode::auto_:
        return QStringLiteral("auto");
    }
    return QStringLiteral("live");
}

std::optional<QString> extractYoutubeVideoId(const QString &url) {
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
                                        const QString &title) {
    json::OrderedJson session = json::OrderedJson::object();
    if (linkTypeOf(link) == LinkType::youtube) {
        const std::optional<QString> id = extractYoutubeVideoId(link.url.value_or(QString()).trimmed());
        if (!id)
            throw ArgumentError(QStringLiteral("Cannot extract YouTube video ID"));
        session["playerType"] = "youtube";
        session["manifestUrl"] = "";
        session["videoId"] = id->toStdString();
        session["title"] = title.toStdString();
        session["liveMode"] = rivexPlayerLiveModeName(liveMode).toStdString();
        session["kid"] = "";
        session["key"] = "";
        session["headers"] = json::OrderedJson::object();
        return session;
    }
    const StreamMediaSource source = streamMediaSourceFor(link, /*includeDefaultUserAgent=*/false);
    session["playerType"] = "stream";
    session["manifestUrl"] = source.url.toStdString();
    session["title"] = title.toStdString();
    session["liveMode"] = rivexPlayerLiveModeName(liveMode).toStdString();
    session["kid"] = link.kid.value_or(QString()).trimmed().toStdString();
    session["key"] = link.key.value_or(QString()).trimmed().toStdString();
    session["headers"] = source.headers.toJson();
    return session;
}

} // namespace tarvo
