/*
 * Helpers that read and rewrite HLS playlist text. Lines are split into views; segments get
 * durations and cumulative start and end times; tags carrying URIs are sorted into resources
 * fetched through a proxy and references only made absolute. rewriteFlat() walks a playlist line
 * by line, resolving each reference against the playlist's URL and passing media lines and
 * resource URIs through the caller's proxy functions. The remaining helpers read single facts (end
 * list, media sequence, target duration, nested playlists) and choose the extensions and paths of
 * proxied files.
 */
#include "desktop/features/player/rivex_player/hls_playlist.h"

#include "desktop/features/player/rivex_player/line_cursor.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>

namespace tarvo::hls {

namespace {

// Whether the trimmed tag line starts with exactly this tag name (followed by ":" or nothing).
bool isTag(QStringView trimmed, QStringView tag) {
    // "#EXT-X-KEY:METHOD=NONE" and "#EXT-X-KEY" match "#EXT-X-KEY"; "#EXT-X-KEYS:..." does not.
    return trimmed.startsWith(tag) && (trimmed.size() == tag.size() || trimmed[tag.size()] == u':');
}

// The extension of the last path segment of an absolute URL text.
QString lastPathExtension(QStringView url) {
    qsizetype end = url.size();
    for (const char16_t stop : {u'?', u'#'}) {
        if (const qsizetype at = url.left(end).indexOf(QChar(stop)); at >= 0)
            end = at;
    }
    QStringView rest = url.left(end);
    // A dot before the last slash belongs to a directory: "/a.b/c" has no extension.
    if (const qsizetype authority = rest.indexOf(u"://"); authority >= 0) {
        const qsizetype pathStart = rest.indexOf(u'/', authority + 3);
        rest = pathStart < 0 ? QStringView() : rest.mid(pathStart);
    }
    const qsizetype slash = rest.lastIndexOf(u'/');
    const qsizetype dot = rest.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return QString();
    return rest.mid(dot + 1).toString();
}

// A decimal number: optional sign, digits with at most one point, optional exponent.
std::optional<double> parseDuration(QStringView text) {
    const QStringView number = text.trimmed();
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < number.size() && number[i].unicode() >= '0' && number[i].unicode() <= '9')
            ++i;
        return i - from;
    };
    if (i < number.size() && (number[i] == u'+' || number[i] == u'-'))
        ++i;
    // Digits before and after the point are added up, so at least one digit is needed on either
    // side.
    qsizetype mantissa = digits();
    if (i < number.size() && number[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < number.size() && (number[i] == u'e' || number[i] == u'E')) {
        ++i;
        if (i < number.size() && (number[i] == u'+' || number[i] == u'-'))
            ++i;
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != number.size())
        return std::nullopt;
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

QList<QStringView> lineViews(QStringView text) {
    QList<QStringView> lines;
    lines.reserve(text.count(u'\n') + 1);
    LineCursor cursor(text);
    while (const std::optional<QStringView> line = cursor.next())
        lines.append(*line);
    return lines;
}

QStringList splitLines(const QString &text) {
    QStringList lines;
    for (const QStringView line : lineViews(text))
        lines.append(line.toString());
    return lines;
}

QString joinLines(const QStringList &lines) {
    return lines.join(u'\n');
}

QUrl parseUrl(const QString &text) {
    return QUrl(text, QUrl::TolerantMode);
}

QUrl resolveReference(const QUrl &base, const QString &reference) {
    return base.resolved(parseUrl(reference.trimmed()));
}

bool isAbsoluteUrl(const QUrl &url) {
    return url.isValid() && !url.scheme().isEmpty() && !url.hasFragment();
}

bool isAbsoluteHttpUrl(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return isAbsoluteUrl(url) && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Each URI line becomes one segment with the duration of the EXTINF before it;
// "#EXTINF:6,\na.ts\nb.ts" gives a at 0–6 and b with 0.1 at 6–6.1.
QList<MediaSegment> parseMediaSegments(const QString &text, const QUrl &playlistUrl) {
    const UrlResolver resolver(playlistUrl);
    QList<MediaSegment> segments;
    // An empty pending duration and one that is not positive both count as 0.1, so "none"
    // is kept as 0.
    double pending = 0;
    double total = 0;
    for (const QStringView line : lineViews(text)) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(u"#EXTINF:")) {
            // The title after the comma is ignored; an unreadable duration becomes 0 and then 0.1.
            QStringView rest = trimmed.mid(8);
            if (const qsizetype comma = rest.indexOf(u','); comma >= 0)
                rest = rest.left(comma);
            pending = parseDuration(rest).value_or(0);
            continue;
        }
        if (trimmed.startsWith(u'#'))
            continue;
        const double duration = pending > 0 ? pending : 0.1;
        segments.append({resolver.resolve(trimmed), duration, total, total + duration});
        total += duration;
        pending = 0;
    }
    return segments;
}

// Counts the lines isPlaylistEntry accepts without building a list of them.
qint64 countPlaylistEntries(QStringView text) {
    qint64 entries = 0;
    LineCursor cursor(text);
    while (const std::optional<QStringView> line = cursor.next())
        entries += isPlaylistEntry(trimmedLine(*line)) ? 1 : 0;
    return entries;
}

// The path is used, so a query such as "?x=.ts" does not count.
bool isLikelyStandardHlsMedia(const QUrl &url) {
    const QString path = url.path().toLower();
    for (const char *extension : {".ts", ".m4s", ".mp4", ".m4v", ".cmfv", ".cmfa", ".m3u8"}) {
        if (path.endsWith(QLatin1String(extension)))
            return true;
    }
    return false;
}

// True for the first URI line after a variant tag, for a rendition tag naming ".m3u8", or for any
// URI line containing ".m3u8"; blank and comment lines between a variant tag and its URI keep the
// flag set.
bool playlistReferencesNestedHls(const QString &text) {
    bool afterVariant = false;
    for (const QStringView line : lineViews(text)) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u"#EXT-X-STREAM-INF")) {
            afterVariant = true;
            continue;
        }
        if (trimmed.startsWith(u"#EXT-X-MEDIA") && trimmed.contains(u".m3u8", Qt::CaseInsensitive))
            return true;
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (afterVariant || trimmed.contains(u".m3u8", Qt::CaseInsensitive))
            return true;
        afterVariant = false;
    }
    return false;
}

