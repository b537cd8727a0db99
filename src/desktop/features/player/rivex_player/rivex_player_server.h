#pragma once

#include "desktop/features/player/header_map.h"
#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/line_writer.h"
#include "desktop/features/player/rivex_player/live_history.h"
#include "desktop/features/player/rivex_player/rewind_settings.h"
#include "desktop/features/player/rivex_player/rivex_player_log.h"
#include "desktop/features/player/rivex_player/rivex_player_server_policy.h"
#include "desktop/features/player/rivex_player/url_resolver.h"
#include "desktop/features/player/rivex_player/wakeup.h"
#include "desktop/features/player/stream_kinds.h"
#include "http_server/http_server.h"
#include "platform/secure_random.h"
#include "shared/util/json.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvo {

// The loopback HTTP server of one Rivex Player window. It serves the player page and its
// session, analyses a stream (/hls_probe), and proxies HLS: playlists are rewritten so that
// every child playlist and segment comes back through this server, which adds the stream's
// request headers and cuts picture wrappers off disguised segments.
//
// Only requests addressed to this server (Host 127.0.0.1:PORT or localhost:PORT) from its
// own page or from a program (no foreign Origin or Sec-Fetch-Site) are served, and only GET
// and HEAD; the probe also needs the token of a live session.
class UpstreamClient;
class UpstreamPool;

class RivexPlayerServer : public QObject {
    Q_OBJECT
public:
    explicit RivexPlayerServer(RivexPlayerServerPolicy policy = {}, RivexPlayerLog log = {},
                               std::shared_ptr<platform::SecureRandom> random = {},
                               QObject *parent = nullptr);
    ~RivexPlayerServer() override;

    // Binds 127.0.0.1 on `port` (0: a free port the system picks) and answers the page URI
    // "http://127.0.0.1:PORT/external_player.html". A started server answers its URI again.
    QCoro::Task<QUrl> start(quint16 port = 0);
    // Stores the session under a new token and answers the page URI with "?token=TOKEN".
    // Throws StateError("Rivex Player server is not ready") before start().
    QUrl createSessionUri(const json::OrderedJson &session);
    // The same, answering the token. Every record the session's playlists register belongs to
    // the session and goes with it (dropSession).
    QString createSession(const json::OrderedJson &session);
    // Forgets a session and every playlist, segment and picture record made for it, and ends
    // its running upstream requests. Unknown tokens are ignored.
    void dropSession(const QString &token);
    bool hasSession(const QString &token) const { return m_sessions.contains(token); }
    // When the session was made or a request last came for one of its records; none for an
    // unknown token.
    std::optional<std::chrono::steady_clock::time_point> sessionLastActivity(const QString &token) const;
    // Counts as activity of the session (its player has just started).
    void touchSession(const QString &token);
    // Gives a live session another stream: its page plays it once it fetches the session
    // again. What the session registered and requested for its old stream ends. False for
    // an unknown token.
    bool replaceSession(const QString &token, const json::OrderedJson &session);
    // Answers the playback reports of a session's page (GET /session/TOKEN/report?...) with a
    // JSON object; only a live session's token reaches it. Without a handler: {}.
    using ReportHandler = std::function<json::OrderedJson(const QString &token, const QUrlQuery &query)>;
    void setReportHandler(ReportHandler handler) { m_reportHandler = std::move(handler); }

    // Keeps live streams' segments on disk for the page's players (rewind and recording).
    // Removes what crashed servers left under the cache root.
    void setRewind(RewindSettings settings);
    const RewindSettings &rewind() const { return m_rewind; }
    // Removes what servers that crashed left under a rewind cache root (setRewind does too).
    static void removeRewindLeftovers(const QString &cacheRoot);

