/*
 * Fetches HLS playlists from the upstream, rewrites each one so that every child playlist,
 * segment, key and map points back at this server, and serves the results on the /hls_manifest
 * route. httpGetPlaylist enforces size and entry limits, plus a per-tree TreeBudget of fetches and
 * entries shared by one whole refresh. proxyHlsPlaylistTree and rewriteHlsPlaylistTree walk the
 * tree line by line and recurse into children up to kMaxTreeDepth; below that depth a list is
 * rewritten flat without following its children. Tokens stay stable because m_recordIndex maps
 * context plus address to a token, so m_manifestSources, m_manifestTexts and m_mediaRecords keep
 * the same keys across refreshes. Each rewrite runs beginListingRewrite, then relisted/hold for
 * each entry, then finishListingRewrite on the listing keyed by the manifest token.
 */
#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "shared/util/strict_utf8.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/line_cursor.h"
#include "desktop/features/player/rivex_player/line_writer.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/rivex_player_server_history.h"
#include "desktop/features/player/rivex_player/upstream_client.h"
#include "desktop/features/player/rivex_player/upstream_error.h"

#include <QCoroTimer>
#include <QElapsedTimer>

// Playlists: fetching them with the stream's headers, rewriting every child playlist, segment,
// key and map through this server, and the /hls_manifest route that serves (and refreshes) them.

