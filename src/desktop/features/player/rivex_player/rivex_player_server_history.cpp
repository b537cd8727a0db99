/*
 * Keeps a live HLS stream's history so the page can go back in it. A RewindFolder is a per-process
 * folder guarded by a lock file beside it, and removeStale clears folders whose lock no process
 * holds. historyFor makes one History per manifest token; servedHistoryPlaylist feeds each
 * rewritten live playlist into it and returns a playlist whose segments point at /hls_history/.
 * Those segment requests, and a single background loop that fills in missing segments only while
 * no player request is pending, both go through historySegmentBytes. It reads a kept file or runs
 * one shared fetch, whose bytes keepSegment writes to disk within the byte, duration and
 * free-space limits.
 */
#include "desktop/features/player/rivex_player/rivex_player_server_history.h"

#include "desktop/features/player/rivex_player/hls_unwrapper.h"
#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "desktop/features/player/rivex_player/upstream_client.h"
#include "desktop/features/player/rivex_player/upstream_error.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QStorageInfo>

// The rewind cache: a live media playlist the page plays is served from its history (every
// segment since the window opened), whose bytes are kept in a folder of this server's own.

namespace tarvo {

using http::HttpResponse;
using namespace player_server;

namespace {

// 64 * 1024 * 1024 = 67,108,864 bytes; a larger unwrapped segment makes fetchUnwrapped throw
// tooLarge.
constexpr qint64 kMaxSegmentBytes = 64 * 1024 * 1024;
// How long the background loop sleeps when no active history has a segment to fetch.
constexpr std::chrono::milliseconds kFetcherIdle{200};
// Failed fetches of one segment before it is marked failed; a lasting 4xx marks it failed at the
// first one.
constexpr int kBackgroundAttempts = 3;

const QString kDiskFullNotice =
    QStringLiteral("The disk is nearly full: going back in this match is off, and playback goes on live.");

// Any extension not listed, an empty one included, is served as MPEG-TS.
QByteArray contentTypeOf(const QString &extension) {
    if (extension == u"mp4" || extension == u"m4s" || extension == u"m4v" || extension == u"cmfv")
        return "video/mp4";
    if (extension == u"aac")
        return "audio/aac";
    return "video/mp2t";
}

// Owner-only access; false when the permissions cannot be set, which leaves a new folder not
// ready.
bool ownsFolder(const QString &path) {
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString RewindSettings::defaultCacheRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Tarvo TV Pro/rewind");
}

RivexPlayerServer::RewindFolder::RewindFolder(const QString &root, const QString &name)
    : m_lock(root + u'/' + name + QStringLiteral(".lock"))
    , m_path(root + u'/' + name) {
    // The lock comes first: a folder without its lock is one a crash left behind.
    m_lock.setStaleLockTime(0);
    // tryLock(0) does not wait: a name another process holds leaves the folder not ready, and the
    // root's permissions change only once the lock is ours.
    if (!QDir().mkpath(root) || !m_lock.tryLock(0))
        return;
    ownsFolder(root);
    m_ready = QDir().mkpath(m_path) && ownsFolder(m_path);
}

RivexPlayerServer::RewindFolder::~RewindFolder() {
    // Removed when ready, or when the lock was taken but the folder could not be finished; the
    // lock is released as m_lock is destroyed.
    if (m_ready || m_lock.isLocked())
        QDir(m_path).removeRecursively();
}

void RivexPlayerServer::RewindFolder::removeStale(const QString &root) {
    const QDir dir(root);
    if (!dir.exists())
        return;
    // Hidden is included so folders whose names start with a dot are checked too.
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &folder : folders) {
        QLockFile lock(dir.filePath(folder + QStringLiteral(".lock")));
        // Never stale by age: only a lock whose process is gone is taken over.
        lock.setStaleLockTime(0);
        // A lock that cannot be taken belongs to a running process, whose folder is left alone.
        if (!lock.tryLock(0))
            continue;
        QDir(dir.filePath(folder)).removeRecursively();
        lock.unlock(); // removes the lock file
    }
    // Locks whose folder is gone already.
    const QStringList locks = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : locks) {
        QLockFile lock(dir.filePath(name));
        lock.setStaleLockTime(0);
        // Taking a free lock and unlocking it deletes its file; locks still held stay.
        if (lock.tryLock(0))
            lock.unlock();
    }
}

QString RivexPlayerServer::History::filePath(const QString &folder, qint64 number) const {
    // Example: serial 3, number 41 gives FOLDER/h3-41.seg, so histories sharing the folder never
    // collide.
    return folder + QStringLiteral("/h%1-%2.seg").arg(serial).arg(number);
}

