#include "desktop/features/player/embed_navigation_pin.h"

#include "desktop/embed/embed_page_address.h"
#include "desktop/features/player/desktop_embed_rules.h"

namespace tarvo {

void EmbedNavigationPin::pinToLink(const QString &linkText) {
    m_url = inferDesktopEmbedInitialUrl(linkText);
    m_host = inferDesktopEmbedInitialHost(linkText);
    emit pinChanged();
}

void EmbedNavigationPin::ownLoadRequested() {
    m_ownLoad = OwnLoad::requested;
    // The app's load may be for the very address the guard refused last: its start is no echo.
    m_refused.clear();
}

bool EmbedNavigationPin::allows(const QUrl &url, bool mainFrame, NavigationType type, bool pageLoaded) {
    if (!mainFrame) {
        return true;
    }
    if (type == TypedNavigation) {
        // The engine reports the loads the app asks for as typed; they are what the pin holds.
        if (m_ownLoad == OwnLoad::requested) {
            m_ownLoad = OwnLoad::inFlight;
        }
        m_refused.clear();
        return true;
    }
    if (type == RedirectNavigation && m_ownLoad == OwnLoad::inFlight) {
        repin(url);
        return true;
    }
    const EmbedNavigation navigation{true, url.toString(QUrl::FullyEncoded), type == LinkClickedNavigation};
    if (shouldBlockDesktopEmbedNavigation(navigation, m_url, m_host, pageLoaded)) {
        m_refused = canonicalEmbedPageText(url);
        return false;
    }
    // A navigation of the page's own takes the main frame over: redirects from here on are
    // the page's, held to the pin.
    if (type != RedirectNavigation) {
        m_ownLoad = OwnLoad::none;
    }
    return true;
}

bool EmbedNavigationPin::isRefusedEcho(const QUrl &url) const {
    return !m_refused.isEmpty() && canonicalEmbedPageText(url) == m_refused;
}

bool EmbedNavigationPin::loadStarted(const QUrl &url) {
    return !isRefusedEcho(url);
}

void EmbedNavigationPin::loadEnded() {
    if (m_ownLoad == OwnLoad::inFlight) {
        m_ownLoad = OwnLoad::none;
    }
}

EmbedNavigationPin::Abort EmbedNavigationPin::aborted(const QUrl &url) {
    if (isRefusedEcho(url)) {
        m_refused.clear();
        return Abort::refused;
    }
    switch (m_ownLoad) {
    case OwnLoad::requested:
        return Abort::replaced;
    case OwnLoad::inFlight:
        m_ownLoad = OwnLoad::none;
        return Abort::ownLoadEmpty;
    case OwnLoad::none:
        break;
    }
    return Abort::pageNavigation;
}

bool EmbedNavigationPin::takeRecovery(std::chrono::milliseconds window) {
    const auto now = std::chrono::steady_clock::now();
    if (m_lastRecovery && now - *m_lastRecovery < window) {
        return false;
    }
    m_lastRecovery = now;
    return true;
}

void EmbedNavigationPin::repin(const QUrl &url) {
    const std::optional<QString> pinned = normalizeDesktopEmbedUrl(url.toString(QUrl::FullyEncoded));
    const QString host = url.host().toLower();
    const std::optional<QString> pinnedHost = host.isEmpty() ? std::nullopt : std::optional(host);
    if (pinned != m_url || pinnedHost != m_host) {
        m_url = pinned;
        m_host = pinnedHost;
        emit pinChanged();
    }
}

} // namespace tarvo
