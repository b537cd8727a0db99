#pragma once

#include "desktop/features/player/rivex_player/line_writer.h"
#include "desktop/features/player/rivex_player/url_resolver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

// Read-only playlist functions of the player server and its flat rewrite. Nothing here
// fetches anything; registering proxied URLs is left to callbacks.
namespace tarvo::hls {

// Lines split at LF, CR LF or a lone CR; a terminator at the very end adds no empty line.
QStringList splitLines(const QString &text);
// The same lines as views into `text` (which must outlive them).
QList<QStringView> lineViews(QStringView text);
// Lines joined with LF, none after the last.
QString joinLines(const QStringList &lines);

// A URL in a playlist, parsed leniently, and resolved against the playlist's own URL.
QUrl parseUrl(const QString &text);
QUrl resolveReference(const QUrl &base, const QString &reference);

// Absolute in the URL sense: a scheme and no fragment.
bool isAbsoluteUrl(const QUrl &url);
// Absolute, with the scheme http or https.
bool isAbsoluteHttpUrl(const QUrl &url);

// Lines that name something to fetch: URI lines and tags with a URI attribute. Counted
// without splitting the text, so a hostile playlist costs no memory here.
qint64 countPlaylistEntries(QStringView text);

struct MediaSegment {
    QString url; // absolute URL text
    double duration = 0;
    double start = 0;
    double end = 0;
};

// One entry per URI line, with its #EXTINF duration (0.1 when missing, unparsable or not
// positive) and its running start and end.
QList<MediaSegment> parseMediaSegments(const QString &text, const QUrl &playlistUrl);
// The path ends in a media or playlist extension (.ts .m4s .mp4 .m4v .cmfv .cmfa .m3u8).
bool isLikelyStandardHlsMedia(const QUrl &url);
// The playlist names child playlists (variants, or renditions with ".m3u8").
bool playlistReferencesNestedHls(const QString &text);
// An #EXT-X-MEDIA line that is not the default rendition.
bool isOptionalMediaLine(const QString &line);
// A line "#EXT-X-ENDLIST" (the playlist will not grow).
bool playlistHasEndList(const QString &text);
// The #EXT-X-MEDIA-SEQUENCE number of a media playlist: the sequence number of its first
// segment. 0 when the tag is missing or its number is not a decimal integer of up to 15 digits.
qint64 playlistMediaSequence(const QString &text);
// The value of an "#EXT-X-TARGETDURATION:" line, at most an hour; 0 for any other line or a
// value that is not a positive number.
std::chrono::milliseconds targetDuration(QStringView trimmedLine);

// A URI="..." attribute of a line: the position of the whole match and the value.
struct UriAttribute {
    qsizetype start = 0;
    qsizetype length = 0;
    QString value;
};
QList<UriAttribute> uriAttributes(const QString &line);
// The line with that attribute's value replaced.
QString withUriAttribute(const QString &line, const UriAttribute &attribute, const QString &value);

// Tags other than #EXT-X-MEDIA whose URI attribute names something next to the playlist.
enum class UriTag {
    none,
    proxiedResource,   // EXT-X-KEY, EXT-X-SESSION-KEY, EXT-X-MAP: fetched with the stream's headers
    upstreamReference, // EXT-X-I-FRAME-STREAM-INF, EXT-X-PART, EXT-X-PRELOAD-HINT, EXT-X-RENDITION-REPORT
};
UriTag uriTagOf(QStringView trimmedLine);

// Returns the proxy path that serves `url`.
using ProxyFunction = std::function<QString(const QString &url)>;

// Served from the loopback server, a rewritten playlist would make the URI attributes of
// these tags resolve against the loopback path. Each http(s) URI is pointed back at the
// upstream: resources through `proxyResource`, references as their absolute URL. Other
// schemes (skd:, data:) stay as they are. Lines of other tags come back unchanged.
QString rewriteTagUris(const QString &line, const UrlResolver &resolver, const ProxyFunction &proxyResource);

// Every URI line becomes the path `proxyMedia` gives for it; tags as rewriteTagUris; all
// other lines are copied. Joined with LF.
QString rewriteFlat(const QString &text, const QUrl &base, const ProxyFunction &proxyMedia,
                    const ProxyFunction &proxyResource);

// File extensions of proxy paths, for players that insist on them (ffmpeg and its kin).
// A segment keeps a media extension of its upstream path, else (and whenever a fixed
// wrapper is cut off) "ts".
QString segmentExtension(QStringView upstream, qint64 stripPrefixBytes);
// Keys and initialization sections keep their upstream extension, if they have one.
QString resourceExtension(QStringView upstream);
// A picture keeps a picture extension of its upstream path, else "img".
QString imageExtension(QStringView upstream);
// "/<route>/<token>" with ".<extension>" when there is one.
QString proxyPath(QStringView route, const QString &token, const QString &extension);

} // namespace tarvo::hls
