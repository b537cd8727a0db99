/*
 * Decides where an embedded page's main frame is pinned and which of its navigations are refused.
 * Link text is normalised through canonicalEmbedPageText, so URLs compare as plain strings. The
 * initial URL is the text itself when that is an http(s) address with a host; otherwise it is the
 * first quoted src or href address inside the text. The initial host is taken from that URL.
 * shouldBlockDesktopEmbedNavigation checks a main-frame target against both.
 */
#include "desktop/features/player/desktop_embed_rules.h"

#include "desktop/embed/embed_page_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarvo {

namespace {

std::optional<QUrl> webUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty()) {
        return url;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> normalizeDesktopEmbedUrl(const std::optional<QString> &text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // Text without a host, such as an HTML snippet, is only trimmed.
    if (url.isValid() && !url.host().isEmpty()) {
        // The engine's form: its reports of a page then compare equal to the link's text.
        return canonicalEmbedPageText(url);
    }
    return trimmed;
}

std::optional<QString> inferDesktopEmbedInitialUrl(const std::optional<QString> &text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    if (webUrl(trimmed)) {
        return normalizeDesktopEmbedUrl(trimmed);
    }
    static const QRegularExpression embedded(
        QStringLiteral(R"re((?:src|href)\s*=\s*["'](https?://[^"']+)["'])re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = embedded.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return normalizeDesktopEmbedUrl(match.captured(1));
}

std::optional<QString> inferDesktopEmbedInitialHost(const std::optional<QString> &text) {
    const std::optional<QString> url = inferDesktopEmbedInitialUrl(text);
    if (!url) {
        return std::nullopt;
    }
    const QString host = QUrl(*url).host().toLower();
    return host.isEmpty() ? std::nullopt : std::optional(host);
}

bool shouldBlockDesktopEmbedNavigation(const EmbedNavigation &navigation,
                                       const std::optional<QString> &initialUrl,
                                       const std::optional<QString> &initialHost, bool pageLoaded) {
    if (!navigation.mainFrame) {
        return false;
    }
    const QString targetHost = QUrl(navigation.targetUrl).host();
    // A host change counts only when both hosts are known, compared without regard to case.
    const bool hostChanged = !targetHost.isEmpty() && initialHost && !initialHost->isEmpty() &&
                             targetHost.toLower() != initialHost->toLower();
    const std::optional<QString> target = normalizeDesktopEmbedUrl(navigation.targetUrl);
    const bool urlChanged = target && initialUrl && *target != *initialUrl;
    if (hostChanged || urlChanged) {
        return true;
    }
    // Same host and page: only a link click after the page has loaded is refused.
    return pageLoaded && navigation.linkActivation;
}

} // namespace tarvo
