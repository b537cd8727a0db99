#pragma once

#include "reference_backend/http_exchange.h"
#include "reference_backend/media_library.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace tarvo::backend {

struct StreamGuard;

// The sample streams and pages under /media:
//   status                         readiness of the generated media (JSON)
//   vod/, multi/, frames/, dash/, dash-clearkey/   the generated files
//   live/index.m3u8                a sliding window over the on-demand segments
//   dying/index.m3u8               the same live stream, but it dies part-way: from the first
//                                  request it plays dyingLifeMs, then its playlist stops
//                                  advancing and, kDyingFreezeMs later, its segments answer
//                                  404; dead for kDyingRestMs, the next request starts it anew
//   protected/, protected-ua/      the on-demand stream behind a Referer (and User-Agent) check
//   wrapped-png/, wrapped-jpeg/    segments served as pictures with the TS bytes behind them
//   audio/index.m3u8               audio-only HLS: ID3-tagged packed AAC segments
//   aes/index.m3u8                 the on-demand stream encrypted with AES-128, segments and key
//                                  served as application/octet-stream
//   fmp4-styp/, fmp4-sidx/, fmp4-emsg/   fMP4 HLS (master.m3u8) whose segments start with that
//                                  box, served as application/octet-stream
//   daddy/stream/stream-51.php     a live-TV stream page with an ad frame and a player frame
//   daddy/premiumtv/daddylivehd.php?id=51   the player frame, address inside atob("...")
//   daddy/hls/                     the live stream that frame leads to (Referer checked)
//   embed/player.html              a web page that plays the stream with hls.js, with ads
//   web/hls.min.js                 the bundled hls.js
class MediaRoutes {
public:
    MediaRoutes(MediaLibrary &library, QString baseUrl);

    void handle(const ExchangePtr &exchange);

    // The clock of the live playlists; replaceable in tests.
    std::function<qint64()> nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    qint64 dyingLifeMs = 40000;
    static constexpr qint64 kDyingFreezeMs = 6000;
    static constexpr qint64 kDyingRestMs = 120000;

private:
    void status(const ExchangePtr &exchange);
    bool requireReady(const ExchangePtr &exchange);
    bool passes(const ExchangePtr &exchange, const StreamGuard &guard);
    void serveFile(const ExchangePtr &exchange, const QString &folder, const QString &name,
                   const QByteArray &prefix = {}, const QByteArray &contentType = {});
    void serveOnDemand(const ExchangePtr &exchange, const QString &name);
    void serveWrapped(const ExchangePtr &exchange, const QString &name, bool png);
    void serveEncrypted(const ExchangePtr &exchange, const QString &name);
    // `firstBox`: "styp" (as ffmpeg writes them), "sidx" (styp dropped) or "emsg" (an event
    // message in front of the fragment).
    void serveFragments(const ExchangePtr &exchange, const QString &name, const QString &firstBox);
    void serveLive(const ExchangePtr &exchange, const QString &segmentPrefix);
    void serveDying(const ExchangePtr &exchange, const QString &name);
    void servePage(const ExchangePtr &exchange, const QByteArray &page);
    QByteArray onDemandPlaylist(const QString &extension) const;

    // The sample sources of every outcome a source check can have (/media/checks/<name>/...).
    void serveCheckSample(const ExchangePtr &exchange, const QString &sample);

    MediaLibrary &m_library;
    QString m_baseUrl;
    // Requests of the sample that never answers, held open (the oldest are dropped).
    QList<ExchangePtr> m_unanswered;
    // When the dying sample's current life began (ms since the epoch; 0: never).
    qint64 m_dyingBornMs = 0;
};

} // namespace tarvo::backend