void RivexPlayerServer::removeRewindLeftovers(const QString &cacheRoot) {
    if (!cacheRoot.isEmpty())
        RewindFolder::removeStale(cacheRoot);
}

void RivexPlayerServer::setRewind(RewindSettings settings) {
    m_rewind = std::move(settings);
    // Without a given probe, free space comes from QStorageInfo; an invalid volume reports the
    // largest qint64, so it never counts as full.
    if (!m_rewind.freeBytes) {
        m_rewind.freeBytes = [](const QString &folder) {
            const QStorageInfo storage(folder);
            return storage.isValid() ? storage.bytesAvailable() : std::numeric_limits<qint64>::max();
        };
    }
    if (m_rewind.enabled())
        RewindFolder::removeStale(m_rewind.cacheRoot);
    m_log.write(QStringLiteral("rewind-settings"),
                {{QStringLiteral("cacheRoot"), text(m_rewind.cacheRoot)},
                 {QStringLiteral("maxBytes"), m_rewind.maxBytes},
                 {QStringLiteral("maxSeconds"), qint64(m_rewind.maxDuration.count())}});
}

std::shared_ptr<RivexPlayerServer::History>
RivexPlayerServer::historyFor(const QString &manifestToken, quint64 group, const QString &playlist) {
    if (const auto known = m_historyOfManifest.constFind(manifestToken);
        known != m_historyOfManifest.constEnd())
        return m_histories.value(*known);
    if (!m_rewind.enabled() || group == 0 || !m_groupActivity.contains(group) || !isGroupLive(group))
        return nullptr;
    if (!hls::LiveHistory::unsupportedReason(playlist).isEmpty() || hls::playlistHasEndList(playlist))
        return nullptr;
    // Made on the first history and shared by all later ones; a folder that failed stays, so each
    // later call logs and returns null.
    if (!m_rewindFolder) {
        const QString name = QString::number(QCoreApplication::applicationPid()) + u'-' + newToken().left(8);
        m_rewindFolder = std::make_unique<RewindFolder>(m_rewind.cacheRoot, name);
    }
    if (!m_rewindFolder->isReady()) {
        m_log.write(QStringLiteral("rewind-cache-error"),
                    {{QStringLiteral("folder"), text(m_rewindFolder->path())}});
        return nullptr;
    }
    auto history = std::make_shared<History>();
    history->id = newToken();
    history->manifestToken = manifestToken;
    history->group = group;
    // Pre-increment: the first history's serial is 1.
    history->serial = ++m_lastHistorySerial;
    m_histories.insert(history->id, history);
    m_historyOfManifest.insert(manifestToken, history->id);
    m_log.write(QStringLiteral("rewind-start"),
                {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(manifestToken))}});
    startHistoryFetcher();
    return history;
}

QString RivexPlayerServer::servedHistoryPlaylist(History &history, const QString &playlist) {
    history.live.update(playlist, [this](QStringView path) -> std::optional<hls::LiveHistory::Source> {
        // "/hls_media/TOKEN.ext": the record the rewrite made for the segment.
        if (!path.startsWith(u"/hls_media/"))
            return std::nullopt;
        // sliced(11) skips "/hls_media/", and section keeps the text before the first dot:
        // "/hls_media/abc.ts" gives "abc".
        const QString token = path.sliced(11).toString().section(u'.', 0, 0);
        const auto record = m_mediaRecords.constFind(token);
        if (record == m_mediaRecords.constEnd())
            return std::nullopt;
        return hls::LiveHistory::Source{record->url, record->headers, record->stripPrefixBytes};
    });
    // While keeping, old segments go once the byte or duration cap is passed; otherwise only the
    // live window is kept.
    if (history.keeping) {
        deleteKept(history, history.live.evict(m_rewind.maxBytes, double(m_rewind.maxDuration.count())));
    } else {
        deleteKept(history, history.live.shrinkToLiveWindow());
    }
    history.lastAsked = std::chrono::steady_clock::now();
    // Marks this as the group's active history, which runHistoryFetcher and writeRewindStatus look
    // up.
    m_activeHistory.insert(history.group, history.id);
    feedRecorder(history);
    return history.live.playlist(QStringLiteral("/hls_history/") + history.id + u'/');
}

