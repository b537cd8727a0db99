#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/upstream_error.h"

// Checking a stream without a player page (is it a stream, does its first segment arrive,
// is it disguised), and serving a checked stream to a program on this machine.

namespace tarvo {

using namespace player_server;

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool isMasterPlaylist(const QString &text) {
    for (const QStringView line : hls::lineViews(text)) {
        if (line.trimmed().startsWith(u"#EXT-X-STREAM-INF"))
            return true;
    }
    return false;
}

// Whether the first segment of a media playlist is encrypted whole (AES-128): its bytes
// then say nothing about what it is, only that it answered.
bool firstSegmentEncryptedWhole(const QString &media) {
    QStringView method;
    for (const QStringView line : hls::lineViews(media)) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!trimmed.startsWith(u'#'))
            break; // the first segment
        if (!trimmed.startsWith(u"#EXT-X-KEY:"))
            continue;
        const qsizetype at = trimmed.indexOf(u"METHOD=");
        method = at < 0 ? QStringView() : trimmed.mid(at + 7);
        if (const qsizetype comma = method.indexOf(u','); comma >= 0)
            method = method.left(comma);
        method = method.trimmed();
    }
    return method.compare(u"AES-128", Qt::CaseInsensitive) == 0;
}

// A DASH manifest: its content type, or an MPD element among its first bytes.
bool looksLikeDashManifest(QByteArrayView prefix, const QString &contentType) {
    if (contentType.contains(u"dash+xml"))
        return true;
    return hls::looksLikeText(prefix) && prefix.indexOf(QByteArrayView("<MPD")) >= 0;
}

// What a media file's first bytes make of a link that is not a playlist.
StreamCheckKind directKind(QByteArrayView prefix, const QString &contentType) {
    if (looksLikeDashManifest(prefix, contentType))
        return StreamCheckKind::dash;
    switch (hls::classifySegmentBytes(prefix, contentType)) {
    case SegmentKind::videoHls:
        return StreamCheckKind::direct;
    case SegmentKind::unknown:
        return StreamCheckKind::unknown; // bytes of no kind the check knows: not judged
    default:
        return StreamCheckKind::notAStream;
    }
}

} // namespace

QCoro::Task<RivexPlayerServer::StreamCheck> RivexPlayerServer::checkStream(QUrl url, HeaderMap headers,
                                                                           quint64 group) {
    const Lifeline life = lifeline();
    const auto started = std::chrono::steady_clock::now();
    if (!hls::isAbsoluteHttpUrl(url))
        throw UpstreamError(QStringLiteral("Only http and https addresses are checked"), url, 0, UpstreamError::Kind::badAddress);
    if (!url.isValid() || url.host().isEmpty())
        throw UpstreamError(QStringLiteral("Bad address"), url, 0, UpstreamError::Kind::badAddress);
    headers = withHlsProxyFallbacks(headers);
    auto budget = std::make_shared<TreeBudget>(
        TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries, group});

    StreamCheck check;
    const FetchedText top = co_await httpGetPlaylist(url, headers, budget, true);
    life.check();
    if (!top.isPlaylist) {
        // A media file, a stream that is no playlist or a DASH manifest plays as it is; a page
        // does not.
        check.kind = directKind(top.prefix, top.contentType);
        check.firstMedia = since(started);
        co_return check;
    }
    check.playlistText = top.text;

    // The media playlist: this one, or the first variant of a master playlist.
    QString media = top.text;
    QUrl mediaUrl = url;
    if (isMasterPlaylist(top.text)) {
        const QList<hls::MediaSegment> variants = hls::parseMediaSegments(top.text, url);
        if (variants.isEmpty()) {
            check.kind = StreamCheckKind::notAStream;
            co_return check;
        }
        mediaUrl = QUrl(variants.first().url);
        media = co_await httpGetText(mediaUrl, headers, budget);
        life.check();
    }
    const QList<hls::MediaSegment> segments = hls::parseMediaSegments(media, mediaUrl);
    if (segments.isEmpty()) {
        check.kind = StreamCheckKind::notAStream;
        co_return check;
    }
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await's call twice.
    const QUrl firstSegment(segments.first().url);
    const SegmentProbe probe = co_await probeHlsSegment(firstSegment, headers, group);
    life.check();
    if (probe.kind == SegmentKind::blocked)
        throw UpstreamError(QStringLiteral("HLS segment returned %1").arg(probe.status),
                            QUrl(segments.first().url), probe.status);
    SegmentKind segmentKind = probe.kind;
    if (firstSegmentEncryptedWhole(media) && segmentKind != SegmentKind::dynamicText) {
        // Encrypted bytes answered: as much as can be known without the key. A page in its
        // place still tells.
        segmentKind = SegmentKind::videoHls;
    }
    if (segmentKind == SegmentKind::dynamicText) {
        check.kind = StreamCheckKind::notAStream;
        co_return check;
    }
    if (segmentKind == SegmentKind::unknown) {
        check.kind = StreamCheckKind::unknown; // bytes of no kind the check knows: not judged
        co_return check;
    }
    check.kind = StreamCheckKind::hls;
    check.segmentKind = segmentKind;
    check.wrappedVideoOffset = segmentKind == SegmentKind::wrappedVideoHls ? probe.wrappedVideoOffset : 0;
    check.firstMedia = since(started);
    co_return check;
}

QCoro::Task<QUrl> RivexPlayerServer::proxiedPlaylistFor(QString token, QUrl url, HeaderMap headers,
                                                        StreamCheck check) {
    const Lifeline life = lifeline();
    if (!m_pageUri || !m_sessionGroups.contains(token))
        throw StateError(QStringLiteral("Rivex Player server is not ready"));
    if (check.kind != StreamCheckKind::hls)
        throw StateError(QStringLiteral("Only HLS streams are served"));
    const quint64 group = m_sessionGroups.value(token);
    auto budget = std::make_shared<TreeBudget>(
        TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries, group});
    const qint64 strip =
        check.segmentKind == SegmentKind::wrappedVideoHls ? check.wrappedVideoOffset : qint64(-1);
    const HeaderMap sent = withHlsProxyFallbacks(headers);
    const QString path = co_await proxyHlsPlaylistTree(check.playlistText, url, sent, 0, strip, budget);
    life.check();
    if (!m_sessionGroups.contains(token)) {
        // Dropped while its playlists were fetched: what they registered goes too.
        dropGroupRecords(group);
        throw StateError(QStringLiteral("Session closed"));
    }
    const QUrl playlist = m_pageUri->resolved(QUrl(path));
    co_return playlist;
}

} // namespace tarvo