namespace tarvo {

using http::HttpHeaders;
using http::HttpResponse;
using namespace player_server;

namespace {

// Whether the first bytes of a body can begin a playlist (blanks, then "#EXTM3U").
bool startsLikePlaylist(QByteArrayView bytes) {
    // Leading blanks are skipped first, so a body such as "\r\n#EXTM3U" still counts as a
    // playlist.
    qsizetype at = 0;
    while (at < bytes.size() && QByteArrayView(" \t\r\n\f\v").contains(bytes[at]))
        ++at;
    const QByteArrayView tag("#EXTM3U");
    const QByteArrayView rest = bytes.sliced(at);
    // A body shorter than the tag passes while it is still a prefix of it: "#EX" or an all-blank
    // body gives true, "<html" gives false.
    return rest.size() >= tag.size() ? rest.startsWith(tag) : tag.startsWith(rest);
}

} // namespace

QCoro::Task<QString> RivexPlayerServer::httpGetText(QUrl uri, HeaderMap headers,
                                                    std::shared_ptr<TreeBudget> budget) {
    const FetchedText fetched = co_await httpGetPlaylist(uri, headers, budget, false);
    co_return fetched.text;
}

QCoro::Task<RivexPlayerServer::FetchedText>
RivexPlayerServer::httpGetPlaylist(QUrl uri, HeaderMap headers, std::shared_ptr<TreeBudget> budget,
                                   bool sniff) {
    // This is a post-decrement, so the old value is what gets tested: with fetchesLeft at 3, the
    // fetches that see 3, 2 and 1 pass and the fourth throws. Without a budget there is no limit.
    if (budget && budget->fetchesLeft-- <= 0)
        throw UpstreamError(QStringLiteral("HLS playlist tree names more than %1 playlists")
                                .arg(m_policy.maxPlaylistFetchesPerTree),
                            uri, 0, UpstreamError::Kind::tooLarge);
    const RivexPlayerServerPolicy policy = m_policy;
    UpstreamClient client(policy, {}, m_upstream.get());
    // Without a budget the client is tracked under group 0.
    const TrackedClient tracked(*this, client, budget ? budget->group : 0);
    const QString refusedPrefix = QStringLiteral("HLS manifest returned");
    co_await client.openWithRetry(uri, headers, policy.playlistAttempts, refusedPrefix);
    client.startDeadline(
        policy.playlistBodyTimeout,
        QStringLiteral("HLS manifest body took longer than %1 ms").arg(policy.playlistBodyTimeout.count()));
    FetchedText fetched;
    fetched.contentType = client.contentType();
    QByteArray body;
    // When sniffing is not asked for (httpGetText), the probe is treated as done, so the body is
    // always decoded as a playlist or the call throws.
    bool sniffed = !sniff;
    for (;;) {
        const std::optional<QByteArray> chunk = co_await client.read();
        if (!chunk)
            break;
        // The limit is checked before appending, so a body of exactly maxPlaylistBytes is still
        // accepted.
        if (body.size() + chunk->size() > policy.maxPlaylistBytes)
            throw UpstreamError(
                QStringLiteral("HLS manifest is larger than %1 bytes").arg(policy.maxPlaylistBytes), uri, 0,
                UpstreamError::Kind::tooLarge);
        body.append(*chunk);
        // The probe runs once, as soon as kProbeBytes have arrived; later chunks skip it.
        if (!sniffed && body.size() >= hls::kProbeBytes) {
            sniffed = true;
            if (!startsLikePlaylist(body)) {
                // Not a playlist (a media file, a web page): its first bytes tell which.
                fetched.isPlaylist = false;
                // Only the first kProbeBytes are kept even if more has arrived, and the rest of
                // the body is never read.
                fetched.prefix = body.first(hls::kProbeBytes);
                co_return fetched;
            }
        }
    }
    // A body that ended before reaching kProbeBytes is probed here in full, and the whole of it
    // becomes the prefix.
    if (!sniffed && !startsLikePlaylist(body)) {
        fetched.isPlaylist = false;
        fetched.prefix = body;
        co_return fetched;
    }
    std::optional<QString> playlist = decodeStrictUtf8(body);
    if (!playlist)
        throw UpstreamError(QStringLiteral("HLS manifest is not valid UTF-8"), uri, 0,
                            UpstreamError::Kind::notStream);
    // The per-list entry limit is checked first; after that the same count is taken from the
    // tree's shared allowance, which throws once it goes below zero.
    const qint64 entries = hls::countPlaylistEntries(*playlist);
    if (entries > policy.maxPlaylistEntries)
        throw UpstreamError(
            QStringLiteral("HLS manifest has more than %1 entries").arg(policy.maxPlaylistEntries), uri, 0,
            UpstreamError::Kind::tooLarge);
    if (budget && (budget->entriesLeft -= entries) < 0)
        throw UpstreamError(
            QStringLiteral("HLS playlist tree has more than %1 entries").arg(policy.maxTreeEntries), uri, 0,
            UpstreamError::Kind::tooLarge);
    fetched.text = std::move(*playlist);
    co_return fetched;
}

QCoro::Task<QString> RivexPlayerServer::proxyHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers,
                                                             int depth, qint64 stripPrefixBytes,
                                                             std::shared_ptr<TreeBudget> budget) {
    // Without a budget the playlist's records belong to group 0.
    const quint64 group = budget ? budget->group : 0;
    // Too deep: the list is rewritten flat, so its children are not fetched.
    if (depth > kMaxTreeDepth)
        co_return proxyHlsVideoManifest(text, uri, headers, stripPrefixBytes, group);
    const Lifeline life = lifeline();
    // The same playlist, reached the same way, keeps its token: a player holding its path (or a
    // master refreshed around it) goes on getting the current list.
    const QString context = recordContext(RecordKind::manifest, group, headers, stripPrefixBytes, depth);
    const QString address = uri.toString(QUrl::FullyEncoded);
    const QString token = indexedToken(context, address).value_or(newToken());
    QString rewritten;
    try {
        // The token doubles as the listing id, so the listing and the served text share one key.
        rewritten =
            co_await rewriteHlsPlaylistTree(text, uri, headers, depth, stripPrefixBytes, budget, token);
    } catch (...) {
        // A playlist that never made it into the tables takes what it named along.
        if (life.alive() && !m_manifestSources.contains(token))
            dropListing(token);
        throw;
    }
    // The await may have outlived the server or the session, so both are checked before any table
    // is touched.
    life.check();
    checkGroup(group);
    if (const auto known = m_manifestSources.find(token); known != m_manifestSources.end()) {
        // The fresh rewrite marks the text as not yet served, which lets the next request within
        // freshPlaylistReuse answer from it without fetching again.
        known->unservedSince = std::chrono::steady_clock::now();
    } else {
        m_manifestSources.insert(
            token, {uri, headers, stripPrefixBytes, depth, std::chrono::steady_clock::now(), group, context});
        m_recordIndex.insert(context + address, token);
    }
    // The rewritten text replaces the stored one even when the token was already known.
    m_manifestTexts.insert(token, rewritten);
    co_return hls::proxyPath(u"hls_manifest", token, QStringLiteral("m3u8"));
}

