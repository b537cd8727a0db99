#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/line_cursor.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/upstream_client.h"
#include "desktop/features/player/rivex_player/upstream_error.h"
#include "http_server/http_awaitables.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QStringDecoder>

// A live playlist's refresh, rewritten line by line as its body arrives. The player would
// otherwise wait for the whole list twice over: once while it comes from the origin, and
// again while the rewritten list goes to the player. Once the rewrite has more than
// kStreamFrom characters ready, the answer begins and goes on growing with the body. A
// shorter list is answered whole, so that a refresh failing half-way still answers with
// the previous list.

namespace tarvo {

using http::HttpResponse;
using namespace player_server;

namespace {

constexpr qsizetype kStreamFrom = 64 * 1024;

// Where the last line of `bytes` ends: one past its last CR or LF, or 0 without one.
qsizetype endOfLastLine(const QByteArray &bytes) {
    for (qsizetype at = bytes.size(); at > 0; --at) {
        if (bytes[at - 1] == '\n' || bytes[at - 1] == '\r')
            return at;
    }
    return 0;
}

// Once more than kStreamFrom characters of the rewrite wait to go out, sends them (beginning
// the answer the first time) and moves `sent` on. True when the player has not read enough
// of what was sent before: the rewrite should wait until it has.
bool sendReadyPart(HttpResponse &response, const hls::LineWriter &out, qsizetype &sent) {
    if (out.size() - sent < kStreamFrom || response.isFinished())
        return false;
    const QByteArray ready = out.view().sliced(sent).toUtf8();
    sent = out.size();
    if (!response.isStarted())
        response.begin(200, {{"Content-Type", "application/vnd.apple.mpegurl; charset=utf-8"}});
    // A player that stopped reading holds the rewrite back only as long as it takes the
    // answer to end; the list is still finished for the next request.
    const bool written = response.write(ready);
    // The rewrite goes on before the event loop runs again: handed to the system now, the
    // part is read by the player meanwhile.
    response.flush();
    return written && response.shouldPause();
}

} // namespace

QCoro::Task<RivexPlayerServer::RefreshedText>
RivexPlayerServer::refreshHlsPlaylist(QString token, ManifestSource record, HeaderMap headers,
                                      std::shared_ptr<TreeBudget> budget,
                                      std::shared_ptr<HttpResponse> response, bool mayStream) {
    if (record.depth > kMaxTreeDepth) {
        // A flat list is rewritten in one go.
        const QString fresh = co_await httpGetText(record.url, headers, budget);
        RefreshedText whole;
        whole.text = co_await rewriteHlsPlaylistTree(fresh, record.url, headers, record.depth,
                                                     record.stripPrefixBytes, budget, token);
        co_return whole;
    }
    const Lifeline life = lifeline();
    const RivexPlayerServerPolicy policy = m_policy;
    const quint64 group = budget->group;
    --budget->fetchesLeft;
    UpstreamClient client(policy, {}, m_upstream.get());
    const TrackedClient tracked(*this, client, group);
    co_await client.openWithRetry(record.url, headers, policy.playlistAttempts,
                                  QStringLiteral("HLS manifest returned"));
    life.check();
    checkGroup(group);
    client.startDeadline(
        policy.playlistBodyTimeout,
        QStringLiteral("HLS manifest body took longer than %1 ms").arg(policy.playlistBodyTimeout.count()));

    // The answer is built in one string of about the size the previous answer had: growing it
    // in steps would copy it over and over.
    qsizetype expectedSize = 2 * kStreamFrom;
    if (const auto previous = m_manifestTexts.constFind(token); previous != m_manifestTexts.constEnd())
        expectedSize = std::max(expectedSize, previous->size() + previous->size() / 8);
    TreeRewrite pass(*this, record.url, headers, record.depth, record.stripPrefixBytes, budget, token,
                     expectedSize, true);
    if (pass.replay) {
        // A reserve asking for the room there is would still move the string.
        const qsizetype inputSize = pass.replay->input.size() + pass.replay->input.size() / 8;
        if (pass.input.capacity() < inputSize)
            pass.input.reserve(inputSize);
        pass.marks.reserve(pass.replay->marks.size() + pass.replay->marks.size() / 8);
    }
    RefreshedText refreshed;
    QByteArray pending; // received bytes after the last whole line
    qint64 received = 0;
    bool firstPart = true;
    bool afterCr = false; // the last whole line ended with CR: an LF next belongs to it
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const std::optional<QByteArray> chunk = co_await client.read();
        life.check();
        if (chunk) {
            received += chunk->size();
            if (received > policy.maxPlaylistBytes)
                throw UpstreamError(
                    QStringLiteral("HLS manifest is larger than %1 bytes").arg(policy.maxPlaylistBytes),
                    record.url, 0, UpstreamError::Kind::tooLarge);
            pending.append(*chunk);
        }
        // Whole lines only, so that no UTF-8 sequence is cut (CR and LF never occur inside one);
        // at the end, whatever is left is the last line.
        const qsizetype cut = chunk ? endOfLastLine(pending) : pending.size();
        if (cut == 0 && chunk)
            continue;
        QByteArrayView part = QByteArrayView(pending).first(cut);
        if (afterCr && part.startsWith('\n'))
            part = part.sliced(1);
        afterCr = cut > 0 && pending[cut - 1] == '\r';
        // A byte order mark counts only at the very start, as when the body is decoded whole.
        QStringDecoder decoder(QStringConverter::Utf8, firstPart
                                                           ? QStringConverter::Flag::Stateless
                                                           : QStringConverter::Flag::Stateless |
                                                                 QStringConverter::Flag::ConvertInitialBom);
        // Decoded straight onto what the pass read so far (kept for the next refresh).
        const qsizetype inputBase = pass.input.size();
        const qsizetype room = inputBase + decoder.requiredSpace(part.size());
        if (room > pass.input.capacity())
            pass.input.reserve(std::max(room, 2 * pass.input.capacity()));
        pass.input.resize(room);
        QChar *const decodedEnd = decoder.appendToBuffer(pass.input.data() + inputBase, part);
        pass.input.resize(decodedEnd - pass.input.constData());
        const QStringView text = QStringView(pass.input).sliced(inputBase);
        if (decoder.hasError())
            throw UpstreamError(QStringLiteral("HLS manifest is not valid UTF-8"), record.url, 0,
                                UpstreamError::Kind::notStream);
        firstPart = firstPart && part.isEmpty();
        pending.remove(0, cut);

        qsizetype lineNumber = 0;
        hls::LineCursor lines(text);
        while (const std::optional<QStringView> line = lines.next()) {
            if (++lineNumber % 256 == 0 && slice.elapsed() >= kRewriteSliceMs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                life.check();
                checkGroup(group);
                slice.restart();
            }
            const QStringView trimmed = hls::trimmedLine(*line);
            if (hls::isPlaylistEntry(trimmed)) {
                if (++pass.entries > policy.maxPlaylistEntries)
                    throw UpstreamError(QStringLiteral("HLS manifest has more than %1 entries")
                                            .arg(policy.maxPlaylistEntries),
                                        record.url, 0, UpstreamError::Kind::tooLarge);
                if (--budget->entriesLeft < 0)
                    throw UpstreamError(QStringLiteral("HLS playlist tree has more than %1 entries")
                                            .arg(policy.maxTreeEntries),
                                        record.url, 0, UpstreamError::Kind::tooLarge);
            }
            const qsizetype orderBefore = qsizetype(pass.order.size());
            if (!rewriteLineNow(pass, *line, trimmed)) {
                co_await rewriteLineFetching(pass, line->toString());
                life.check();
            }
            markLine(pass, orderBefore, inputBase + lines.position());
            if (const qsizetype copied =
                    copyRepeatedRun(pass, text, lines.position(), inputBase, policy.maxPlaylistEntries)) {
                lines.moveTo(lines.position() + copied);
                pass.marks.back().inputEnd = inputBase + lines.position();
            }
        }
        if (mayStream && sendReadyPart(*response, pass.out, refreshed.sent)) {
            co_await http::waitWritable(response);
            life.check();
        }
        if (!chunk)
            break;
    }
    pass.written = pass.out.take();
    finishListingRewrite(token, pass.listing, pass.rewrite, &pass);
    refreshed.text = std::move(pass.written);
    co_return refreshed;
}

} // namespace tarvo
