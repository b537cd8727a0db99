#pragma once

#include <QString>

#include <optional>

namespace tarvo {

// Where an embedded page's main frame is pinned, and which of its navigations are refused.

// The page a link opens: the text itself when it is an http(s) URL with a host, else the
// first src= or href= http(s) address inside it (an HTML snippet with an iframe); normalised.
std::optional<QString> inferDesktopEmbedInitialUrl(const std::optional<QString> &text);
// The lower-case host of that page.
std::optional<QString> inferDesktopEmbedInitialHost(const std::optional<QString> &text);
// A URL with a host without its fragment, in the web engine's canonical form (no default
// port, "/" for an empty path); other text trimmed, as it is.
std::optional<QString> normalizeDesktopEmbedUrl(const std::optional<QString> &text);

// What the web view tells about one navigation.
struct EmbedNavigation {
    bool mainFrame = true;
    QString targetUrl;
    // Started by activating a link (a click).
    bool linkActivation = false;
};

// Sub-frames go anywhere. The main frame may not change host or page (the fragment aside),
// and once the page has loaded, its links are not followed either.
bool shouldBlockDesktopEmbedNavigation(const EmbedNavigation &navigation,
                                       const std::optional<QString> &initialUrl,
                                       const std::optional<QString> &initialHost, bool pageLoaded);

} // namespace tarvo