    // What a stream is, found out the way the player page's probe does (the stream's headers,
    // the playlist, the first variant of a master playlist, the first bytes of the first
    // segment), without registering anything. Needs no listening server.
    struct StreamCheck {
        // hls: a playlist whose first segment is media (or answers encrypted), direct: a media
        // file or stream that is not a playlist, dash: a DASH manifest, unknown: bytes of no
        // kind the check knows, notAStream: anything else (a web page, an empty list).
        StreamCheckKind kind = StreamCheckKind::unknown;
        // For hls: videoHls, wrappedVideoHls or imageSequence.
        SegmentKind segmentKind = SegmentKind::unknown;
        qint64 wrappedVideoOffset = 0;
        // The playlist as fetched (hls only).
        QString playlistText;
        // From the start until the first media bytes were in.
        std::chrono::milliseconds firstMedia{0};
    };
    // Throws UpstreamError (with the refused status, if any) when a request fails.
    // `group` ties its requests to cancelGroup().
    QCoro::Task<StreamCheck> checkStream(QUrl url, HeaderMap headers, quint64 group = 0);
    // The loopback playlist of a checked HLS stream for a session of this server: its whole
    // playlist tree registered to the session, segments repaired as the check found them.
    QCoro::Task<QUrl> proxiedPlaylistFor(QString token, QUrl url, HeaderMap headers, StreamCheck check);
    // A number for the requests of one caller, and their end: each running request of the
    // group fails with `message` at once, and so does every later one.
    quint64 newGroup() { return ++m_lastGroup; }
    void cancelGroup(quint64 group, const QString &message);
    // Stops listening, drops open connections and forgets every session and record.
    QCoro::Task<> close();

    bool isListening() const { return m_http != nullptr; }
    quint16 port() const;
    const RivexPlayerLog &log() const { return m_log; }
    const RivexPlayerServerPolicy &policy() const { return m_policy; }

    // Entries per table, for tests and diagnostics.
    struct TableSizes {
        qsizetype sessions = 0;
        qsizetype imageRecords = 0;
        qsizetype manifestTexts = 0;
        qsizetype manifestSources = 0;
        qsizetype mediaRecords = 0;
        qsizetype upstreamRequests = 0;
        qsizetype histories = 0;
    };
    TableSizes tableSizes() const;

private:
    struct History;
    struct SegmentFetch;
    class RewindFolder;

