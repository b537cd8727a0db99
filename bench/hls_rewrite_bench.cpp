// Playlist rewriting cost of the player server, printed against a baseline measured in the
// same run (never asserted):
//   - a 10,000-segment media playlist: serving the proxied playlist (fetch + rewrite +
//     registration of 10,000 segments) against fetching the same playlist directly;
//   - a master with 8 variants: the proxied master (9 fetches + rewrites) against the same 9
//     fetches made directly one after another;
//   - the flat rewrite alone, against splitting and joining the same lines.
#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "http_server/http_server.h"

#include "bench_command_line.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tarvo;

namespace {

using Clock = std::chrono::steady_clock;

// Runs f `rounds` times, timing each call on the steady clock in milliseconds, then sorts the
// times and takes the one at index size / 2. With 21 rounds that is index 10, the true middle;
// with an even count it would be the upper of the two middle values.
template <class F> double medianMs(int rounds, F &&f) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One GET on a fresh client, as the server makes its own upstream requests.
QByteArray get(const QUrl &url, const QByteArray &referer = {}) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer);
    QNetworkReply *reply = network.get(request);
    // A nested event loop, not a blocking wait: the origin and the player server live on this same
    // thread, and they can only accept and answer the request while this loop dispatches their
    // events.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The body is returned whatever the status, so a path the origin does not know gives its empty
    // 404 body.
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// A finished (ENDLIST) playlist of `segments` entries of 6.006 s each, with relative URIs. For
// example, segments 2 and prefix "media/" give media/segment-0.ts?token=abcdef and
// media/segment-1.ts?token=abcdef.
QByteArray mediaPlaylist(int segments, const QByteArray &prefix) {
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:1\n";
    for (int i = 0; i < segments; ++i)
        text += "#EXTINF:6.006,\n" + prefix + "segment-" + QByteArray::number(i) + ".ts?token=abcdef\n";
    return text + "#EXT-X-ENDLIST\n";
}

} // namespace

