#pragma once

#include "shared/models/link_model.h"
#include "shared/util/json.h"

#include <QString>

#include <optional>

namespace tarvo {

// How the player page treats the stream: a live edge to follow, or let it decide.
// ("auto" is a C++ keyword, hence the trailing underscore.)
enum class RivexPlayerLiveMode { live, auto_ };

// "live" or "auto": the name the player page receives as "liveMode".
QString rivexPlayerLiveModeName(RivexPlayerLiveMode mode);

// What the window shows besides the title (its desktop media controls' album and art): the
// match's league and its logo. Empty when unknown (a channel has no league).
struct PlayMeta {
    QString league;
    // An absolute http(s) address; the session drops anything else.
    QString logoUrl;
};

// `url` when it is an absolute http(s) address with a host and no user part, else empty.
QString rivexPlayerLogoUrl(const QString &url);

// The 11-character video id of a YouTube link, or none.
std::optional<QString> extractYoutubeVideoId(const QString &url);

// The player session of one window, as the server stores and returns it: "playerType",
// "manifestUrl", ("videoId",) "title", "league", "logoUrl", "liveMode", "kid", "key", "headers",
// in this order. "league" and "logoUrl" come from `meta`: strings, empty when unknown.
// Throws ArgumentError("Cannot extract YouTube video ID") for a YouTube link without an id,
// and whatever streamMediaSourceFor throws for a malformed pipe header part.
json::OrderedJson rivexPlayerSessionFor(const LinkModel &link, RivexPlayerLiveMode liveMode,
                                        const QString &title, const PlayMeta &meta = {});

} // namespace tarvo
