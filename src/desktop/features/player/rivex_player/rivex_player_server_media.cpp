#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/hls_unwrapper.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/upstream_client.h"
#include "desktop/features/player/rivex_player/upstream_error.h"

#include <QRegularExpression>

// The byte routes: segments, keys and maps (/hls_media, unwrapped where a picture disguises
// them) and picture frames (/hls_image), streamed from the upstream as they arrive.

namespace tarvo {

using http::HttpHeaders;
using http::HttpResponse;
using namespace player_server;

namespace {

// "bytes A-B/T" of an answer whose first `stripped` bytes were cut off.
QByteArray shiftedContentRange(const QByteArray &contentRange, qint64 stripped) {
    if (stripped <= 0 || contentRange.isEmpty())
        return contentRange;
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(contentRange));
    if (!match.hasMatch())
        return {};
    const qint64 first = match.captured(1).toLongLong() + stripped;
    const qint64 last = match.captured(2).toLongLong();
    if (first > last)
        return {};
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
           match.captured(3).toLatin1();
}

// A single "bytes=A-B" or "bytes=A-" range moved by `offset` bytes; none for other forms.
std::optional<QByteArray> shiftedRangeRequest(const QByteArray &range, qint64 offset) {
    static const QRegularExpression single(
        QStringLiteral("^\\s*bytes\\s*=\\s*(\\d{1,15})\\s*-\\s*(\\d{0,15})\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = single.match(QString::fromLatin1(range));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 first = match.captured(1).toLongLong();
    QByteArray out = "bytes=" + QByteArray::number(first + offset) + '-';
    if (!match.captured(2).isEmpty()) {
        const qint64 last = match.captured(2).toLongLong();
        if (last < first)
            return std::nullopt;
        out += QByteArray::number(last + offset);
    }
    return out;
}

// The upstream's "bytes A-B/T" of a range that was moved past a fixed picture prefix, in the
// player's offsets: "bytes A-S - B-S / T-S".
QByteArray unshiftedContentRange(const QByteArray &contentRange, qint64 offset) {
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(contentRange));
    if (!match.hasMatch())
        return {};
    const qint64 first = match.captured(1).toLongLong() - offset;
    const qint64 last = match.captured(2).toLongLong() - offset;
    if (first < 0 || last < first)
        return {};
    const QString total = match.captured(3);
    return "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
           (total == u"*" ? QByteArray("*") : QByteArray::number(total.toLongLong() - offset));
}

bool isWholeRange(const QByteArray &range) {
    QByteArray compact = range.toLower();
    compact.replace(' ', QByteArray());
    return compact == "bytes=0-";
}

// The next upstream body bytes for the player. None at the body's end; an empty array when
// there is nothing to pass on yet (the player's connection is full while `mayPause`, or the
// upstream has sent nothing new): the caller then waits for `wakeup`.
std::optional<QByteArray> nextBodyBytes(UpstreamClient &client, HttpResponse &response, const Wakeup &wakeup,
                                        const std::shared_ptr<bool> &waitingForRoom, bool mayPause,
                                        qint64 maxBytes) {
    if (mayPause && response.shouldPause() && !client.hasFailed()) {
        wakeWhenWritable(response, wakeup, waitingForRoom);
        return QByteArray();
    }
    return client.takeAvailable(maxBytes);
}

} // namespace

QCoro::Task<> RivexPlayerServer::writeHlsMediaResponse(QString token, http::HttpRequest request,
                                                       std::shared_ptr<HttpResponse> response) {
    const auto found = m_mediaRecords.constFind(token);
    if (found == m_mediaRecords.constEnd() || !hls::isAbsoluteHttpUrl(QUrl(found->url))) {
        sendText(*response, 404, QStringLiteral("HLS media not found"));
        co_return;
    }
    const MediaRecord record = *found;
    touchGroup(record.group);
    const RivexPlayerLog log = m_log;
    const RivexPlayerServerPolicy policy = m_policy;
    HeaderMap headers = withHlsProxyFallbacks(record.headers);
    // Byte-range playlists ask for parts of a file; the upstream must see the same range.
    // "bytes=0-" (what ffmpeg and media elements send for a whole file) asks for nothing
    // less than the whole segment: it is not passed on, so an unwrapped segment is answered
    // whole instead of as a range whose offsets no longer match the bytes sent.
    // The player counts in unwrapped bytes: behind a picture prefix of known length its range
    // is asked for that much further on, and the answer needs no unwrapping.
    qint64 rangeShift = 0;
    if (const QByteArray range = request.header("Range"); !range.isEmpty() && !isWholeRange(range)) {
        std::optional<QByteArray> shifted;
        if (record.stripPrefixBytes > 0)
            shifted = shiftedRangeRequest(range, record.stripPrefixBytes);
        if (shifted)
            rangeShift = record.stripPrefixBytes;
        headers.replaceIgnoringCase(QStringLiteral("Range"), QString::fromLatin1(shifted.value_or(range)));
    }

    const Wakeup wakeup;
    UpstreamClient client(policy, wakeup, m_upstream.get());
    // The session's end ends the transfer too.
    const TrackedClient tracked(*this, client, record.group);
    // The player leaving ends the upstream transfer as well.
    QObject watcher;
    QObject::connect(response.get(), &HttpResponse::cancelled, &watcher,
                     [&client] { client.fail(QStringLiteral("The player closed the connection")); });
    auto waitingForRoom = std::make_shared<bool>(false);

    bool started = false;
    bool begun = false;
    int status = 0;
    QByteArray contentRange;
    // The length announced to the player, and the bytes it was handed.
    std::optional<qint64> announced;
    qint64 written = 0;
    std::optional<QString> failure;
    try {
        const QUrl upstream(record.url); // named: g++ 12 may destroy a co_await call's temporaries twice
        const QString refusedPrefix = QStringLiteral("HLS media returned");
        co_await client.openWithRetry(upstream, headers, policy.mediaAttempts, refusedPrefix);
        status = client.status();
        if (status == 206)
            contentRange = client.rawHeader("Content-Range");
        started = true;

        hls::HlsUnwrapper unwrapper(rangeShift > 0 ? 0 : record.stripPrefixBytes);
        // The head goes out with the first bytes: by then the unwrapper knows how much of a
        // ranged answer it cut off.
        const auto begin = [&] {
            if (begun)
                return;
            begun = true;
            HttpHeaders head{{"Content-Type", "video/mp2t"}};
            // A known length goes on when the bytes pass unchanged or lose a prefix of known
            // length: the player then reads a framed body instead of chunks.
            std::optional<qint64> length;
            if (const std::optional<qint64> upstream = client.contentLength()) {
                if (record.stripPrefixBytes == 0 || rangeShift > 0)
                    length = upstream;
                else if (record.stripPrefixBytes > 0 && *upstream >= record.stripPrefixBytes)
                    length = *upstream - record.stripPrefixBytes;
            }
            const QByteArray shifted = rangeShift > 0
                                           ? unshiftedContentRange(contentRange, rangeShift)
                                           : shiftedContentRange(contentRange, unwrapper.strippedBytes());
            if (!shifted.isEmpty())
                head.add("Content-Range", shifted);
            announced = length;
            response->begin(status, head, length);
        };
        if (response->isHeadRequest()) {
            begin();
            response->end();
            co_return;
        }
        client.startDeadline(
            policy.transferTimeout,
            QStringLiteral("HLS media transfer took longer than %1 ms").arg(policy.transferTimeout.count()));
        for (;;) {
            // Until the head is out, nothing waits in the player's connection.
            const std::optional<QByteArray> chunk = nextBodyBytes(client, *response, wakeup, waitingForRoom,
                                                                  begun, policy.upstreamReadBufferBytes);
            if (!chunk)
                break;
            if (chunk->isEmpty()) {
                co_await wakeup.wait();
                continue;
            }
            const QByteArray out = unwrapper.feed(*chunk);
            if (!out.isEmpty()) {
                begin();
                if (!response->write(out))
                    throw UpstreamError(QStringLiteral("The player closed the connection"));
                written += out.size();
            }
        }
        const QByteArray rest = unwrapper.finish();
        begin();
        if (!rest.isEmpty() && !response->write(rest))
            throw UpstreamError(QStringLiteral("The player closed the connection"));
        written += rest.size();
        response->end();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // With a length announced, a player may hang up as soon as it has every byte, before the
    // upstream's end has been seen here: it got the whole segment, which is no failure.
    if (begun && announced && written >= *announced) {
        co_return;
    }
    if (!started) {
        sendText(*response, 502, QStringLiteral("HLS media failed"));
    } else {
        if (!begun)
            response->begin(status, {{"Content-Type", "video/mp2t"}});
        response->abort(); // ends the answer visibly short
    }
    log.write(QStringLiteral("hls-media-error"),
              {
                  {QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                  {QStringLiteral("url"), text(record.url)},
                  {QStringLiteral("error"), text(*failure)},
              });
}

QCoro::Task<> RivexPlayerServer::writeHlsImageResponse(QString token,
                                                       std::shared_ptr<HttpResponse> response) {
    const auto found = m_imageRecords.constFind(token);
    if (found == m_imageRecords.constEnd() || !hls::isAbsoluteHttpUrl(QUrl(found->url))) {
        sendText(*response, 404, QStringLiteral("Image frame not found"));
        co_return;
    }
    const ImageRecord record = *found;
    touchGroup(record.group);
    const RivexPlayerLog log = m_log;
    const RivexPlayerServerPolicy policy = m_policy;

    const Wakeup wakeup;
    UpstreamClient client(policy, wakeup, m_upstream.get());
    const TrackedClient tracked(*this, client, record.group);
    QObject watcher;
    QObject::connect(response.get(), &HttpResponse::cancelled, &watcher,
                     [&client] { client.fail(QStringLiteral("The player closed the connection")); });
    auto waitingForRoom = std::make_shared<bool>(false);

    bool started = false;
    std::optional<qint64> announced;
    qint64 written = 0;
    std::optional<QString> failure;
    try {
        const QUrl upstream(record.url); // named: g++ 12 may destroy a co_await call's temporaries twice
        const HeaderMap sent = withHlsProxyFallbacks(record.headers);
        co_await client.open(upstream, sent);
        announced = client.contentLength();
        HttpHeaders head;
        if (const QByteArray type = client.rawHeader("Content-Type"); !type.isEmpty())
            head.add("Content-Type", type);
        started = true;
        response->begin(client.status(), head, client.contentLength());
        if (response->isHeadRequest()) {
            response->end();
            co_return;
        }
        client.startDeadline(policy.transferTimeout,
                             QStringLiteral("Image frame transfer took longer than %1 ms")
                                 .arg(policy.transferTimeout.count()));
        for (;;) {
            const std::optional<QByteArray> chunk = nextBodyBytes(client, *response, wakeup, waitingForRoom,
                                                                  true, policy.upstreamReadBufferBytes);
            if (!chunk)
                break;
            if (chunk->isEmpty()) {
                co_await wakeup.wait();
                continue;
            }
            if (!response->write(*chunk))
                throw UpstreamError(QStringLiteral("The player closed the connection"));
            written += chunk->size();
        }
        response->end();
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // A player that read the whole announced frame may close before the upstream's end
    // arrives here: that frame was delivered, not failed.
    if (started && announced && written >= *announced)
        co_return;
    if (!started)
        sendText(*response, 502, QStringLiteral("Image frame failed"));
    else
        response->abort();
    log.write(QStringLiteral("hls-image-error"),
              {
                  {QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                  {QStringLiteral("url"), text(record.url)},
                  {QStringLiteral("error"), text(*failure)},
              });
}

} // namespace tarvo