// Compared in upper case, so "default=yes" also marks a rendition as not optional.
bool isOptionalMediaLine(const QString &line) {
    static const QRegularExpression defaultYes(QStringLiteral("\\bDEFAULT=YES\\b"));
    const QString upper = line.toUpper();
    return upper.startsWith(u"#EXT-X-MEDIA") && !defaultYes.match(upper).hasMatch();
}

bool playlistHasEndList(const QString &text) {
    // (*ANYCRLF): a lone CR ends a line too, as in the line splitting above.
    static const QRegularExpression endList(QStringLiteral("(*ANYCRLF)^#EXT-X-ENDLIST(?:\\s|$)"),
                                            QRegularExpression::MultilineOption);
    return endList.match(text).hasMatch();
}

// Only the first matching line counts; a missing tag, more than 15 digits or trailing text gives
// 0.
qint64 playlistMediaSequence(const QString &text) {
    static const QRegularExpression sequence(
        QStringLiteral("(*ANYCRLF)^[ \\t]*#EXT-X-MEDIA-SEQUENCE:[ \\t]*(\\d{1,15})[ \\t]*$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = sequence.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// "#EXT-X-TARGETDURATION:6" gives 6000 ms and ":7200" gives 3600000 ms; a non-positive or
// unreadable value gives 0.
std::chrono::milliseconds targetDuration(QStringView trimmedLine) {
    const QStringView tag(u"#EXT-X-TARGETDURATION:");
    if (!trimmedLine.startsWith(tag))
        return std::chrono::milliseconds(0);
    bool ok = false;
    const double seconds = trimmedLine.sliced(tag.size()).trimmed().toDouble(&ok);
    // An hour is far beyond any real segment; larger values are taken as that.
    if (!ok || !(seconds > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::min(seconds, 3600.0) * 1000));
}

// Start and length cover the whole `URI="..."` text, so withUriAttribute() replaces the attribute
// as a unit; an empty value does not match.
QList<UriAttribute> uriAttributes(const QString &line) {
    static const QRegularExpression attribute(QStringLiteral("URI=\"([^\"]+)\""));
    QList<UriAttribute> out;
    auto it = attribute.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out.append({match.capturedStart(0), match.capturedLength(0), match.captured(1)});
    }
    return out;
}

QString withUriAttribute(const QString &line, const UriAttribute &attribute, const QString &value) {
    QString out = line;
    out.replace(attribute.start, attribute.length, QStringLiteral("URI=\"") + value + u'"');
    return out;
}

// Lines that are not EXT-X tags, and tags not listed here, get none and pass through rewriting
// untouched.
UriTag uriTagOf(QStringView trimmedLine) {
    if (!trimmedLine.startsWith(u"#EXT-X-"))
        return UriTag::none;
    // Parts and preload hints are media the player fetches, in low-latency mode: through the
    // server with the stream's headers, like the initialization section.
    for (const char16_t *tag :
         {u"#EXT-X-KEY", u"#EXT-X-SESSION-KEY", u"#EXT-X-MAP", u"#EXT-X-PART", u"#EXT-X-PRELOAD-HINT"}) {
        if (isTag(trimmedLine, QStringView(tag)))
            return UriTag::proxiedResource;
    }
    for (const char16_t *tag : {u"#EXT-X-I-FRAME-STREAM-INF", u"#EXT-X-RENDITION-REPORT"}) {
        if (isTag(trimmedLine, QStringView(tag)))
            return UriTag::upstreamReference;
    }
    return UriTag::none;
}

// Attributes that do not resolve to an absolute http or https address stay as written; references
// are made absolute, resources go through `proxyResource`.
QString rewriteTagUris(const QString &line, const UrlResolver &resolver, const ProxyFunction &proxyResource) {
    const UriTag tag = uriTagOf(QStringView(line).trimmed());
    if (tag == UriTag::none)
        return line;
    QString out = line;
    const QList<UriAttribute> attributes = uriAttributes(line);
    // Last to first, so earlier positions stay valid.
    for (auto it = attributes.crbegin(); it != attributes.crend(); ++it) {
        const QString resolved = resolver.resolve(it->value);
        if (!isAbsoluteHttpUrl(QUrl(resolved)))
            continue;
        const QString value = tag == UriTag::proxiedResource ? proxyResource(resolved) : resolved;
        out = withUriAttribute(out, *it, value);
    }
    return out;
}

// Blank lines and tags without URIs are copied unchanged, tags with URIs have their attributes
// rewritten, and every other line is a media address passed through `proxyMedia`; the writer's
// size allows about 24 extra characters per line.
QString rewriteFlat(const QString &text, const QUrl &base, const ProxyFunction &proxyMedia,
                    const ProxyFunction &proxyResource) {
    const UrlResolver resolver(base);
    const QList<QStringView> lines = lineViews(text);
    LineWriter out(text.size() + lines.size() * 24);
    for (const QStringView line : lines) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            out.append(line);
        else if (trimmed.startsWith(u'#') && uriTagOf(trimmed) == UriTag::none)
            out.append(line);
        else if (trimmed.startsWith(u'#'))
            out.append(rewriteTagUris(line.toString(), resolver, proxyResource));
        else
            out.append(proxyMedia(resolver.resolve(trimmed)));
    }
    return out.take();
}

// Stripped segments are named "ts"; otherwise the upstream extension is kept only if known:
// "x.M4S" gives "m4s", "x.php" gives "ts".
QString segmentExtension(QStringView upstream, qint64 stripPrefixBytes) {
    if (stripPrefixBytes > 0)
        return QStringLiteral("ts");
    const QString extension = lastPathExtension(upstream).toLower();
    for (const char *known : {"ts", "m4s", "mp4", "m4v", "m4a", "aac", "cmfv", "cmfa"}) {
        if (extension == QLatin1String(known))
            return extension;
    }
    return QStringLiteral("ts");
}

// One to eight letters or digits are kept as written; anything else gives "", so proxyPath() adds
// no dot.
QString resourceExtension(QStringView upstream) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString extension = lastPathExtension(upstream);
    return plain.match(extension).hasMatch() ? extension : QString();
}

// Unknown image types are named "img".
QString imageExtension(QStringView upstream) {
    const QString extension = lastPathExtension(upstream).toLower();
    for (const char *known : {"png", "jpg", "jpeg", "gif", "webp", "avif", "bmp"}) {
        if (extension == QLatin1String(known))
            return extension;
    }
    return QStringLiteral("img");
}

// Route "seg", token "abc" and extension "ts" give "/seg/abc.ts"; an empty extension gives
// "/seg/abc".
QString proxyPath(QStringView route, const QString &token, const QString &extension) {
    QString path = u'/' + route.toString() + u'/' + token;
    if (!extension.isEmpty())
        path += u'.' + extension;
    return path;
}

} // namespace tarvo::hls
