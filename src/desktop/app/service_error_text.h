#pragma once

#include <QString>

namespace tarvo {

// What a failed backend request means to the person in front of the screen. The client's
// own error texts ("Error -> Error", "Error -> 503", "Exception: …") are kept for the
// detail line; this is the sentence above it: which service, what happened, what to do.
class ServiceErrorText {
public:
    // `failure` is the request's error text as the client reports it, with or without the
    // "Exception: " of a failed list; `serviceUrl` is the address the request went to.
    static QString describe(const QString &failure, const QString &serviceUrl);
    // Only what happened, without advice (for a screen that gives its own).
    static QString whatHappened(const QString &failure, const QString &serviceUrl);
    // "the service at <host[:port]>", or "the service" without a usable address.
    static QString serviceName(const QString &serviceUrl);
};

} // namespace tarvo