QCoro::Task<> RivexPlayerServer::writeHlsHistoryResponse(QString historyId, QString segment,
                                                         std::shared_ptr<HttpResponse> response) {
    const Lifeline life = lifeline();
    const std::shared_ptr<History> history = m_histories.value(historyId);
    bool ok = false;
    // The segment name is "NUMBER.ext"; a number that does not parse, an unknown history or a
    // number no longer in the history all answer 404.
    const qint64 number = segment.section(u'.', 0, 0).toLongLong(&ok);
    const hls::LiveHistory::Segment *found = history && ok ? history->live.find(number) : nullptr;
    if (!found) {
        sendText(*response, 404, QStringLiteral("HLS media not found"));
        co_return;
    }
    const QByteArray type = contentTypeOf(found->extension);
    touchGroup(history->group);
    history->lastAsked = std::chrono::steady_clock::now();
    m_activeHistory.insert(history->group, history->id);
    std::optional<QString> failure;
    QByteArray bytes;
    // While this count is above zero, nextBackgroundSegment returns -1, so the background loop
    // leaves the connection to the player.
    ++history->playerFetches;
    try {
        bytes = co_await historySegmentBytes(history, number);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    --history->playerFetches;
    // The server closed during the fetch: nothing is sent.
    if (!life.alive())
        co_return;
    if (failure) {
        m_log.write(QStringLiteral("hls-history-error"),
                    {{QStringLiteral("number"), number}, {QStringLiteral("error"), text(*failure)}});
        sendText(*response, 502, QStringLiteral("HLS media failed"));
        co_return;
    }
    response->send(200, {{"Content-Type", type}}, bytes);
}

QCoro::Task<QByteArray> RivexPlayerServer::historySegmentBytes(std::shared_ptr<History> history, qint64 number) {
    const Lifeline life = lifeline();
    // Returns a kept file's bytes when present; otherwise a fetch, shared by every caller asking
    // for the same number.
    hls::LiveHistory::Segment *segment = history->live.find(number);
    if (!segment)
        throw UpstreamError(QStringLiteral("The segment is no longer kept"));
    if (segment->state == hls::LiveHistory::State::cached && m_rewindFolder) {
        QFile file(history->filePath(m_rewindFolder->path(), number));
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // A file whose size differs from the recorded one counts as gone.
            if (bytes.size() == segment->bytes)
                co_return bytes;
        }
        // Gone from the disk: fetched again.
        history->live.setState(*segment, hls::LiveHistory::State::missing);
    }
    // Only the first caller fetches; later callers find its entry and wait on it.
    std::shared_ptr<SegmentFetch> fetch = history->fetches.value(number);
    if (!fetch) {
        if (!segment->source)
            throw UpstreamError(QStringLiteral("The segment has no address"));
        fetch = std::make_shared<SegmentFetch>();
        history->fetches.insert(number, fetch);
        history->live.setState(*segment, hls::LiveHistory::State::fetching);
        const hls::LiveHistory::Source source = *segment->source;
        int refused = 0;
        try {
            const QUrl url(source.url); // named: g++ 12 may destroy a co_await call's temporaries twice
            fetch->bytes =
                co_await fetchUnwrapped(url, source.headers, source.stripPrefixBytes, history->group);
        } catch (const UpstreamError &error) {
            fetch->error = errorText(error);
            refused = error.status();
        } catch (const std::exception &error) {
            fetch->error = errorText(error);
        }
        // The waiters go on first, whatever happened to the server meanwhile.
        fetch->done = true;
        for (const Wakeup &waiter : fetch->waiters)
            waiter.notify();
        if (!life.alive())
            throw ServerClosedError();
        // The entry goes before the state changes, so a later request starts a fresh fetch.
        history->fetches.remove(number);
        // The segment may have been evicted during the fetch; then its bytes are only returned,
        // never kept.
        if (hls::LiveHistory::Segment *now = history->live.find(number)) {
            if (!fetch->error) {
                history->live.setState(*now, hls::LiveHistory::State::missing);
                keepSegment(*history, number, fetch->bytes);
            } else {
                // Refused for good (gone from the origin), or tried often enough.
                const bool gone = refused >= 400 && refused < 500 && refused != 408 && refused != 429;
                const bool last = ++now->attempts >= kBackgroundAttempts;
                history->live.setState(*now, gone || last ? hls::LiveHistory::State::failed
                                                          : hls::LiveHistory::State::missing);
            }
        }
        feedRecorder(*history);
    } else {
        const Wakeup waiter;
        fetch->waiters.push_back(waiter);
        // Loops until done, since done is set before each waiter is notified.
        while (!fetch->done)
            co_await waiter.wait();
        // Throws if the server closed while this caller waited.
        life.check();
    }
    // Every waiter gets the same error text as the caller that fetched.
    if (fetch->error)
        throw UpstreamError(*fetch->error);
    co_return fetch->bytes;
}

