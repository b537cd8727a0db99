/*
 * Turns a link into the media URL and the HTTP headers a player must send for it. The url is split
 * at its first "|", and the text after it is parsed as "&"-joined name=value pairs with strict
 * query-component decoding. The link's own Referer and User-Agent fields are then laid over those
 * pairs, and a default user agent is added when asked for. Referer and user-agent names are
 * normalised so that the overlay and the default check meet the same key. Decoding errors throw,
 * and the health check reports these as a bad address.
 */
#include "desktop/features/player/stream_headers.h"

#include "shared/util/strict_utf8.h"

#include "shared/util/errors.h"

namespace tarvo {

// Added by streamMediaSourceFor() only when neither the pipe headers nor the link name a
// User-Agent.
const QString kDefaultStreamUserAgent =
    QStringLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                   "Gecko) Version/16.6 Mobile/15E148 Safari/604.1");

namespace {

// -1 marks a character that is not hex; the caller treats it as a broken escape.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Strict query-component decoding: pipe headers travel inside a URL, so anything that is
// not valid URL text there is refused rather than guessed at.
QString decodeQueryComponent(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Anything above 0x7f cannot appear in URL text, so it is refused before any byte is
        // collected.
        if (c.unicode() > 0x7f)
            throw ArgumentError(QStringLiteral("Illegal character in URL query component: %1").arg(text));
        // "+" stands for a space, as in form encoding.
        if (c == u'+') {
            bytes.append(' ');
        } else if (c == u'%') {
            // Two characters must follow "%": e.g. "a%2" has size 3, and at i = 1 the test 3 < 3
            // fails, so it is refused.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw ArgumentError(QStringLiteral("Invalid URL encoding in: %1").arg(text));
            // e.g. "%41" gives 4 * 16 + 1 = 65; i skips the two hex digits just read.
            bytes.append(char(high * 16 + low));
            i += 2;
        } else {
            bytes.append(char(c.unicode()));
        }
    }
    // Bytes are collected first, so a character written as several escapes decodes as one; a
    // sequence that is not UTF-8 throws.
    std::optional<QString> decoded = decodeStrictUtf8(bytes);
    if (!decoded)
        throw FormatException(QStringLiteral("Invalid UTF-8 in URL query component: %1").arg(text));
    return *decoded;
}

// The comparison ignores case, and both spellings of each name map to the canonical one; e.g.
// "user_agent" becomes "User-Agent". Other names are kept as written.
QString normalisedHeaderName(const QString &name) {
    const QString lower = name.toLower();
    if (lower == u"referer" || lower == u"referrer")
        return QStringLiteral("Referer");
    if (lower == u"user-agent" || lower == u"user_agent")
        return QStringLiteral("User-Agent");
    return name;
}

HeaderMap headersFromPipe(QStringView part) {
    HeaderMap headers;
    for (const QStringView pair : part.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        // equals is -1 when there is no "=" and 0 when the name is empty; the split is at the
        // first "=", so a value may itself contain "=".
        if (equals <= 0)
            continue; // no "=", or nothing before it
        const QString name = decodeQueryComponent(pair.left(equals)).trimmed();
        const QString value = decodeQueryComponent(pair.mid(equals + 1)).trimmed();
        // A pair whose name or value is blank after trimming is dropped without error.
        if (name.isEmpty() || value.isEmpty())
            continue;
        headers.set(normalisedHeaderName(name), value);
    }
    return headers;
}

} // namespace

// Blank or missing fields add nothing, so an empty map means the link names neither header.
HeaderMap streamHeadersFor(const LinkModel &link) {
    HeaderMap headers;
    const QString referer = link.referer.value_or(QString()).trimmed();
    if (!referer.isEmpty())
        headers.set(QStringLiteral("Referer"), referer);
    const QString userAgent = link.userAgent.value_or(QString()).trimmed();
    if (!userAgent.isEmpty())
        headers.set(QStringLiteral("User-Agent"), userAgent);
    return headers;
}

StreamMediaSource streamMediaSourceFor(const LinkModel &link, bool includeDefaultUserAgent) {
    const QString text = link.url.value_or(QString()).trimmed();
    StreamMediaSource source;
    const qsizetype pipe = text.indexOf(u'|');
    // Without a pipe, the whole trimmed text is the URL and there are no pipe headers.
    if (pipe < 0) {
        source.url = text;
    } else {
        source.url = text.left(pipe).trimmed();
        source.headers = headersFromPipe(QStringView(text).mid(pipe + 1));
    }
    const HeaderMap own = streamHeadersFor(link);
    // The link's own fields are set after the pipe headers, so they come last for the same names.
    for (const auto &[name, value] : own.entries())
        source.headers.set(name, value);
    // This works because pipe names were normalised to "User-Agent" above; with
    // includeDefaultUserAgent false, the headers are exactly what the link gives.
    if (includeDefaultUserAgent && !source.headers.contains(QStringLiteral("User-Agent")))
        source.headers.set(QStringLiteral("User-Agent"), kDefaultStreamUserAgent);
    return source;
}

} // namespace tarvo