int main(int argc, char **argv) {
    tarvo::bench::BenchCommandLine(
        "hls_rewrite_bench", "Playlist rewriting cost of the player server against fetching the same\n"
                             "playlists directly: a 10,000-segment playlist, a master of 8 variants, and\n"
                             "the flat rewrite alone.")
        .parse(argc, argv);
    QCoreApplication app(argc, argv);
    // An odd count, so each median is a single middle measurement.
    constexpr int kRounds = 21;

    // Request path to body, and the only content the origin serves.
    QHash<QString, QByteArray> files;
    files.insert(QStringLiteral("/long.m3u8"), mediaPlaylist(10000, "media/"));
    QByteArray master = "#EXTM3U\n";
    // Variant v declares BANDWIDTH (v + 1) * 500000, so 500000 up to 4000000 for v = 7. Its URI,
    // v{v}/index.m3u8, is relative to the master, and behind it sits a 30-segment playlist with
    // unprefixed segment URIs.
    for (int v = 0; v < 8; ++v) {
        master +=
            "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number((v + 1) * 500000) + ",RESOLUTION=1280x720\n";
        master += "v" + QByteArray::number(v) + "/index.m3u8\n";
        files.insert(QStringLiteral("/v%1/index.m3u8").arg(v), mediaPlaylist(30, QByteArray()));
    }
    files.insert(QStringLiteral("/master.m3u8"), master);
    http::HttpServer origin(
        [&files](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
            // Any path missing from `files` gets a 404 with the empty body that QHash::value
            // returns for an absent key.
            response->send(files.contains(request.path) ? 200 : 404,
                           {{"Content-Type", "application/vnd.apple.mpegurl"}}, files.value(request.path));
        });
    origin.listen();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(origin.port());

    QTemporaryDir dir;
    // The log goes inside the temporary directory, which is removed with `dir` when main returns.
    RivexPlayerServer server({}, RivexPlayerLog(dir.filePath(QStringLiteral("log"))));
    QCoro::waitFor(server.start());
    // One session token, read from the token query item of the session URI, serves both probes
    // below.
    const QString token =
        QUrlQuery(server.createSessionUri(json::OrderedJson::object())).queryItemValue("token");
    // Asks the server's /hls_probe for an upstream URL. The URL is percent-encoded, and a
    // percent-encoded JSON object of headers carries a Referer. The answer's manifestUrl is a path
    // on the player server, so the result is the server's own address plus that path, and the
    // timed GETs below fetch the rewritten playlist.
    const auto proxied = [&](const QString &path) {
        QUrl probe(QStringLiteral("http://127.0.0.1:%1/hls_probe").arg(server.port()));
        probe.setQuery(QStringLiteral("token=") + token + QStringLiteral("&url=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(base + path)) +
                       QStringLiteral("&headers=%7B%22Referer%22%3A%22https%3A%2F%2Fsite.example%2F%22%7D"));
        const auto answer = json::parse(get(probe));
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()) +
                    json::toQString((*answer)["manifestUrl"]));
    };

    // 10,000 segments.
    const QUrl longPlaylist = proxied(QStringLiteral("/long.m3u8"));
    // Both sides use a fresh client per round, so proxyLong - directLong is the server's extra
    // work for a whole playlist: its upstream fetch, the rewrite and the registration of the
    // segments.
    const double directLong = medianMs(kRounds, [&] { get(QUrl(base + QStringLiteral("/long.m3u8"))); });
    const double proxyLong = medianMs(kRounds, [&] { get(longPlaylist); });
    std::printf("10,000-segment playlist (%.0f KB): direct fetch %.2f ms, proxied (fetch + rewrite) %.2f ms, "
                "rewrite cost %.2f ms, ratio %.2f\n",
                double(files.value(QStringLiteral("/long.m3u8")).size()) / 1024, directLong, proxyLong,
                proxyLong - directLong, proxyLong / directLong);

    // Master with 8 variants.
    const QUrl masterPlaylist = proxied(QStringLiteral("/master.m3u8"));
    // Nine sequential fetches, the master and then each of the 8 variants, to match the nine
    // upstream fetches the proxied master makes.
    const double directMaster = medianMs(kRounds, [&] {
        get(QUrl(base + QStringLiteral("/master.m3u8")));
        for (int v = 0; v < 8; ++v)
            get(QUrl(base + QStringLiteral("/v%1/index.m3u8").arg(v)));
    });
    const double proxyMaster = medianMs(kRounds, [&] { get(masterPlaylist); });
    std::printf(
        "master with 8 variants: 9 direct fetches %.2f ms, proxied master %.2f ms, difference %.2f ms, "
        "ratio %.2f\n",
        directMaster, proxyMaster, proxyMaster - directMaster, proxyMaster / directMaster);

    // The flat rewrite alone (tokens as the server makes them), against splitting and joining.
    const QString text = QString::fromUtf8(files.value(QStringLiteral("/long.m3u8")));
    // The base that relative URIs in `text` are resolved against, as they would be for the real
    // upstream.
    const QUrl upstream(base + QStringLiteral("/long.m3u8"));
    // 18 random bytes in unpadded base64url give 24-character tokens (18 is divisible by 3, so no
    // padding is dropped).
    platform::SystemSecureRandom random;
    QHash<QString, QString> records;
    // The floor for the flat rewrite: splitting the text into lines and joining them back, with
    // nothing rewritten.
    const double splitJoin = medianMs(kRounds, [&] { hls::joinLines(hls::splitLines(text)); });
    const double flat = medianMs(kRounds, [&] {
        // Cleared each round, so every round inserts 10,000 fresh records instead of growing the
        // hash across all 21 rounds.
        records.clear();
        // The first callback registers each media URL under a new token and answers its proxy
        // path; the second answers an empty string for every URL it is given.
        hls::rewriteFlat(
            text, upstream,
            [&](const QString &url) {
                const QString t = QString::fromLatin1(random.bytes(18).toBase64(
                    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
                records.insert(t, url);
                return hls::proxyPath(u"hls_media", t, hls::segmentExtension(url, -1));
            },
            [](const QString &) { return QString(); });
    });
    std::printf("flat rewrite of 10,000 segments: %.2f ms (split + join alone %.2f ms, ratio %.1f)\n", flat,
                splitJoin, flat / splitJoin);
    return 0;
}