// Several of these initializers read `listing`, so it must be initialized before `rewrite`, `out`,
// `erasures` and `changes`. The output buffer is sized from expectedSize.
RivexPlayerServer::TreeRewrite::TreeRewrite(RivexPlayerServer &server, QUrl uri, HeaderMap headers, int depth,
                                            qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget,
                                            QString listingId, qsizetype expectedSize, bool recording)
    : uri(uri)
    , headers(headers)
    , depth(depth)
    , stripPrefixBytes(stripPrefixBytes)
    , budget(budget)
    , group(budget ? budget->group : 0)
    , listingId(listingId)
    , listing(server.listingFor(listingId, group))
    , recording(recording)
    , rewrite(beginListingRewrite(*listing))
    , mediaContext(recordContext(RecordKind::media, group, headers, stripPrefixBytes))
    , resourceContext(recordContext(RecordKind::resource, group, headers, 0))
    , resolver(uri)
    , out(expectedSize, recording ? std::exchange(listing->spareOutput, {}) : QString())
    , erasures(listing->erasures)
    , changes(listing->changes) {
    // A recording pass borrows the listing's spare buffers and empties them, so their capacity is
    // reused instead of allocated again.
    if (recording) {
        input = std::exchange(listing->spareInput, {});
        input.resize(0);
        marks = std::exchange(listing->spareMarks, {});
        marks.clear();
    }
    // The previous rewrite's order is used only while no erasure has happened since it was
    // recorded; `met` gets one slot per entry of that order.
    if (listing->order && listing->erasures == listing->orderErasures) {
        expected = listing->order;
        expectedOf = listing->orderOf;
        met.assign(expected->size(), 0);
        // The replay is reused only if it was built against the same order and has one mark per
        // entry.
        if (listing->replay && listing->replay->orderOf == expectedOf &&
            listing->replay->marks.size() == expected->size())
            replay = listing->replay;
    }
}

