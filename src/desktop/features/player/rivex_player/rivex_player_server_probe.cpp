/*
 * Answers the stream-analysis request of a session's page and returns a JSON answer that describes
 * the stream. The route checks the session token, then reads the playlist URL and the JSON header
 * text from the raw query. The analysis fetches the playlist and probes the first segment's
 * leading bytes, unless the header fast path applies. It then either lists picture frames behind
 * proxy tokens or rewrites the playlist tree into proxied paths. An early probe, started when a
 * session is made, runs the same analysis ahead of time, and the route waits on it and takes its
 * answer when URL, headers and age match. Failures come back as an answer with an "error" member
 * plus a log event.
 */
#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/upstream_client.h"

// The stream analysis route (/hls_probe): what kind of stream a playlist names, and the
// proxied playlist tree the page plays from.

namespace tarvo {

using http::HttpHeaders;
using http::HttpResponse;
using namespace player_server;

namespace {

// A query parameter of the raw query text, decoded as a form value ("+" is a blank).
QString queryParameter(const QByteArray &rawQuery, QByteArrayView name) {
    // Pairs are matched by their decoded key and the first match wins, so "a=1&a=2" gives "1". A
    // key with no '=' gives an empty value, and a missing key gives a null QString.
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        QByteArray key = equals < 0 ? pair : pair.left(equals);
        // '+' becomes a blank before percent-decoding, so a bare '+' reads as a space while "%2B"
        // survives as a literal plus.
        key.replace('+', ' ');
        if (QByteArray::fromPercentEncoding(key) != name)
            continue;
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return QString();
}

// The text form of a JSON value, as headers given as JSON are read.
QString jsonValueText(const json::OrderedJson &value) {
    // Strings come out bare, and arrays and objects become bracketed lists of their elements'
    // text. For example {"a":["x",1]} gives "{a: [x, 1]}", with no quotes around strings.
    switch (value.type()) {
    case json::OrderedJson::value_t::string:
        return json::toQString(value);
    case json::OrderedJson::value_t::array: {
        QStringList parts;
        for (const auto &element : value)
            parts.append(jsonValueText(element));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case json::OrderedJson::value_t::object: {
        QStringList parts;
        for (const auto &[key, element] : value.items())
            parts.append(QString::fromStdString(key) + QStringLiteral(": ") + jsonValueText(element));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    default:
        // Numbers, booleans and null use the compact JSON dump, which replaces invalid UTF-8
        // instead of throwing.
        return QString::fromStdString(
            value.dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace));
    }
}

// Request headers given to the probe as JSON text: an object gives its members as text,
// anything else nothing.
HeaderMap headersFromQuery(const QString &text) {
    HeaderMap headers;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return headers;
    const QByteArray utf8 = trimmed.toUtf8();
    // Nesting is measured on the raw text before parsing, so over-deep input is refused without
    // recursing into the parser.
    if (json::nestingDepth(utf8) > json::kMaxDepth)
        return headers;
    // With exceptions off, bad JSON parses to a discarded value, which is not an object, so
    // malformed text yields no headers.
    const auto parsed = json::OrderedJson::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return headers;
    for (const auto &[key, value] : parsed.items())
        headers.set(QString::fromStdString(key), jsonValueText(value));
    return headers;
}

} // namespace

QCoro::Task<> RivexPlayerServer::writeHlsProbeResponse(http::HttpRequest request,
                                                       std::shared_ptr<HttpResponse> response) {
    // The probe makes the server fetch for its caller: only the page of a live session may.
    const QString token = queryParameter(request.rawQuery, "token");
    // The token is the only admission check: an unknown or absent token gets 403 before any
    // upstream fetch is made.
    if (!m_sessions.contains(token)) {
        sendText(*response, 403, QStringLiteral("Forbidden"));
        co_return;
    }
    // The session's group is passed to every fetch and record this analysis makes.
    const quint64 group = m_sessionGroups.value(token);
    const QUrl url = hls::parseUrl(queryParameter(request.rawQuery, "url"));
    // A bad URL is reported in the JSON body, the same way analysis failures are, so the page
    // reads it like any other probe result.
    if (!hls::isAbsoluteHttpUrl(url)) {
        json::OrderedJson answer = json::OrderedJson::object();
        answer["imagePlaylist"] = false;
        answer["error"] = "Invalid HLS probe URL";
        writeJson(*response, answer);
        co_return;
    }
    // Built exactly as startEarlyProbe builds its headers, so earlyProbeFor can compare the two
    // maps for equality.
    const HeaderMap headers =
        withHlsProxyFallbacks(headersFromQuery(queryParameter(request.rawQuery, "headers")));

    // Taken before any suspension: after waiting, life.alive() guards the later access to
    // m_earlyProbes.
    const Lifeline life = lifeline();
    const RivexPlayerLog log = m_log;
    StreamAnalysis analysis;
    if (const std::shared_ptr<EarlyProbe> early = earlyProbeFor(token, url, headers)) {
        // A wakeup only signals, so the analysis is checked again after each resume. Several
        // requests may wait on one early probe, and runEarlyProbe wakes them all.
        while (!early->analysis) {
            const Wakeup wakeup;
            early->waiters.push_back(wakeup);
            co_await wakeup.wait();
        }
        analysis = *early->analysis;
        // std::exchange hands back the previous flag, so only the first request to take this
        // answer logs its event.
        if (std::exchange(early->logged, true))
            analysis.event.clear(); // told once, when first handed out
        // An error, or a live picture list (its frames move on), is not handed out twice.
        const json::OrderedJson &answer = analysis.answer;
        const bool once = answer.contains("error") ||
                          (answer.value("imagePlaylist", false) && answer.value("isLive", false));
        // The entry is removed only if the server still lives and the map still holds this same
        // probe, so a newer probe registered for the token meanwhile stays in place.
        if (once && life.alive() && m_earlyProbes.value(token) == early)
            m_earlyProbes.remove(token);
    } else {
        analysis = co_await analyseStream(url, headers, group);
    }
    if (!analysis.event.isEmpty())
        log.write(analysis.event, analysis.fields);
    writeJson(*response, analysis.answer);
}

// Called when a session is made. The probe is inserted under the token before it starts, so a
// probe request arriving mid-analysis finds it and waits.
void RivexPlayerServer::startEarlyProbe(const QString &token, quint64 group,
                                        const json::OrderedJson &session) {
    // Only a page of this server probes, and only the streams it reads as HLS.
    if (!m_policy.earlyProbe || m_policy.handoffRoutesOnly || !session.is_object())
        return;
    const auto member = [&](const char *key) {
        const auto found = session.find(key);
        return found != session.end() && found->is_string() ? json::toQString(*found).trimmed() : QString();
    };
    // Compared after trimming and lowercasing, so " Stream " qualifies.
    if (member("playerType").toLower() != u"stream")
        return;
    const QUrl url = hls::parseUrl(member("manifestUrl"));
    // Manifests whose path ends in .mpd are not analysed early.
    if (!hls::isAbsoluteHttpUrl(url) || url.path().endsWith(u".mpd", Qt::CaseInsensitive))
        return;
    // The headers as the page sends them back: its session's header object as JSON text.
    const auto given = session.find("headers");
    // Dumping the header object and parsing it back in headersFromQuery gives the same HeaderMap
    // the probe route builds from the page's query text.
    const QString headerText =
        given != session.end() && given->is_object()
            ? QString::fromStdString(given->dump(-1, ' ', false, json::OrderedJson::error_handler_t::replace))
            : QString();
    auto probe = std::make_shared<EarlyProbe>();
    probe->url = url;
    probe->headers = withHlsProxyFallbacks(headersFromQuery(headerText));
    m_earlyProbes.insert(token, probe);
    // The returned task is not awaited: the analysis goes on by itself and completes the shared
    // probe.
    runEarlyProbe(this, probe, group);
}

QCoro::Task<> RivexPlayerServer::runEarlyProbe(QPointer<RivexPlayerServer> server,
                                               std::shared_ptr<EarlyProbe> probe, quint64 group) {
    const QUrl url = probe->url; // named: g++ 12 may destroy a co_await call's temporaries twice
    const HeaderMap headers = probe->headers;
    StreamAnalysis analysis = co_await server->analyseStream(url, headers, group);
    // answeredAt starts the earlyProbeReuse window checked by earlyProbeFor.
    probe->analysis = std::move(analysis);
    probe->answeredAt = std::chrono::steady_clock::now();
    // The waiter list is swapped out before notifying, so each waiter is woken once and the list
    // is left empty.
    for (const Wakeup &waiter : std::exchange(probe->waiters, {}))
        waiter.notify();
}

std::shared_ptr<RivexPlayerServer::EarlyProbe>
RivexPlayerServer::earlyProbeFor(const QString &token, const QUrl &url, const HeaderMap &headers) {
    const auto found = m_earlyProbes.find(token);
    if (found == m_earlyProbes.end())
        return {};
    const std::shared_ptr<EarlyProbe> early = *found;
    // A probe still running is never stale. One answered 9000 ms ago is stale under the default
    // 8000 ms reuse, while one answered 5000 ms ago is reused.
    const bool stale =
        early->analysis && std::chrono::steady_clock::now() - early->answeredAt > m_policy.earlyProbeReuse;
    // A mismatch drops the map entry so the caller runs its own analysis. Holders of the shared
    // pointer, such as runEarlyProbe, keep the probe alive.
    if (early->url != url || early->headers != headers || stale) {
        m_earlyProbes.erase(found);
        return {};
    }
    return early;
}

QCoro::Task<RivexPlayerServer::StreamAnalysis> RivexPlayerServer::analyseStream(QUrl url, HeaderMap headers,
                                                                                quint64 group) {
    const Lifeline life = lifeline();
    const bool headerProxy = !headers.isEmpty();
    std::optional<QString> failureText;
    std::optional<QString> failureMessage;
    try {
        // One budget covers the top fetch and the whole tree rewrite below, 256 fetches and 100000
        // entries with the default policy.
        auto budget = std::make_shared<TreeBudget>(
            TreeBudget{m_policy.maxPlaylistFetchesPerTree, m_policy.maxTreeEntries, group});
        const QString playlist = co_await httpGetText(url, headers, budget);
        // Checked after each suspension before the server's members are touched again.
        life.check();
        json::OrderedJson notPlaylist = json::OrderedJson::object();
        notPlaylist["imagePlaylist"] = false;
        // A body that does not start with #EXTM3U, after trimming, is answered as a non-playlist
        // with no log event.
        if (!QStringView(playlist).trimmed().startsWith(u"#EXTM3U")) {
            co_return StreamAnalysis{notPlaylist, {}, {}};
        }
        const QList<hls::MediaSegment> segments = hls::parseMediaSegments(playlist, url);
        if (segments.isEmpty()) {
            co_return StreamAnalysis{notPlaylist, {}, {}};
        }
        const bool isLive = !hls::playlistHasEndList(playlist);
        // A live list's window slides: its times restart at 0 with every answer, so pictures are
        // told apart by their sequence numbers.
        const qint64 mediaSequence = hls::playlistMediaSequence(playlist);

        SegmentProbe probe;
        const QUrl first(segments.first().url);
        // The fast path applies only when the caller sent headers and the first segment looks
        // standard; no segment bytes are fetched then.
        bool fastPath = headerProxy && hls::isLikelyStandardHlsMedia(first);
        if (fastPath) {
            // Headers are all this stream needs from us; its segments look standard.
            probe = {SegmentKind::videoHls, QStringLiteral("not-probed"), QStringLiteral("fast-header-proxy"),
                     0};
        } else {
            probe = co_await probeHlsSegment(first, headers, group);
            life.check();
        }
        const bool image = !fastPath && probe.kind == SegmentKind::imageSequence;
        const bool wrapped = !fastPath && probe.kind == SegmentKind::wrappedVideoHls;
        // A live stream goes through this server where it keeps live streams for going back.
        const bool rewind = isLive && !image && m_rewind.enabled() && group != 0;
        const bool proxy =
            fastPath || wrapped || headerProxy || rewind || hls::playlistReferencesNestedHls(playlist);

        json::OrderedJson frames =
            image ? proxyHlsImageFrames(segments, url, headers, mediaSequence, group) : json::OrderedJson::array();
        json::OrderedJson manifestUrl = nullptr;
        if (proxy) {
            // -1 means no bytes to strip. A wrapped stream passes the offset its probe found.
            const qint64 setting = wrapped ? probe.wrappedVideoOffset : -1;
            const QString path = co_await proxyHlsPlaylistTree(playlist, url, headers, 0, setting, budget);
            life.check();
            manifestUrl = text(path);
        }
        StreamAnalysis analysis;
        analysis.event = QStringLiteral("hls-probe");
        analysis.fields = {
            {QStringLiteral("manifestUrl"), urlText(url)},
            {QStringLiteral("frames"), segments.size()},
            {QStringLiteral("firstContentType"), text(probe.firstContentType)},
            {QStringLiteral("kind"), text(segmentKindText(probe.kind))},
            {QStringLiteral("signature"), text(probe.signature)},
            {QStringLiteral("wrappedVideoOffset"), probe.wrappedVideoOffset},
            {QStringLiteral("headerProxy"), fastPath || headerProxy},
            {QStringLiteral("imagePlaylist"), image},
        };
        json::OrderedJson answer = json::OrderedJson::object();
        answer["imagePlaylist"] = image;
        // Every proxied stream is reported as wrappedVideoHls, whatever the probe found.
        answer["kind"] = text(segmentKindText(proxy ? SegmentKind::wrappedVideoHls : probe.kind));
        answer["firstContentType"] = text(probe.firstContentType);
        answer["signature"] = text(probe.signature);
        answer["wrappedVideoOffset"] = probe.wrappedVideoOffset;
        answer["stripPrefixBytes"] = wrapped ? probe.wrappedVideoOffset : qint64(-1);
        answer["manifestUrl"] = manifestUrl;
        // A picture list lasts until its last frame's end, so frames ending at 4, 8 and 12 give
        // 12. Other answers carry 0.
        const double duration = image && !frames.empty() ? frames.back()["end"].get<double>() : 0.0;
        answer["frames"] = std::move(frames);
        if (image)
            answer["duration"] = duration;
        else
            answer["duration"] = 0;
        answer["isLive"] = isLive;
        answer["mediaSequence"] = mediaSequence;
        analysis.answer = std::move(answer);
        co_return analysis;
    } catch (const std::exception &error) {
        // errorText goes to the log fields and errorMessage to the page's answer.
        failureText = errorText(error);
        failureMessage = errorMessage(error);
    } catch (...) {
        failureText = failureMessage = QStringLiteral("Unknown error");
    }
    json::OrderedJson answer = json::OrderedJson::object();
    answer["imagePlaylist"] = false;
    answer["error"] = text(*failureMessage);
    co_return StreamAnalysis{
        std::move(answer),
        QStringLiteral("hls-probe-error"),
        {{QStringLiteral("manifestUrl"), urlText(url)}, {QStringLiteral("error"), text(*failureText)}}};
}

QCoro::Task<RivexPlayerServer::SegmentProbe> RivexPlayerServer::probeHlsSegment(QUrl uri, HeaderMap headers,
                                                                                quint64 group) {
    // The Range header is replaced whatever its case, asking for the first 4096 bytes only.
    headers.replaceIgnoringCase(QStringLiteral("range"), QStringLiteral("bytes=0-4095"));
    // Copied into the coroutine frame, so the client and deadline use the values in force when the
    // probe began.
    const RivexPlayerServerPolicy policy = m_policy;
    UpstreamClient client(policy);
    const TrackedClient tracked(*this, client, group);
    co_await client.open(uri, headers);
    SegmentProbe probe;
    probe.firstContentType = client.contentType();
    const int status = client.status();
    probe.status = status;
    // A status outside 200–399 marks the stream blocked without reading the body. For example, 403
    // gives the signature "status-403".
    if (status < 200 || status > 399) {
        probe.kind = SegmentKind::blocked;
        probe.signature = QStringLiteral("status-") + QString::number(status);
        co_return probe;
    }
    // The deadline starts only after the response head, so it bounds just the prefix read.
    client.startDeadline(
        policy.probeBodyTimeout,
        QStringLiteral("HLS segment probe took longer than %1 ms").arg(policy.probeBodyTimeout.count()));
    const QByteArray prefix = co_await client.readPrefix(hls::kProbeBytes);
    probe.kind = hls::classifySegmentBytes(prefix, probe.firstContentType);
    probe.signature = hls::byteSignature(prefix);
    probe.wrappedVideoOffset = hls::wrappedVideoOffset(prefix);
    co_return probe;
}

json::OrderedJson RivexPlayerServer::proxyHlsImageFrames(const QList<hls::MediaSegment> &segments,
                                                         const QUrl &playlist, const HeaderMap &headers,
                                                         qint64 firstSequence, quint64 group) {
    // A live picture list is probed again and again: each probe is one rewrite of its listing.
    const QString context = recordContext(RecordKind::image, group, headers, 0);
    // The id joins a "\1i" prefix, the record context and the playlist URL, so repeated probes of
    // one picture list under one context share a listing.
    const QString listingId = QStringLiteral("\1i") + context + playlist.toString(QUrl::FullyEncoded);
    const std::shared_ptr<Listing> listing = listingFor(listingId, group);
    const quint64 rewrite = beginListingRewrite(*listing);
    json::OrderedJson frames = json::OrderedJson::array();
    qint64 sequence = firstSequence;
    for (const hls::MediaSegment &segment : segments) {
        // A URL already held by this listing keeps its path. Otherwise an indexed token is reused,
        // and only then is a new record made.
        std::optional<QString> path = relisted(*listing, rewrite, segment.url, RecordKind::image);
        if (!path) {
            const QString extension = hls::imageExtension(segment.url);
            // Reusing the token indexed for this context and URL keeps a picture's path stable
            // across probes of a live list.
            if (const std::optional<QString> known = indexedToken(context, segment.url)) {
                path = hls::proxyPath(u"hls_image", *known, extension);
            } else {
                const QString token = newToken();
                m_imageRecords.insert(token, {segment.url, headers, group, context});
                // Indexed under context plus URL, the same key indexedToken looks up.
                m_recordIndex.insert(context + segment.url, token);
                path = hls::proxyPath(u"hls_image", token, extension);
            }
            hold(*listing, rewrite, segment.url, RecordKind::image, *path);
        }
        json::OrderedJson frame = json::OrderedJson::object();
        frame["url"] = text(*path);
        frame["duration"] = segment.duration;
        frame["start"] = segment.start;
        frame["end"] = segment.end;
        // Sequences count up from the playlist's media sequence: 120 with three segments gives
        // 120, 121 and 122.
        frame["sequence"] = sequence++;
        frames.push_back(std::move(frame));
    }
    // Closes the rewrite begun above, after every segment has been held in it.
    finishListingRewrite(listingId, listing, rewrite);
    return frames;
}

} // namespace tarvo
