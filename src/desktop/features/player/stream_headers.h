#pragma once

#include "desktop/features/player/header_map.h"
#include "shared/models/link_model.h"

#include <QString>

namespace tarvo {

// A stream's bare media URL and the headers a player must send for it.
struct StreamMediaSource {
    QString url;
    HeaderMap headers;

    bool operator==(const StreamMediaSource &) const = default;
};

// The user agent added when a source names none and the caller asks for one.
extern const QString kDefaultStreamUserAgent;

// Splits a link's url at its first "|" into the media URL and the pipe headers
// ("name=value" pairs joined by "&", each decoded as a URL query component), then lays the
// link's own Referer and User-Agent over them. Throws when a pipe name or value is not
// valid query-component text (non-ASCII, a broken "%" escape, bytes that are not UTF-8).
StreamMediaSource streamMediaSourceFor(const LinkModel &link, bool includeDefaultUserAgent = true);

// The link's own headers: its referer and user agent, when not blank.
HeaderMap streamHeadersFor(const LinkModel &link);

} // namespace tarvo