    // Every record carries the group of the session it was made for (0: none), the index key
    // it is found under without its URL (`context`), and how many listings name it now.
    struct ManifestSource {
        QUrl url;
        HeaderMap headers;
        qint64 stripPrefixBytes = -1;
        int depth = 0;
        // When its text was fetched, while no player has been served that text yet.
        std::optional<std::chrono::steady_clock::time_point> unservedSince;
        quint64 group = 0;
        QString context;
        int listings = 0;
        quint64 released = 0;
    };
    struct MediaRecord {
        QString url; // absolute URL text
        HeaderMap headers;
        qint64 stripPrefixBytes = 0;
        quint64 group = 0;
        QString context;
        int listings = 0;
        quint64 released = 0; // the release that made `listings` 0 last
    };
    struct ImageRecord {
        QString url; // absolute URL text
        HeaderMap headers;
        quint64 group = 0;
        QString context;
        int listings = 0;
        quint64 released = 0;
    };
    enum class RecordKind : char { media = 'm', resource = 'r', image = 'i', manifest = 'p' };
    // What one playlist (or one probed picture list) currently names, so that its next
    // rewrite hands out the same tokens, and what it named before, until those records go.
    struct Listing {
        // A line's text with its hash kept beside it: a lookup then rejects the other keys
        // on its probe path by their hash, without reading their text. The lines of a live
        // list tend to share their length and differ only near their end, so comparing text
        // costs a cache miss and a long compare per key passed.
        struct Key {
            explicit Key(const QString &line)
                : text(line)
                , hash(qHash(line, QHashSeed::globalSeed())) {}
            QString text;
            size_t hash = 0;
            friend bool operator==(const Key &a, const Key &b) {
                return a.hash == b.hash && a.text == b.text;
            }
            struct Hash {
                size_t operator()(const Key &key) const noexcept { return key.hash; }
            };
        };
        struct Entry {
            QString token;
            QString path; // the proxy path handed out
            RecordKind kind = RecordKind::media;
            quint64 seen = 0; // the last rewrite that named it
            // The rewrite whose order (see `order`) placed it last, and where.
            quint64 orderOf = 0;
            size_t orderIndex = 0;
        };
        // Nodes stay where they are while others come and go, so an order can point at them.
        using Entries = std::unordered_map<Key, Entry, Key::Hash>;
        using Node = Entries::value_type;
        struct Retired {
            QString token;
            RecordKind kind = RecordKind::media;
            quint64 release = 0;
            quint64 rewrite = 0; // the rewrite that no longer named it
            std::chrono::steady_clock::time_point at;
        };
        Entries entries; // by URI line, or by kind and URL for attributes
        // The segment lines of the latest rewrite that completed, in their order. The next answer
        // of a live list names most of them again, in the same order: a rewrite compares each
        // line with the one it expects next, reading in order, instead of looking it up (a cache
        // miss or two per line in a large table).
        std::shared_ptr<const std::vector<Node *>> order;
        quint64 orderOf = 0;       // the rewrite that made `order`
        quint64 erasures = 0;      // counts removals of entries
        quint64 orderErasures = 0; // `erasures` when `order` was made: it holds only while equal
        // What the refresh that made `order` read and wrote, marked at the end of each of its
        // segment lines (`marks[i]` after the line of `order[i]`). A live window repeats most of
        // its previous answer: the next refresh compares a run of lines with what was read
        // after a mark in one go and, where they are the same, copies what was written for
        // them instead of rewriting each line.
        struct Replay {
            struct Mark {
                qsizetype inputEnd = 0;  // in `input`, after the line and its line break
                qsizetype outputEnd = 0; // in `output`, after the line's rewrite
                qint64 entries = 0;      // lines naming something to fetch, up to here
                // Stretches between marks up to here with a line other than a segment, its
                // #EXTINF, a blank or a tag without a URI: such lines are never copied.
                qint64 irregular = 0;
            };
            QString input; // as decoded
            QString output;
            std::vector<Mark> marks;
            quint64 orderOf = 0;
            quint64 changes = 0; // the listing's `changes` when it was made: it holds only while equal
        };
        std::shared_ptr<const Replay> replay;
        // Room for the next refresh of a long list, left by the ones before it: what it reads
        // and what it writes go there, instead of into new memory the system has to map.
        QString spareInput;
        QString spareOutput;
        std::vector<Replay::Mark> spareMarks;
        // Counts removals of entries and entries that came to name another record: a copied
        // rewrite is right only while neither happened since it was made.
        quint64 changes = 0;
        std::deque<Retired> retired; // oldest first
        quint64 started = 0;         // rewrites begun
        qsizetype seenByLatest = 0;  // entries the rewrite numbered `started` has named
        quint64 finished = 0;        // the latest rewrite that completed
        std::chrono::milliseconds targetDuration{0};
        quint64 group = 0;
    };
    struct SegmentProbe {
        SegmentKind kind = SegmentKind::unknown;
        QString firstContentType;
        QString signature;
        qint64 wrappedVideoOffset = 0;
        int status = 0;
    };
    // How many more child playlists one probe or refresh may fetch, and the group of what
    // it registers and requests.
    struct TreeBudget {
        int fetchesLeft = 0;
        qint64 entriesLeft = 0;
        quint64 group = 0;
    };
    // A playlist fetch. With `sniff`, a body that does not start like a playlist is not read
    // on: `isPlaylist` is false and `prefix` holds its first bytes.
    struct FetchedText {
        QString text;
        QByteArray prefix;
        QString contentType;
        bool isPlaylist = true;
    };
    // Keeps an upstream request known to the server while it runs, so that cancelGroup and
    // close() can end it.
    class TrackedClient {
    public:
        TrackedClient(RivexPlayerServer &server, UpstreamClient &client, quint64 group);
        ~TrackedClient();
        TrackedClient(const TrackedClient &) = delete;
        TrackedClient &operator=(const TrackedClient &) = delete;