QCoro::Task<QByteArray> RivexPlayerServer::fetchUnwrapped(QUrl url, HeaderMap headers,
                                                          qint64 stripPrefixBytes, quint64 group) {
    // Retries only the opening; the deadline then covers the whole transfer, and the unwrapper
    // strips stripPrefixBytes from the stream.
    const RivexPlayerServerPolicy policy = m_policy;
    UpstreamClient client(policy, {}, m_upstream.get());
    const TrackedClient tracked(*this, client, group);
    co_await client.openWithRetry(url, withHlsProxyFallbacks(headers), policy.mediaAttempts,
                                  QStringLiteral("HLS media returned"));
    client.startDeadline(
        policy.transferTimeout,
        QStringLiteral("HLS media transfer took longer than %1 ms").arg(policy.transferTimeout.count()));
    hls::HlsUnwrapper unwrapper(stripPrefixBytes);
    QByteArray bytes;
    // Space is reserved only for a known length within the cap.
    if (const std::optional<qint64> length = client.contentLength(); length && *length <= kMaxSegmentBytes)
        bytes.reserve(*length);
    for (;;) {
        const std::optional<QByteArray> chunk = co_await client.read();
        if (!chunk)
            break;
        bytes += unwrapper.feed(*chunk);
        // Checked after each chunk, so the bytes held can pass the cap by at most one chunk before
        // the throw.
        if (bytes.size() > kMaxSegmentBytes)
            throw UpstreamError(QStringLiteral("HLS media is larger than %1 bytes").arg(kMaxSegmentBytes),
                                url, 0, UpstreamError::Kind::tooLarge);
    }
    // Adds whatever the unwrapper still holds after the last chunk.
    bytes += unwrapper.finish();
    co_return bytes;
}

void RivexPlayerServer::keepSegment(History &history, qint64 number, const QByteArray &bytes) {
    if (!history.keeping || !m_rewindFolder)
        return;
    const qint64 size = bytes.size();
    // Example: 1,000 MB free, a 10 MB segment and a 995 MB reserve leave 990 MB, below the
    // reserve, so keeping stops.
    if (m_rewind.freeBytes(m_rewindFolder->path()) - size < m_rewind.diskReserveBytes) {
        stopKeeping(history, kDiskFullNotice);
        return;
    }
    // Room first, so the folder never holds more than the cap.
    deleteKept(history, history.live.evict(m_rewind.maxBytes, double(m_rewind.maxDuration.count()), size));
    // Looked up again: the eviction may have dropped this very segment.
    hls::LiveHistory::Segment *segment = history.live.find(number);
    if (!segment)
        return;
    if (history.live.cachedBytes() + size > m_rewind.maxBytes) {
        // Larger than the whole cap: served each time it is asked for.
        segment->onDemand = true;
        return;
    }
    QFile file(history.filePath(m_rewindFolder->path(), number));
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed open, permission change, short write or flush removes the partial file;
    // ResourceError counts as a full disk.
    if (!opened || file.write(bytes) != size || !file.flush()) {
        const bool full = file.error() == QFileDevice::ResourceError;
        const QString reason = file.errorString();
        file.close();
        file.remove();
        m_log.write(QStringLiteral("rewind-cache-write-error"), {{QStringLiteral("error"), text(reason)}});
        stopKeeping(history, full ? kDiskFullNotice
                                  : QStringLiteral("Going back in this match is off: the cache could not be "
                                                   "written (%1).")
                                        .arg(reason));
        return;
    }
    // cachedBytes includes this size from now on, for the next cap check.
    history.live.setCached(*segment, size);
}

void RivexPlayerServer::stopKeeping(History &history, const QString &notice) {
    if (!history.keeping)
        return;
    history.keeping = false;
    history.notice = notice;
    m_log.write(QStringLiteral("rewind-off"), {{QStringLiteral("notice"), text(notice)}});
    // Copies are taken because deleteKept removes only segments still marked cached, so files go
    // before their states become missing.
    std::vector<hls::LiveHistory::Segment> kept;
    for (const hls::LiveHistory::Segment &segment : history.live.segments()) {
        if (segment.state == hls::LiveHistory::State::cached)
            kept.push_back(segment);
    }
    deleteKept(history, kept);
    for (const hls::LiveHistory::Segment &segment : kept) {
        if (hls::LiveHistory::Segment *now = history.live.find(segment.number))
            history.live.setState(*now, hls::LiveHistory::State::missing);
    }
    deleteKept(history, history.live.shrinkToLiveWindow());
    stopRecording(history, QStringLiteral("Recording stopped: the match can no longer be kept on disk."));
}

