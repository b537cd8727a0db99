#pragma once

#include "http_server/http_server.h"

#include <QByteArray>
#include <QString>

namespace tarvo::backend {

// The header checks of the protected sample streams, the way such sites guard their
// media: a Referer from their own pages, and sometimes one particular User-Agent.
struct StreamGuard {
    QByteArray refererPrefix; // the Referer must start with this; empty: not checked
    QByteArray userAgent;     // the User-Agent must equal this; empty: not checked

    // The stream that needs its site's Referer.
    static StreamGuard stadiumPass();
    // The same site's set-top stream, which also needs its box's User-Agent.
    static StreamGuard stadiumPassBox();
    // The live-TV site behind the "daddy" pages.
    static StreamGuard liveTvSite();

    // Empty when the request passes; otherwise why not (the body of the 403).
    QByteArray refusal(const http::HttpRequest &request) const;
};

} // namespace tarvo::backend