// Returns false for lines that need a fetch (#EXT-X-MEDIA and child playlists), which the caller
// passes to rewriteLineFetching; every other line is written here synchronously. afterVariant only
// survives into the next line on those false returns.
bool RivexPlayerServer::rewriteLineNow(TreeRewrite &pass, QStringView line, QStringView trimmed) {
    const bool afterVariant = std::exchange(pass.afterVariant, false);
    pass.metAt.reset();
    // Most lines of a live list were in its previous answer too, as segments: their paths
    // are reused as they are, without resolving or registering anything. The durations
    // between them pass unchanged.
    if (!afterVariant && !trimmed.isEmpty() && trimmed.front() != u'#') {
        if (const Listing::Node *known = relistedSegment(pass, trimmed)) {
            pass.out.append(known->second.path);
            return true;
        }
    }
    // Blank lines and #EXTINF pass through unchanged, and unlike other tags they leave
    // stretchPlain as it is.
    if (trimmed.isEmpty() || hls::startsWithTag(trimmed, hls::kExtInf)) {
        pass.out.append(line);
    } else if (trimmed.startsWith(u"#EXT-X-STREAM-INF")) {
        pass.out.append(line);
        // The next line names this variant's playlist.
        pass.afterVariant = true;
        pass.stretchPlain = false;
    } else if (trimmed.startsWith(u"#EXT-X-MEDIA")) {
        pass.afterVariant = afterVariant;
        pass.stretchPlain = false;
        return false;
    } else if (trimmed.startsWith(u'#')) {
        // The target duration is stored on the listing, and the line still goes through the URI
        // check below, which passes it through unchanged.
        if (trimmed.startsWith(u"#EXT-X-TARGETDURATION:")) {
            pass.listing->targetDuration = hls::targetDuration(trimmed);
            pass.stretchPlain = false;
        }
        if (hls::uriTagOf(trimmed) == hls::UriTag::none) {
            pass.out.append(line);
        } else {
            pass.stretchPlain = false;
            const auto proxyResource = [&](const QString &resource) {
                // The "\1r" prefix keeps resource keys apart from segment lines, which are held
                // under their own text.
                const QString key = QStringLiteral("\1r") + resource;
                if (std::optional<QString> path =
                        relisted(*pass.listing, pass.rewrite, key, RecordKind::resource))
                    return *path;
                const QString path =
                    proxyHlsResourceUrl(resource, pass.headers, pass.group, pass.resourceContext);
                hold(*pass.listing, pass.rewrite, key, RecordKind::resource, path);
                return path;
            };
            pass.out.append(hls::rewriteTagUris(line.toString(), pass.resolver, proxyResource));
        }
    } else if (afterVariant || trimmed.contains(u".m3u8", Qt::CaseInsensitive)) {
        pass.afterVariant = afterVariant;
        pass.stretchPlain = false;
        return false;
    } else {
        // A segment: it is resolved against the playlist's address, registered (or reused from the
        // index), and its place in the order is noted.
        const QString made = proxyHlsMediaUrl(pass.resolver.resolve(trimmed), pass.headers,
                                              pass.stripPrefixBytes, pass.group, pass.mediaContext);
        placeInOrder(pass, hold(*pass.listing, pass.rewrite, trimmed.toString(), RecordKind::media, made));
        pass.out.append(made);
    }
    return true;
}

QCoro::Task<> RivexPlayerServer::rewriteLineFetching(TreeRewrite &pass, QString line) {
    const Lifeline life = lifeline();
    // `trimmed` views this coroutine's own copy of the line, so it stays valid across the awaits
    // below.
    const QStringView trimmed = QStringView(line).trimmed();
    pass.afterVariant = false;
    if (trimmed.startsWith(u"#EXT-X-MEDIA")) {
        const QString rewritten =
            co_await rewriteHlsUriAttributes(line, pass.uri, pass.headers, pass.stripPrefixBytes, pass.depth,
                                             pass.budget, pass.listing, pass.rewrite);
        life.check();
        // An empty result means an optional rendition was dropped, and the line is left out.
        if (!rewritten.isEmpty())
            pass.out.append(rewritten);
        co_return;
    }
    // A variant or another child playlist.
    const QUrl childUrl(pass.resolver.resolve(trimmed));
    // The child fetch counts against the same tree budget, and the rewrite recurses one level
    // deeper.
    const QString child = co_await httpGetText(childUrl, pass.headers, pass.budget);
    life.check();
    const QString path = co_await proxyHlsPlaylistTree(child, childUrl, pass.headers, pass.depth + 1,
                                                       pass.stripPrefixBytes, pass.budget);
    life.check();
    // The child's path is held under the line's trimmed text, so the next refresh can relist it.
    hold(*pass.listing, pass.rewrite, trimmed.toString(), RecordKind::manifest, path);
    pass.out.append(path);
}

