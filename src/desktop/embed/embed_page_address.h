#pragma once

#include <QString>
#include <QUrl>

namespace tarvo {

// A web page's address in the form the web engine reports it: no fragment, scheme and host
// in lower case, no default port, "/" for an empty path, "." and ".." segments resolved.
// "https://Player.Example:443" and "https://player.example/" name one page; comparing these
// forms is the only sound way to tell whether a request is for the link's own page. Header
// only: the web engine plugin and the app library both use it, and neither links the other.
inline QUrl canonicalEmbedPageUrl(const QUrl &url) {
    QUrl out = url.adjusted(QUrl::RemoveFragment);
    const QString scheme = out.scheme().toLower();
    out.setScheme(scheme);
    if (scheme != u"http" && scheme != u"https") {
        return out;
    }
    // RFC 3986 dot-segment removal (resolving an absolute URL does only that); Qt 6.4's
    // NormalizePathSegments turns "/a/./b/../c" into "/a//c".
    out = out.resolved(out);
    out.setHost(out.host().toLower());
    if ((scheme == u"http" && out.port() == 80) || (scheme == u"https" && out.port() == 443)) {
        out.setPort(-1);
    }
    if (out.path().isEmpty()) {
        out.setPath(QStringLiteral("/"));
    }
    return out;
}

// The canonical form as text (fully encoded).
inline QString canonicalEmbedPageText(const QUrl &url) {
    return canonicalEmbedPageUrl(url).toString(QUrl::FullyEncoded);
}

} // namespace tarvo
