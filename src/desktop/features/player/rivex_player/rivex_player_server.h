#pragma once

#include "desktop/features/player/header_map.h"
#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/rivex_player_log.h"
#include "desktop/features/player/rivex_player/rivex_player_server_policy.h"
#include "http_server/http_server.h"
#include "platform/secure_random.h"
#include "shared/util/json.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo {

// The loopback HTTP server of one Rivex Player window. It serves the player page and its
// session, analyses a stream (/hls_probe), and proxies HLS: playlists are rewritten so that
// every child playlist and segment comes back through this server, which adds the stream's
// request headers and cuts picture wrappers off disguised segments.
//
// Only requests addressed to this server (Host 127.0.0.1:PORT or localhost:PORT) from its
// own page or from a program (no foreign Origin or Sec-Fetch-Site) are served, and only GET
// and HEAD; the probe also needs the token of a live session.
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
    };
    TableSizes tableSizes() const;

private:
    struct ManifestSource {
        QUrl url;
        HeaderMap headers;
        qint64 stripPrefixBytes = -1;
        int depth = 0;
        // When its text was fetched, while no player has been served that text yet.
        std::optional<std::chrono::steady_clock::time_point> unservedSince;
    };
    struct MediaRecord {
        QString url; // absolute URL text
        HeaderMap headers;
        qint64 stripPrefixBytes = 0;
    };
    struct ImageRecord {
        QString url; // absolute URL text
        HeaderMap headers;
    };
    struct SegmentProbe {
        QString kind;
        QString firstContentType;
        QString signature;
        qint64 wrappedVideoOffset = 0;
    };
    // How many more child playlists one probe or refresh may fetch.
    struct TreeBudget {
        int fetchesLeft = 0;
        qint64 entriesLeft = 0;
    };
    // Whether the server a coroutine started on is still the open one.
    struct Lifeline {
        QPointer<RivexPlayerServer> server;
        quint64 epoch = 0;
        bool alive() const { return server && server->m_epoch == epoch && server->m_http; }
        void check() const;
    };

    Lifeline lifeline() { return {this, m_epoch}; }
    QString newToken();

    void handleRequest(const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response);
    bool isTrustedRequest(const http::HttpRequest &request) const;
    void writeAsset(const QString &asset, http::HttpResponse &response) const;
    void writeSessionResponse(const QString &token, http::HttpResponse &response);

    QCoro::Task<> writeHlsProbeResponse(http::HttpRequest request,
                                        std::shared_ptr<http::HttpResponse> response);
    QCoro::Task<> writeHlsManifestResponse(QString token, std::shared_ptr<http::HttpResponse> response);
    QCoro::Task<> writeHlsMediaResponse(QString token, http::HttpRequest request,
                                        std::shared_ptr<http::HttpResponse> response);
    QCoro::Task<> writeHlsImageResponse(QString token, std::shared_ptr<http::HttpResponse> response);

    QCoro::Task<QString> httpGetText(QUrl uri, HeaderMap headers, std::shared_ptr<TreeBudget> budget);
    QCoro::Task<SegmentProbe> probeHlsSegment(QUrl uri, HeaderMap headers);

    QCoro::Task<QString> proxyHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers, int depth,
                                              qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget);
    QCoro::Task<QString> rewriteHlsPlaylistTree(QString text, QUrl uri, HeaderMap headers, int depth,
                                                qint64 stripPrefixBytes, std::shared_ptr<TreeBudget> budget);
    QCoro::Task<QString> rewriteHlsUriAttributes(QString line, QUrl uri, HeaderMap headers,
                                                 qint64 stripPrefixBytes, int depth,
                                                 std::shared_ptr<TreeBudget> budget);
    QString proxyHlsVideoManifest(const QString &text, const QUrl &uri, const HeaderMap &headers,
                                  qint64 stripPrefixBytes);
    QString rewriteHlsVideoManifest(const QString &text, const QUrl &uri, const HeaderMap &headers,
                                    qint64 stripPrefixBytes);
    QString proxyHlsMediaUrl(const QString &uri, const HeaderMap &headers, qint64 stripPrefixBytes);
    // A key or initialization section: fetched with the stream's headers, bytes unchanged.
    QString proxyHlsResourceUrl(const QString &uri, const HeaderMap &headers);
    // `firstSequence`: the media sequence number of the first segment; each frame carries its own.
    json::OrderedJson proxyHlsImageFrames(const QList<hls::MediaSegment> &segments, const HeaderMap &headers,
                                          qint64 firstSequence);

    RivexPlayerServerPolicy m_policy;
    RivexPlayerLog m_log;
    std::shared_ptr<platform::SecureRandom> m_random;
    QByteArray m_tokenPool; // random bytes not yet used for a token
    qsizetype m_tokenPoolPosition = 0;
    QString m_pageAsset;
    http::HttpServer *m_http = nullptr; // owned as a child while listening
    std::optional<QUrl> m_pageUri;
    quint64 m_epoch = 0;

    QHash<QString, json::OrderedJson> m_sessions;
    QHash<QString, ImageRecord> m_imageRecords;
    QHash<QString, QString> m_manifestTexts;
    QHash<QString, ManifestSource> m_manifestSources;
    QHash<QString, MediaRecord> m_mediaRecords;
};

} // namespace tarvo
