#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarvo {

// Where the embedded page's main frame is pinned, which navigations may go ahead, and which
// loads are the app's own. The app's own loads (the link's content, asked for by the page
// state) go wherever their server redirects them (http to https, a trailing slash, a CDN
// hop): the pin follows them to the final address. Everything else the page does in its main
// frame is held to the pin.
class EmbedNavigationPin : public QObject {
    Q_OBJECT

public:
    // The web engine's navigation types, same values.
    enum NavigationType {
        LinkClickedNavigation,
        TypedNavigation,
        FormSubmittedNavigation,
        BackForwardNavigation,
        ReloadNavigation,
        OtherNavigation,
        RedirectNavigation,
    };
    Q_ENUM(NavigationType)

    // What cut a main-frame load short (the engine's "aborted", net error -3).
    enum class Abort {
        // The guard refused the navigation; the page stays as it was.
        refused,
        // The app's next load replaced it; that load's own events follow.
        replaced,
        // The app's own load ended without a page: a download, a 204, the server gave up.
        ownLoadEmpty,
        // A navigation of the page itself came to nothing; the page stays as it was.
        pageNavigation,
    };

    using QObject::QObject;

    // Pins the main frame to the page a link opens (its URL, or the frame address inside an
    // HTML snippet).
    void pinToLink(const QString &linkText);
    const std::optional<QString> &url() const { return m_url; }
    const std::optional<QString> &host() const { return m_host; }

    // The app is about to load content into the main frame.
    void ownLoadRequested();
    bool ownLoadPending() const { return m_ownLoad != OwnLoad::none; }
    // Whether a navigation may go ahead (`pageLoaded`: the current load has ended, so link
    // clicks are refused too). A refused main-frame navigation is remembered, so its echo in
    // the load events is recognised.
    bool allows(const QUrl &url, bool mainFrame, NavigationType type, bool pageLoaded);
    // A main-frame load started: false for the echo of a navigation the guard refused, which
    // changes nothing on screen.
    bool loadStarted(const QUrl &url);
    // The main-frame load ended (whatever way).
    void loadEnded();
    // What a main-frame load that ended as "aborted" was.
    Abort aborted(const QUrl &url);

    // Whether a refused navigation may reload the link's content now: at most once per
    // `window` (strictly: the previous reload is at least that old).
    bool takeRecovery(std::chrono::milliseconds window);

signals:
    void pinChanged();

private:
    enum class OwnLoad { none, requested, inFlight };
    void repin(const QUrl &url);
    bool isRefusedEcho(const QUrl &url) const;

    std::optional<QString> m_url;
    std::optional<QString> m_host;
    OwnLoad m_ownLoad = OwnLoad::none;
    // The last main-frame navigation the guard refused, canonical.
    QString m_refused;
    std::optional<std::chrono::steady_clock::time_point> m_lastRecovery;
};

} // namespace tarvo
