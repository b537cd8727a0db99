// What handing a stream to an outside player through the app's player server costs at launch.
//
// An origin on 127.0.0.1 answers every request after a fixed delay (a network round trip,
// --origin-delay-ms, default 20). Measured, medians of --runs (default 15):
//   baseline   what any player does first on its own: the playlist, then the first
//              segment's first bytes (two requests to the origin)
//   direct     the hand-off's check of a plain stream (the player then starts directly)
//   through    the check of a disguised stream, its playlist tree and session on the server
//   + playlist the same, plus the player's first request for the loopback playlist
// and each as a ratio to the baseline.
#include "desktop/features/player/outside_player_handoff.h"
#include "http_server/http_server.h"

#include "bench_command_line.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tarvo;

namespace {

QByteArray tsBytes(qsizetype size) {
    QByteArray out;
    out.reserve(size);
    while (out.size() + 188 <= size) {
        QByteArray packet(188, char(0x11));
        packet[0] = 0x47;
        out.append(packet);
    }
    return out;
}

QByteArray playlist(const QString &extension) {
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 10; ++i)
        text += "#EXTINF:4.000,\nseg" + QByteArray::number(i) + extension.toUtf8() + '\n';
    return text + "#EXT-X-ENDLIST\n";
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

QCoro::Task<> get(QNetworkAccessManager &network, QUrl url, qint64 readBytes) {
    QNetworkRequest request(url);
    if (readBytes > 0)
        request.setRawHeader("Range", "bytes=0-" + QByteArray::number(readBytes - 1));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("request failed: " + reply->errorString().toStdString());
    reply->readAll();
}

QCoro::Task<int> run(int runs, int delayMs) {
    const QByteArray segment = tsBytes(1024 * 1024);
    QFile pngFile(QStringLiteral(BENCH_PNG_FIXTURE));
    if (!pngFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing %s\n", BENCH_PNG_FIXTURE);
        co_return 1;
    }
    const QByteArray wrapped = pngFile.readAll() + segment;
    http::HttpServer origin(
        [&](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
            QByteArray body;
            QByteArray type;
            if (request.path.endsWith(u".m3u8")) {
                body = playlist(request.path.startsWith(u"/wrapped/") ? ".png" : ".ts");
                type = "application/vnd.apple.mpegurl";
            } else if (request.path.endsWith(u".png")) {
                body = wrapped;
                type = "image/png";
            } else {
                body = segment;
                type = "video/mp2t";
            }
            // Ranges as a real origin answers them: the probe reads 4 KiB.
            int status = 200;
            const QByteArray range = request.header("Range");
            if (range.startsWith("bytes=0-")) {
                const qsizetype last = range.mid(8).toLongLong();
                body = body.left(last + 1);
                status = 206;
            }
            QTimer::singleShot(delayMs, [response, status, type, body] {
                response->send(status, {{"Content-Type", type}}, body);
            });
        });
    if (!origin.listen(0)) {
        std::fprintf(stderr, "cannot listen\n");
        co_return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(origin.port());
    RivexPlayerServer server;
    OutsidePlayerHandoff handoff(server);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);

    QList<double> baseline, direct, through, throughPlaylist;
    for (int i = 0; i < runs + 1; ++i) { // the first run warms up and is not counted
        QElapsedTimer clock;
        clock.start();
        {
            QNetworkAccessManager fresh; // a player starts with no open connection
            fresh.setProxy(QNetworkProxy::NoProxy);
            // Named arguments: g++ 12 destroys temporaries of a co_await's call twice.
            const QUrl playlistUrl(base + "/plain/index.m3u8");
            const QUrl segmentUrl(base + "/plain/seg0.ts");
            co_await get(fresh, playlistUrl, 0);
            co_await get(fresh, segmentUrl, 4096);
        }
        const double b = clock.nsecsElapsed() / 1e6;

        clock.restart();
        const StreamMediaSource plainSource{base + "/plain/index.m3u8", {}};
        const StreamMediaSource disguisedSource{base + "/wrapped/index.m3u8", {}};
        const QString title = QStringLiteral("bench");
        const OutsidePlayerPlan plain = co_await handoff.prepare(ExternalPlayer::mpvNet, plainSource, title);
        const double d = clock.nsecsElapsed() / 1e6;

        clock.restart();
        const OutsidePlayerPlan disguised =
            co_await handoff.prepare(ExternalPlayer::mpvNet, disguisedSource, title);
        const double t = clock.nsecsElapsed() / 1e6;
        const QUrl loopbackPlaylist(disguised.url);
        co_await get(network, loopbackPlaylist, 0);
        const double tp = clock.nsecsElapsed() / 1e6;

        if (plain.route != OutsidePlayerPlan::Route::direct ||
            disguised.route != OutsidePlayerPlan::Route::server) {
            std::fprintf(stderr, "unexpected routes\n");
            co_return 1;
        }
        if (i == 0)
            continue;
        baseline << b;
        direct << d;
        through << t;
        throughPlaylist << tp;
    }
    const double mb = median(baseline);
    std::printf("origin round trip %d ms, %d runs (medians)\n", delayMs, runs);
    std::printf("baseline (player's own playlist + first bytes): %7.1f ms  1.00\n", mb);
    std::printf("hand-off check, plain stream (direct):          %7.1f ms  %.2f\n", median(direct),
                median(direct) / mb);
    std::printf("hand-off, disguised stream (through server):    %7.1f ms  %.2f\n", median(through),
                median(through) / mb);
    std::printf("  + the player's first loopback playlist:       %7.1f ms  %.2f\n", median(throughPlaylist),
                median(throughPlaylist) / mb);
    std::printf("server table after %d hand-offs: %lld sessions, %lld media records\n", 2 * (runs + 1),
                static_cast<long long>(server.tableSizes().sessions),
                static_cast<long long>(server.tableSizes().mediaRecords));
    co_return 0;
}

} // namespace

int main(int argc, char **argv) {
    tarvo::bench::BenchCommandLine commandLine(
        "handoff_bench",
        "What handing a stream to an outside player through the app's player server costs at\n"
        "launch, against what any player does first on its own (medians, and ratios to that).");
    commandLine.number("runs", "rounds to take the medians of (default 15)", 1)
        .number("origin-delay-ms", "the origin's delay before each answer (default 20)", 0)
        .parse(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = commandLine.number("runs", 15);
    const int delayMs = commandLine.number("origin-delay-ms", 20);
    int exitCode = 0;
    QTimer::singleShot(0, [&] {
        [](int r, int d, int &code) -> QCoro::Task<> {
            try {
                code = co_await run(r, d);
            } catch (const std::exception &error) {
                std::fprintf(stderr, "%s\n", error.what());
                code = 1;
            }
            QCoreApplication::exit(code);
        }(runs, delayMs, exitCode);
    });
    app.exec();
    return exitCode;
}
