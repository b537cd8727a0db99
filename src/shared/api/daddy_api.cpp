/*
 * Turns a stream page into a direct HLS playlist address in two fetches. resolve fetches the page
 * with the link's user agent and referer and picks the iframe that belongs to the stream. It then
 * fetches that frame with the same headers and searches it for an .m3u8 address, first as plain
 * text and then inside the Base64 arguments of atob calls. Each fetch is bounded through
 * BoundedReply by the fetch policy. Each failure is thrown, and the not-found errors carry a short
 * preview of the page.
 */
#include "shared/api/daddy_api.h"

#include "shared/api/bounded_reply.h"
#include "shared/util/errors.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace tarvo {

namespace {

const QRegularExpression &streamNumberPattern() {
    // Takes the digits of a page name such as "stream-51.php" as the stream id.
    static const QRegularExpression re(QStringLiteral(R"(stream-(\d+)\.php)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &iframePattern() {
    // Captures the src of each iframe tag in either kind of quote; an unquoted src is not found.
    static const QRegularExpression re(QStringLiteral(R"(<iframe\b[^>]*\bsrc=["']([^"']+)["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// What a page's own script would count as white space (ECMAScript's \s): the ASCII spaces,
// the Unicode space separators, the line and paragraph separators and the byte order mark.
const QString kScriptSpace = QStringLiteral(
    R"(\t\n\x{0B}\f\r \x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})");

const QRegularExpression &playlistPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(https?:\/\/[^"'<>%1]+?\.m3u8(?:[^"'<>%1]*)?)").arg(kScriptSpace),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &encodedArgumentPattern() {
    // Captures the text argument of atob(...) or window.atob(...). Script white space is allowed
    // inside the Base64, so a string split across lines still matches.
    static const QRegularExpression re(
        QStringLiteral(R"((?:atob|window\.atob)\([%1]*["']([A-Za-z0-9+/=%1]+)["'][%1]*\))")
            .arg(kScriptSpace));
    return re;
}

const QRegularExpression &whiteSpacePattern() {
    static const QRegularExpression re(QStringLiteral("[%1]+").arg(kScriptSpace));
    return re;
}

QString trimmedOrEmpty(const std::optional<QString> &text) {
    // A missing value and a blank one both give an empty text.
    return text ? text->trimmed() : QString();
}

// Standard Base64 with its required "=" fill, then strict UTF-8; none on any error.
std::optional<QString> decodeBase64Text(const QString &encoded) {
    const QByteArray ascii = encoded.toLatin1();
    // The length must be a multiple of 4: "aGk=" passes, "aGk" does not.
    if (ascii.isEmpty() || ascii.size() % 4 != 0) {
        return std::nullopt;
    }
    const qsizetype firstFill = ascii.indexOf('=');
    // Any '=' must sit in the last two places with only '=' after it: "aGk=" passes, "a=Gk" fails.
    if (firstFill >= 0 &&
        (firstFill < ascii.size() - 2 || ascii.mid(firstFill).count('=') != ascii.size() - firstFill)) {
        return std::nullopt;
    }
    // Any character outside the standard alphabet aborts decoding.
    const auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    // A stateless decoder, so hasError reflects only this input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*decoded);
    // Invalid UTF-8 rejects the text instead of yielding replacement characters.
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

DaddyApi::DaddyApi(QNetworkAccessManager *http, DaddyFetchPolicy policy)
    : m_http(http)
    , m_policy(policy) {}

QCoro::Task<LinkModel> DaddyApi::resolve(LinkModel link) {
    const QString url = trimmedOrEmpty(link.url);
    const QString referer = trimmedOrEmpty(link.referer);
    // Both values are checked before any network call.
    if (url.isEmpty()) {
        throw ArgumentError(QStringLiteral("link url is required."));
    }
    if (referer.isEmpty()) {
        throw ArgumentError(QStringLiteral("link referer is required."));
    }
    // The same headers are used for both fetches, so the frame is requested with the link's
    // referer, not the page's address.
    const DaddyHeaders headers = requestHeaders(link, referer);

    const QString page = co_await fetchText(url, headers);
    // A page of only white space counts as empty.
    if (page.trimmed().isEmpty()) {
        throw StateError(QStringLiteral("stream page returned an empty response."));
    }
    // The id may be absent; findIframeUrl then uses its other rules.
    const std::optional<QString> streamId = streamIdFromUrl(url);
    const std::optional<QString> frameUrl = findIframeUrl(url, page, streamId);
    if (!frameUrl) {
        throw StateError(QStringLiteral("iframe URL was not found. Body: ") + preview(page));
    }

    const QString frame = co_await fetchText(*frameUrl, headers);
    if (frame.trimmed().isEmpty()) {
        throw StateError(QStringLiteral("iframe page returned an empty response."));
    }
    const std::optional<QString> playlist = findM3u8(frame);
    if (!playlist) {
        throw StateError(QStringLiteral("m3u8 URL was not found. Embed: ") + *frameUrl +
                         QStringLiteral(" Body: ") + preview(frame));
    }
    const QString userAgent = trimmedOrEmpty(link.userAgent);
    // A blank user agent becomes kDefaultUserAgent, the same one sent while resolving.
    co_return link.copyWith(*playlist, std::nullopt, referer,
                            userAgent.isEmpty() ? kDefaultUserAgent : userAgent);
}

DaddyHeaders DaddyApi::requestHeaders(const LinkModel &link, const QString &referer) {
    const QString userAgent = trimmedOrEmpty(link.userAgent);
    return {
        {"User-Agent", (userAgent.isEmpty() ? kDefaultUserAgent : userAgent).toUtf8()},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Referer", referer.toUtf8()},
    };
}

QCoro::Task<QString> DaddyApi::fetchText(QString address, DaddyHeaders headers) {
    // Without a network manager no fetch is made.
    if (!m_http) {
        throw StateError(QStringLiteral("no HTTP client"));
    }
    QNetworkRequest request{QUrl(address)};
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    ReplyLimits limits;
    limits.headTimeout = m_policy.transferTimeout;
    limits.idleTimeout = m_policy.transferTimeout;
    // Head and idle both take the transfer time-out, and the total is at least three of them: a 10
    // s time-out gives max(45 s, 30 s) = 45 s.
    limits.totalTimeout = std::max(limits.totalTimeout, 3 * m_policy.transferTimeout);
    // Pages are capped at maxPageBytes instead of the backend's kind limits.
    limits.maxBytes = m_policy.maxPageBytes;
    BoundedReply::prepare(request, limits);
    QNetworkReply *reply = m_http->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    const BoundedReply *bounds = BoundedReply::watch(reply, limits);
    co_await reply;

    // Only a size cut gets its own message; time-outs fall through to the status and error checks
    // below.
    if (bounds->cut() == ReplyCut::tooLarge) {
        throw StateError(QStringLiteral("page is larger than %1 bytes: ").arg(limits.maxBytes) + address);
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (!statusAttribute.isValid() || status >= 500) {
        // No answer, or a server failure: the HTTP client's own message.
        throw TarvoError(reply->errorString());
    }
    // Any status outside 2xx below 500 is reported with its code and the address, e.g. "request
    // failed HTTP 404: ...".
    if (status < 200 || status > 299) {
        throw StateError(QStringLiteral("request failed HTTP %1: ").arg(status) + address);
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A good status whose body was then cut (closed connection, transfer time-out): the
        // page is not whole, so it is no page at all.
        throw TarvoError(reply->errorString());
    }
    // The bytes are read as UTF-8, whatever charset the page declares.
    co_return QString::fromUtf8(reply->readAll());
}

std::optional<QString> DaddyApi::streamIdFromUrl(const QString &pageUrl) {
    const QRegularExpressionMatch m = streamNumberPattern().match(pageUrl);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return m.captured(1);
}

bool DaddyApi::isIgnoredIframe(const QString &frameUrl) {
    const QString lower = frameUrl.toLower();
    // These are substring checks on the lower-cased address, so "/ads" also matches "/adserver".
    return lower.contains(QLatin1String("adbanner")) || lower.contains(QLatin1String("/ads")) ||
           lower.contains(QLatin1String("banner"));
}

std::optional<QString> DaddyApi::findIframeUrl(const QString &pageUrl, const QString &body,
                                               const std::optional<QString> &streamId) {
    const QUrl base(pageUrl);
    QStringList candidates;
    auto it = iframePattern().globalMatch(body);
    while (it.hasNext()) {
        const QString source = it.next().captured(1);
        if (!source.isEmpty()) {
            candidates.append(base.resolved(QUrl(source)).toString(QUrl::FullyEncoded));
        }
    }
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    // First choice: a frame that is not an ad and whose id query value equals the stream id, e.g.
    // "...?id=51" for stream-51.php.
    if (streamId) {
        for (const QString &candidate : candidates) {
            if (isIgnoredIframe(candidate)) {
                continue;
            }
            const QUrl url(candidate);
            if (url.isValid() &&
                QUrlQuery(url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded) == *streamId) {
                return candidate;
            }
        }
    }
    for (const QString &candidate : candidates) {
        // Second choice: the first frame that is not an ad and whose address contains this path.
        if (!isIgnoredIframe(candidate) && candidate.contains(QLatin1String("/premiumtv/daddy"))) {
            return candidate;
        }
    }
    QStringList usable;
    for (const QString &candidate : candidates) {
        if (!isIgnoredIframe(candidate)) {
            usable.append(candidate);
        }
    }
    // Last choice: the only frame left that is not an ad; with two or more, none is returned.
    if (usable.size() == 1) {
        return usable.first();
    }
    return std::nullopt;
}

std::optional<QString> DaddyApi::findDirectM3u8(const QString &body) {
    const QRegularExpressionMatch m = playlistPattern().match(body);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // The whole match is the playlist address, not a group.
    return m.captured(0);
}

std::optional<QString> DaddyApi::findM3u8(const QString &body) {
    // A plain address wins over encoded ones, even if it comes later in the page.
    if (std::optional<QString> direct = findDirectM3u8(body)) {
        return direct;
    }
    auto it = encodedArgumentPattern().globalMatch(body);
    while (it.hasNext()) {
        QString encoded = it.next().captured(1);
        if (encoded.isEmpty()) {
            continue;
        }
        // The white space the pattern allowed inside the Base64 is removed before decoding.
        encoded.remove(whiteSpacePattern());
        const std::optional<QString> decoded = decodeBase64Text(encoded);
        if (!decoded) {
            continue;
        }
        // Arguments are tried in page order, and those that do not decode are skipped; the first
        // decoded one that holds a playlist address is used.
        if (std::optional<QString> found = findDirectM3u8(*decoded)) {
            return found;
        }
    }
    return std::nullopt;
}

QString DaddyApi::preview(const QString &body) {
    QString folded = body;
    folded.replace(whiteSpacePattern(), QStringLiteral(" "));
    folded = folded.trimmed();
    // Runs of white space become single spaces, and the text is cut to kPreviewLength characters
    // for error messages.
    return folded.size() <= kPreviewLength ? folded : folded.left(kPreviewLength);
}

} // namespace tarvo
