/*
 * Turns a link into the two answers that decide how it is played: a text that identifies the same
 * stream across windows, and whether the link must open in the Rivex Player.
 */
#include "desktop/features/player/rivex_player/rivex_player_links.h"

#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"

#include <QStringList>

namespace tarvo {

QString rivexPlayerPlayKeyFor(const LinkModel &link) {
    if (linkTypeOf(link) == LinkType::youtube) {
        const QString url = link.url.value_or(QString()).trimmed();
        if (const std::optional<QString> id = extractYoutubeVideoId(url)) {
            return QStringLiteral("youtube:") + *id;
        }
        // A YouTube address with no readable video id falls back to its trimmed address as the
        // key.
        return url;
    }
    const StreamMediaSource source = streamMediaSourceFor(link, /*includeDefaultUserAgent=*/false);
    return QStringList{QStringLiteral("stream"), source.url.trimmed(), link.kid.value_or(QString()).trimmed(),
                       link.key.value_or(QString()).trimmed()}
        .join(QLatin1Char('|'));
}

bool shouldForceRivexPlayer(const LinkModel &link) {
    const LinkType type = linkTypeOf(link);
    if (type == LinkType::youtube || type == LinkType::mpd || type == LinkType::dash) {
        return true;
    }
    // The query is cut before the suffix test, so "…/live.MPD?t=1" becomes "…/live.MPD", is
    // lowered, and counts as DASH.
    QString url = streamMediaSourceFor(link).url;
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        url.truncate(query);
    }
    return url.toLower().endsWith(QLatin1String(".mpd"));
}

} // namespace tarvo