QCoro::Task<QString> RivexPlayerServer::rewriteHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers,
                                                               int depth, qint64 stripPrefixBytes,
                                                               std::shared_ptr<TreeBudget> budget,
                                                               QString listingId) {
    const quint64 group = budget ? budget->group : 0;
    if (depth > kMaxTreeDepth)
        co_return rewriteHlsVideoManifest(text, uri, headers, stripPrefixBytes, group, listingId);
    const Lifeline life = lifeline();
    checkGroup(group);
    // Each line is assumed to grow by about 24 characters once rewritten, which sizes the output
    // buffer up front.
    TreeRewrite pass(*this, uri, headers, depth, stripPrefixBytes, budget, listingId,
                     text.size() + text.count(u'\n') * 24);
    // A long list is rewritten in slices, with the event loop running in between: the server
    // shares its thread with the app's window.
    QElapsedTimer slice;
    slice.start();
    qsizetype lineNumber = 0;
    hls::LineCursor lines(text); // views into `text`, which this frame owns
    while (const std::optional<QStringView> line = lines.next()) {
        // The clock is read only every 256th line: a 10,000-line list checks it 39 times and
        // yields only when a slice has gone past kRewriteSliceMs. After the yield the server and
        // session may have ended.
        if (++lineNumber % 256 == 0 && slice.elapsed() >= kRewriteSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            life.check();
            checkGroup(group);
            slice.restart();
        }
        if (!rewriteLineNow(pass, *line, hls::trimmedLine(*line))) {
            // The line is copied because the view points into `text`, and the coroutine takes its
            // argument by value.
            co_await rewriteLineFetching(pass, line->toString());
            life.check();
        }
    }
    // Passing `pass` hands over what the tree pass collected; the flat rewrite passes none.
    finishListingRewrite(listingId, pass.listing, pass.rewrite, &pass);
    co_return pass.out.take();
}

QCoro::Task<QString> RivexPlayerServer::rewriteHlsUriAttributes(QString line, QUrl uri, HeaderMap headers,
                                                                qint64 stripPrefixBytes, int depth,
                                                                std::shared_ptr<TreeBudget> budget,
                                                                std::shared_ptr<Listing> listing,
                                                                quint64 rewrite) {
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    QString out = line;
    const QList<hls::UriAttribute> attributes = hls::uriAttributes(line);
    // Last to first, so earlier match positions stay valid while the line changes.
    for (auto it = attributes.crbegin(); it != attributes.crend(); ++it) {
        // Attributes are handled from the end of the line backwards, so the positions of the
        // earlier ones stay valid while later ones change length.
        const QUrl resolved = hls::resolveReference(uri, it->value);
        if (!it->value.toLower().contains(u".m3u8")) {
            // Not a playlist we follow (subtitles, ".m3u", a query form): an absolute upstream
            // address, as for the other tags, since a relative one would resolve against this
            // server's own manifest path.
            if (hls::isAbsoluteHttpUrl(resolved))
                out = hls::withUriAttribute(out, *it, resolved.toString(QUrl::FullyEncoded));
            continue;
        }
        QString path;
        std::optional<QString> skipped;
        try {
            const QString child = co_await httpGetText(resolved, headers, budget);
            life.check();
            path =
                co_await proxyHlsPlaylistTree(child, resolved, headers, depth + 1, stripPrefixBytes, budget);
            life.check();
        } catch (const ServerClosedError &) {
            // The server closing always propagates. Any other error propagates unless the line is
            // an optional rendition.
            throw;
        } catch (const std::exception &error) {
            if (!hls::isOptionalMediaLine(line))
                throw;
            skipped = errorText(error);
        }
        if (skipped) {
            // A rendition the player may do without: leave it out rather than fail the stream.
            log.write(QStringLiteral("hls-optional-media-skip"), {{QStringLiteral("uri"), urlText(resolved)},
                                                                  {QStringLiteral("error"), text(*skipped)}});
            // The whole line is dropped, including attributes already rewritten in it.
            co_return QString();
        }
        // Held under "\1p" and the resolved address, apart from the raw-line keys used by
        // rewriteLineFetching.
        hold(*listing, rewrite, QStringLiteral("\1p") + resolved.toString(QUrl::FullyEncoded),
             RecordKind::manifest, path);
        out = hls::withUriAttribute(out, *it, path);
    }
    co_return out;
}