void RivexPlayerServer::deleteKept(History &history, const std::vector<hls::LiveHistory::Segment> &segments) {
    if (!m_rewindFolder)
        return;
    for (const hls::LiveHistory::Segment &segment : segments) {
        if (segment.state == hls::LiveHistory::State::cached)
            QFile::remove(history.filePath(m_rewindFolder->path(), segment.number));
    }
}

// Stops recording, deletes every kept file, and drops the manifest and active-history entries of
// each history in the group.
void RivexPlayerServer::dropHistoriesOf(quint64 group) {
    for (auto it = m_histories.begin(); it != m_histories.end();) {
        History &history = **it;
        if (history.group != group) {
            ++it;
            continue;
        }
        stopRecording(history, {});
        std::vector<hls::LiveHistory::Segment> all(history.live.segments().begin(),
                                                   history.live.segments().end());
        deleteKept(history, all);
        m_historyOfManifest.remove(history.manifestToken);
        it = m_histories.erase(it);
    }
    m_activeHistory.remove(group);
}

void RivexPlayerServer::startHistoryFetcher() {
    // One loop at a time; the loop clears the flag when no history is left, so the next historyFor
    // starts it again.
    if (m_historyFetcherRunning)
        return;
    m_historyFetcherRunning = true;
    runHistoryFetcher();
}

// Returns -1 when there is nothing to fetch: not keeping, a player fetch pending, or no missing
// segment with an address.
qint64 RivexPlayerServer::nextBackgroundSegment(const History &history) const {
    if (!history.keeping || history.playerFetches > 0)
        return -1;
    // What a recording waits for comes first, then the oldest segment not yet kept.
    if (history.recorder) {
        if (const hls::LiveHistory::Segment *next = history.live.find(history.recordNext);
            next && next->state == hls::LiveHistory::State::missing && next->source) {
            return next->number;
        }
    }
    for (const hls::LiveHistory::Segment &segment : history.live.segments()) {
        if (segment.state == hls::LiveHistory::State::missing && !segment.onDemand && segment.source)
            return segment.number;
    }
    return -1;
}

QCoro::Task<> RivexPlayerServer::runHistoryFetcher() {
    const Lifeline life = lifeline();
    // One segment at a time, and none while a player waits for one: the history is filled
    // with what the player leaves of the connection.
    for (;;) {
        if (m_histories.isEmpty()) {
            m_historyFetcherRunning = false;
            co_return;
        }
        std::shared_ptr<History> chosen;
        qint64 number = -1;
        // The first active history with work wins, in m_activeHistory's order.
        for (const QString &id : std::as_const(m_activeHistory)) {
            const std::shared_ptr<History> history = m_histories.value(id);
            if (!history)
                continue;
            number = nextBackgroundSegment(*history);
            if (number >= 0) {
                chosen = history;
                break;
            }
        }
        if (!chosen) {
            co_await QCoro::sleepFor(kFetcherIdle);
            if (!life.alive())
                co_return;
            continue;
        }
        try {
            co_await historySegmentBytes(chosen, number);
        } catch (const ServerClosedError &) {
            co_return;
        } catch (const std::exception &) {
            // Marked on the segment; the next one goes on.
        }
        if (!life.alive())
            co_return;
    }
}

void RivexPlayerServer::writeRewindStatus(const QString &sessionToken, HttpResponse &response) {
    const auto group = m_sessionGroups.constFind(sessionToken);
    if (group == m_sessionGroups.constEnd()) {
        sendText(response, 404, QStringLiteral("Session not found"));
        return;
    }
    touchGroup(*group);
    json::OrderedJson answer = json::OrderedJson::object();
    // A group without an active history answers not available, an empty notice and 0 kept seconds.
    const std::shared_ptr<History> history = m_histories.value(m_activeHistory.value(*group));
    answer["available"] = history && history->keeping;
    answer["notice"] = history ? history->notice.toStdString() : std::string();
    answer["keptSeconds"] = history ? history->live.keptSeconds() : 0.0;
    answer["offersStart"] = history && history->live.offersStart();
    answer["recording"] = recordingStatus(history.get());
    writeJson(response, answer);
}

} // namespace tarvo