    private:
        QPointer<RivexPlayerServer> m_server;
        UpstreamClient *m_client;
    };
    // Whether the server a coroutine started on is still the open one.
    struct Lifeline {
        QPointer<RivexPlayerServer> server;
        quint64 epoch = 0;
        // close() and destruction move the epoch on; a server that never listened may still
        // check streams.
        bool alive() const { return server && server->m_epoch == epoch; }
        void check() const;
    };

    Lifeline lifeline() { return {this, m_epoch}; }
    QString newToken();

    void handleRequest(const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response);
    bool isTrustedRequest(const http::HttpRequest &request) const;
    void writeAsset(const QString &asset, http::HttpResponse &response) const;
    void writeSessionResponse(const QString &token, http::HttpResponse &response);
    void writeReportResponse(const QString &token, const http::HttpRequest &request,
                             http::HttpResponse &response);

    QCoro::Task<> writeHlsProbeResponse(http::HttpRequest request,
                                        std::shared_ptr<http::HttpResponse> response);
    // The probe's answer for a stream: what it is and the proxied playlist to play (or the
    // answer's error form), and the log event that goes with it once it is handed out.
    struct StreamAnalysis {
        json::OrderedJson answer;
        QString event; // none for the answers that log nothing
        RivexPlayerLog::Fields fields;
    };
    QCoro::Task<StreamAnalysis> analyseStream(QUrl url, HeaderMap headers, quint64 group);
    // A page's first act is to ask for its stream's analysis, a good second after its window
    // was started: the analysis begins as soon as the session is made, and the page's probe
    // takes its answer (or waits for it) instead of starting over.
    struct EarlyProbe {
        QUrl url;
        HeaderMap headers;
        std::optional<StreamAnalysis> analysis;
        bool logged = false;
        std::chrono::steady_clock::time_point answeredAt;
        std::vector<Wakeup> waiters;
    };
    void startEarlyProbe(const QString &token, quint64 group, const json::OrderedJson &session);
    static QCoro::Task<> runEarlyProbe(QPointer<RivexPlayerServer> server, std::shared_ptr<EarlyProbe> probe,
                                       quint64 group);
    // The session's early analysis when it is of this stream and still fresh.
    std::shared_ptr<EarlyProbe> earlyProbeFor(const QString &token, const QUrl &url,
                                              const HeaderMap &headers);
    QCoro::Task<> writeHlsManifestResponse(QString token, std::shared_ptr<http::HttpResponse> response);
    QCoro::Task<> writeHlsMediaResponse(QString token, http::HttpRequest request,
                                        std::shared_ptr<http::HttpResponse> response);
    QCoro::Task<> writeHlsImageResponse(QString token, std::shared_ptr<http::HttpResponse> response);

    QCoro::Task<QString> httpGetText(QUrl uri, HeaderMap headers, std::shared_ptr<TreeBudget> budget);
    QCoro::Task<FetchedText> httpGetPlaylist(QUrl uri, HeaderMap headers, std::shared_ptr<TreeBudget> budget,
                                             bool sniff);
    QCoro::Task<SegmentProbe> probeHlsSegment(QUrl uri, HeaderMap headers, quint64 group = 0);
    void failClients(const QString &message, std::optional<quint64> group);
    void dropGroupRecords(quint64 group);
    // Whether records of this group may still be registered: no group, or one (a session's or
    // a check's) that has not been cancelled. checkGroup() throws where this is false.
    bool isGroupLive(quint64 group) const;
    // A request for a record of the session whose group this is.
    void touchGroup(quint64 group);