QString RivexPlayerServer::proxyHlsVideoManifest(const QString &text, const QUrl &uri,
                                                 const HeaderMap &headers, qint64 stripPrefixBytes,
                                                 quint64 group) {
    // kFlatDepth in the context keeps flat tokens apart from tree tokens for the same address.
    // There is no await here, so no server or session check is needed.
    const QString context = recordContext(RecordKind::manifest, group, headers, stripPrefixBytes, kFlatDepth);
    const QString address = uri.toString(QUrl::FullyEncoded);
    const QString token = indexedToken(context, address).value_or(newToken());
    const QString rewritten = rewriteHlsVideoManifest(text, uri, headers, stripPrefixBytes, group, token);
    if (const auto known = m_manifestSources.find(token); known != m_manifestSources.end()) {
        known->unservedSince = std::chrono::steady_clock::now();
    } else {
        m_manifestSources.insert(token, {uri, headers, stripPrefixBytes, kFlatDepth,
                                         std::chrono::steady_clock::now(), group, context});
        m_recordIndex.insert(context + address, token);
    }
    m_manifestTexts.insert(token, rewritten);
    return hls::proxyPath(u"hls_manifest", token, QStringLiteral("m3u8"));
}

QString RivexPlayerServer::rewriteHlsVideoManifest(const QString &text, const QUrl &uri,
                                                   const HeaderMap &headers, qint64 stripPrefixBytes,
                                                   quint64 group, const QString &listingId) {
    const std::shared_ptr<Listing> listing = listingFor(listingId, group);
    const quint64 rewrite = beginListingRewrite(*listing);
    const QString mediaContext = recordContext(RecordKind::media, group, headers, stripPrefixBytes);
    const QString resourceContext = recordContext(RecordKind::resource, group, headers, 0);
    // Each URL is first looked up among the listing's previous entries; only new ones are
    // registered. The "\1m"/"\1r" prefix separates media keys from resource keys.
    const auto proxy = [&](RecordKind kind, const QString &url) {
        const QString key = (kind == RecordKind::media ? QStringLiteral("\1m") : QStringLiteral("\1r")) + url;
        if (std::optional<QString> path = relisted(*listing, rewrite, key, kind))
            return *path;
        const QString path = kind == RecordKind::media
                                 ? proxyHlsMediaUrl(url, headers, stripPrefixBytes, group, mediaContext)
                                 : proxyHlsResourceUrl(url, headers, group, resourceContext);
        hold(*listing, rewrite, key, kind, path);
        return path;
    };
    const QString rewritten = hls::rewriteFlat(
        text, uri, [&](const QString &media) { return proxy(RecordKind::media, media); },
        [&](const QString &resource) { return proxy(RecordKind::resource, resource); });
    finishListingRewrite(listingId, listing, rewrite);
    return rewritten;
}

QString RivexPlayerServer::proxyHlsMediaUrl(const QString &uri, const HeaderMap &headers,
                                            qint64 stripPrefixBytes, quint64 group, const QString &context) {
    const QString extension = hls::segmentExtension(uri, stripPrefixBytes);
    // The same URL in the same context always yields the same token; only the extension is
    // recomputed each time.
    if (const std::optional<QString> known = indexedToken(context, uri))
        return hls::proxyPath(u"hls_media", *known, extension);
    const QString token = newToken();
    m_mediaRecords.insert(token, {uri, headers, stripPrefixBytes, group, context});
    m_recordIndex.insert(context + uri, token);
    return hls::proxyPath(u"hls_media", token, extension);
}

QString RivexPlayerServer::proxyHlsResourceUrl(const QString &uri, const HeaderMap &headers, quint64 group,
                                               const QString &context) {
    const QString extension = hls::resourceExtension(uri);
    if (const std::optional<QString> known = indexedToken(context, uri))
        return hls::proxyPath(u"hls_media", *known, extension);
    const QString token = newToken();
    // Resources share the hls_media route and table, but with a prefix of 0, so nothing is
    // stripped from them.
    m_mediaRecords.insert(token, {uri, headers, 0, group, context});
    m_recordIndex.insert(context + uri, token);
    return hls::proxyPath(u"hls_media", token, extension);
}

