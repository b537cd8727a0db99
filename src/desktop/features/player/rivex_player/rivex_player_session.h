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

// The 11-character video id of a YouTube link, or none.
std::optional<QString> extractYoutubeVideoId(const QString &url);

// The player session of one window, as the server stores and returns it: "playerType",
// "manifestUrl", ("videoId",) "title", "liveMode", "kid", "key", "headers", in this order.
// Throws ArgumentError("Cannot extract YouTube video ID") for a YouTube link without an id,
// and whatever streamMediaSourceFor throws for a malformed pipe header part.
json::OrderedJson rivexPlayerSessionFor(const LinkModel &link, RivexPlayerLiveMode liveMode,
                                        const QString &title);

} // namespace tarvo