    QCoro::Task<QString> proxyHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers, int depth,
                                              qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget);
    // `listingId`: the playlist's token; its listing remembers what the rewrite hands out.
    QCoro::Task<QString> rewriteHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers, int depth,
                                                qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget,
                                                QString listingId);
    // One pass of a playlist's rewrite, fed a line at a time: by rewriteHlsPlaylistTree from a
    // whole text, or by a refresh from the upstream's body as it arrives.
    struct TreeRewrite {
        TreeRewrite(RivexPlayerServer &server, QUrl uri, HeaderMap headers, int depth,
                    qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget, QString listingId,
                    qsizetype expectedSize, bool recording = false);
        QUrl uri;
        HeaderMap headers;
        int depth = 0;
        qint64 stripPrefixBytes = 0;
        std::shared_ptr<TreeBudget> budget;
        quint64 group = 0;
        QString listingId;
        std::shared_ptr<Listing> listing;
        bool recording = false;
        quint64 rewrite = 0;
        QString mediaContext;
        QString resourceContext;
        hls::UrlResolver resolver;
        hls::LineWriter out;
        // A URI is a variant only directly below its #EXT-X-STREAM-INF line.
        bool afterVariant = false;
        // The listing's order when this rewrite began, the next line expected in it, and the
        // order this rewrite makes.
        std::shared_ptr<const std::vector<Listing::Node *>> expected;
        quint64 expectedOf = 0;
        quint64 erasures = 0;
        size_t next = 0;
        std::vector<char> met; // by index in `expected`: named by this rewrite
        std::vector<Listing::Node *> order;
        // A refresh keeps what it reads and marks its segment lines for the next one (see
        // Listing::Replay); `replay` is the previous refresh's, while it matches `expected`.
        std::shared_ptr<const Listing::Replay> replay;
        quint64 changes = 0; // the listing's `changes` when this rewrite began
        QString input;
        std::vector<Listing::Replay::Mark> marks;
        qint64 entries = 0;       // lines naming something to fetch, read so far
        qint64 irregular = 0;     // as Replay::Mark::irregular
        bool stretchPlain = true; // no irregular line since the last segment line
        // The index in `expected` of the segment line just met, where a repeated run may follow.
        std::optional<size_t> metAt;
        QString written; // the whole rewrite, once done
    };
    // Where the lines of `text` from `from` on repeat the previous refresh's after the segment
    // line just met, copies the rewrite of the longest run of whole segment stretches it can
    // and accounts their entries: the characters of `text` taken, 0 when none.
    qsizetype copyRepeatedRun(TreeRewrite &pass, QStringView text, qsizetype from, qsizetype inputBase,
                              qint64 maxEntries);
    // Notes that the line just rewritten ends at `inputEnd` of what the pass read.
    static void markLine(TreeRewrite &pass, qsizetype orderBefore, qsizetype inputEnd);
    // The entry of the segment line `line` if this listing named it before: first the line
    // expected next in the previous order, then by lookup. Placed in the pass's order.
    Listing::Node *relistedSegment(TreeRewrite &pass, QStringView line);
    static void placeInOrder(TreeRewrite &pass, Listing::Node &node);
    // Rewrites `line` into `pass.out` unless it names a playlist to fetch first: false then,
    // and rewriteLineFetching takes it.
    // `trimmed` is `line` without the white space around it.
    bool rewriteLineNow(TreeRewrite &pass, QStringView line, QStringView trimmed);
    QCoro::Task<> rewriteLineFetching(TreeRewrite &pass, QString line);
    // Fetches and rewrites a playlist for its refresh. A long answer goes out to the player as
    // it is rewritten (once `response` has begun, a failure aborts it); a short one is
    // returned whole, unsent.
    struct RefreshedText {
        QString text;
        qsizetype sent = 0; // characters of `text` written to the response already
    };
    // `mayStream`: a long answer may go out while it is rewritten.
    QCoro::Task<RefreshedText> refreshHlsPlaylist(QString token, ManifestSource record, HeaderMap headers,
                                                  std::shared_ptr<TreeBudget> budget,
                                                  std::shared_ptr<http::HttpResponse> response,
                                                  bool mayStream);
    QCoro::Task<QString> rewriteHlsUriAttributes(QString line, QUrl uri, HeaderMap headers,
                                                 qint64 stripPrefixBytes, int depth,
                                                 std::shared_ptr<TreeBudget> budget,
                                                 std::shared_ptr<Listing> listing, quint64 rewrite);
    QString proxyHlsVideoManifest(const QString &text, const QUrl &uri, const HeaderMap &headers,
                                  qint64 stripPrefixBytes, quint64 group);
    QString rewriteHlsVideoManifest(const QString &text, const QUrl &uri, const HeaderMap &headers,
                                    qint64 stripPrefixBytes, quint64 group, const QString &listingId);
    QString proxyHlsMediaUrl(const QString &uri, const HeaderMap &headers, qint64 stripPrefixBytes,
                             quint64 group, const QString &context);
    // A key or initialization section: fetched with the stream's headers, bytes unchanged.
    QString proxyHlsResourceUrl(const QString &uri, const HeaderMap &headers, quint64 group,
                                const QString &context);

    // Record keeping shared by the rewrites (rivex_player_server_records.cpp).
    static QString recordContext(RecordKind kind, quint64 group, const HeaderMap &headers,
                                 qint64 stripPrefixBytes, int depth = 0);
    // The token the index holds for `context` + `url`, or none.
    std::optional<QString> indexedToken(const QString &context, const QString &url) const;
    std::shared_ptr<Listing> listingFor(const QString &id, quint64 group);
    // Begins one rewrite of a listing: its number.
    static quint64 beginListingRewrite(Listing &listing) {
        listing.seenByLatest = 0;
        return ++listing.started;
    }
    // Marks `entry` named by `rewrite`.
    static void markSeen(Listing &listing, Listing::Entry &entry, quint64 rewrite) {
        if (entry.seen >= rewrite)
            return;
        entry.seen = rewrite;
        if (rewrite == listing.started)
            ++listing.seenByLatest;
    }
    // The path `listing` handed out for `key` of `kind` before, if it still names it; marks
    // it named by `rewrite`.
    static std::optional<QString> relisted(Listing &listing, quint64 rewrite, const QString &key,
                                           RecordKind kind);
    static Listing::Node *relistedNode(Listing &listing, quint64 rewrite, const QString &key,
                                       RecordKind kind);
    // Lets `listing` name `path` (its token) under `key` in rewrite `rewrite`.
    Listing::Node &hold(Listing &listing, quint64 rewrite, const QString &key, RecordKind kind,
                        const QString &path);
    // Ends a completed rewrite of listing `id`: what it no longer names is released, and
    // released records that have been unlisted long enough are freed. A listing dropped
    // meanwhile lets go of everything it named instead.
    // A whole pass leaves its order of segment lines to the next rewrite.
    void finishListingRewrite(const QString &id, const std::shared_ptr<Listing> &listing, quint64 rewrite,
                              TreeRewrite *pass = nullptr);
    // Forgets a listing and frees every record only it named.
    void dropListing(const QString &id);
    void letGo(Listing &listing);
    int *listingsOf(RecordKind kind, const QString &token);
    void releaseRecord(Listing &listing, const QString &token, RecordKind kind, quint64 rewrite);
    void freeRecord(RecordKind kind, const QString &token);
    // Throws when the group was cancelled (its session dropped, its check ended): nothing
    // more may be registered for it.
    void checkGroup(quint64 group) const;
    // `firstSequence`: the media sequence number of the first segment; each frame carries its own.
    // Frames keep their tokens across probes of the same list (`playlist`).
    json::OrderedJson proxyHlsImageFrames(const QList<hls::MediaSegment> &segments, const QUrl &playlist,
                                          const HeaderMap &headers, qint64 firstSequence, quint64 group);

    // The rewind cache (rivex_player_server_history.cpp).
    // The history a live media playlist of a session is served from, made on the player's
    // first request for it; none where the list cannot have one.
    std::shared_ptr<History> historyFor(const QString &manifestToken, quint64 group, const QString &playlist);
    // The answer a player gets for a playlist that has a history.
    QString servedHistoryPlaylist(History &history, const QString &playlist);
    QCoro::Task<> writeHlsHistoryResponse(QString historyId, QString segment,
                                          std::shared_ptr<http::HttpResponse> response);
    void writeRewindStatus(const QString &sessionToken, http::HttpResponse &response);
    void writeRecordResponse(const QString &sessionToken, const http::HttpRequest &request,
                             http::HttpResponse &response);
    // The bytes of a history's segment: kept ones from disk, others fetched (once, however many
    // ask) and kept. Throws when they cannot be had.
    QCoro::Task<QByteArray> historySegmentBytes(std::shared_ptr<History> history, qint64 number);
    QCoro::Task<QByteArray> fetchUnwrapped(QUrl url, HeaderMap headers, qint64 stripPrefixBytes,
                                           quint64 group);
    void keepSegment(History &history, qint64 number, const QByteArray &bytes);
    void stopKeeping(History &history, const QString &notice);
    void deleteKept(History &history, const std::vector<hls::LiveHistory::Segment> &segments);
    qint64 nextBackgroundSegment(const History &history) const;
    // Recording (rivex_player_server_recording.cpp).
    void feedRecorder(History &history);
    void stopRecording(History &history, const QString &notice);
    json::OrderedJson recordingStatus(const History *history) const;
    void dropHistoriesOf(quint64 group);
    void startHistoryFetcher();
    QCoro::Task<> runHistoryFetcher();

    RivexPlayerServerPolicy m_policy;
    RivexPlayerLog m_log;
    RewindSettings m_rewind;
    std::unique_ptr<RewindFolder> m_rewindFolder;
    QHash<QString, std::shared_ptr<History>> m_histories; // by history id
    QHash<QString, QString> m_historyOfManifest;          // manifest token -> history id
    QHash<quint64, QString> m_activeHistory;              // session group -> history asked for last
    bool m_historyFetcherRunning = false;
    int m_lastHistorySerial = 0;
    std::shared_ptr<platform::SecureRandom> m_random;
    // Kept-alive connections to the origins, shared by the playlist, segment and picture
    // fetches (the segment probe keeps a client of its own, closed after each probe).
    std::unique_ptr<UpstreamPool> m_upstream;
    QByteArray m_tokenPool; // random bytes not yet used for a token
    qsizetype m_tokenPoolPosition = 0;
    QString m_pageAsset;
    http::HttpServer *m_http = nullptr; // owned as a child while listening
    std::optional<QUrl> m_pageUri;
    quint64 m_epoch = 0;

    QHash<QString, json::OrderedJson> m_sessions;
    QHash<QString, std::shared_ptr<EarlyProbe>> m_earlyProbes; // by session token
    ReportHandler m_reportHandler;
    QHash<QString, quint64> m_sessionGroups;
    QHash<quint64, std::chrono::steady_clock::time_point> m_groupActivity; // per live session group
    quint64 m_lastGroup = 0;
    QHash<UpstreamClient *, quint64> m_clients; // running upstream requests and their groups
    QHash<quint64, QString> m_cancelledGroups; // recent cancelled groups and why: later requests fail at once
    QHash<QString, ImageRecord> m_imageRecords;
    QHash<QString, QString> m_manifestTexts;
    QHash<QString, ManifestSource> m_manifestSources;
    QHash<QString, MediaRecord> m_mediaRecords;
    // Record context + URL -> token: a thing listed again keeps its token and record.
    QHash<QString, QString> m_recordIndex;
    // By manifest token, or by the key of a probed picture list.
    QHash<QString, std::shared_ptr<Listing>> m_listings;
    quint64 m_lastRelease = 0;
};

} // namespace tarvo