QCoro::Task<> RivexPlayerServer::writeHlsManifestResponse(QString token,
                                                          std::shared_ptr<HttpResponse> response) {
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    std::optional<QString> cached;
    if (const auto it = m_manifestTexts.constFind(token); it != m_manifestTexts.constEnd())
        cached = *it;
    const auto source = m_manifestSources.find(token);
    if (source != m_manifestSources.end())
        touchGroup(source->group);
    bool reuse = false;
    // Only the first request after a rewrite may reuse it. For example, with a reuse window of
    // 2000 ms, a request 500 ms after the rewrite is answered from the stored text, and the next
    // request fetches again.
    if (source != m_manifestSources.end() && source->unservedSince) {
        reuse = cached &&
                std::chrono::steady_clock::now() - *source->unservedSince <= m_policy.freshPlaylistReuse;
        source->unservedSince.reset();
    }
    // A source without an absolute address is never refetched; its stored text is served as it is.
    if (!reuse && source != m_manifestSources.end() && hls::isAbsoluteUrl(source->url)) {
        const ManifestSource record = *source;
        const HeaderMap headers = withHlsProxyFallbacks(record.headers);
        std::optional<QString> failure;
        try {
            // Each refresh gets a fresh budget, so limits apply per refresh and not across
            // refreshes.
            auto budget = std::make_shared<TreeBudget>(
                TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries, record.group});
            // A list with a history is answered from it, so it comes in whole first.
            const bool mayStream = !m_rewind.enabled() || !m_groupActivity.contains(record.group);
            const RefreshedText refreshed =
                co_await refreshHlsPlaylist(token, record, headers, budget, response, mayStream);
            life.check();
            // Records registered by a refresh that outlived its session would otherwise stay in
            // the tables.
            if (!isGroupLive(record.group)) {
                // The session ended while the refresh ran: what it registered goes too.
                dropGroupRecords(record.group);
                if (response->isStarted())
                    response->abort();
                else
                    sendText(*response, 404, QStringLiteral("HLS manifest not found"));
                co_return;
            }
            // A playlist freed meanwhile (its master dropped it) stays gone.
            if (m_manifestSources.contains(token)) {
                // The optional holds a shared copy of the old text; dropping it first is what lets
                // `previous` become detached.
                cached.reset(); // the previous text, no longer needed
                QString previous = std::exchange(m_manifestTexts[token], refreshed.text);
                // Held by no one else, the answer before this one lends its memory to the next.
                if (previous.isDetached()) {
                    if (const std::shared_ptr<Listing> listing = m_listings.value(token))
                        listing->spareOutput = std::move(previous);
                }
            }
            if (response->isStarted()) {
                // The first part went out while the rest came in.
                response->write(QStringView(refreshed.text).sliced(refreshed.sent).toUtf8());
                response->end();
                co_return;
            }
            // From here the new text is served through the same path as a cached one, including
            // the history step.
            cached = refreshed.text;
        } catch (const std::exception &error) {
            failure = errorText(error);
        } catch (...) {
            failure = QStringLiteral("Unknown error");
        }
        if (failure) {
            log.write(QStringLiteral("hls-manifest-refresh-error"),
                      {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                       {QStringLiteral("uri"), urlText(record.url)},
                       {QStringLiteral("error"), text(*failure)}});
        }
        // Part of the new list went out already: the player sees a broken answer and asks
        // again, as after a network error.
        if (response->isStarted()) {
            if (!response->isFinished())
                response->abort();
            co_return;
        }
        // A refresh cut short by the end of the session or the server: the playlist it
        // would have replaced is gone with them.
        if (!life.alive() || !isGroupLive(record.group)) {
            sendText(*response, 404, QStringLiteral("HLS manifest not found"));
            co_return;
        }
    }
    if (!cached) {
        sendText(*response, 404, QStringLiteral("HLS manifest not found"));
        co_return;
    }
    // A live list of a session's page is answered from its history.
    if (const auto current = m_manifestSources.constFind(token); current != m_manifestSources.constEnd()) {
        // When the group has a history, its text replaces the upstream's list, on the reused path
        // as well as the refreshed one.
        if (const std::shared_ptr<History> history = historyFor(token, current->group, *cached))
            cached = servedHistoryPlaylist(*history, *cached);
    }
    response->send(200, {{"Content-Type", "application/vnd.apple.mpegurl; charset=utf-8"}}, cached->toUtf8());
}

} // namespace tarvo
