// Live playlist refreshes through the player server, against a local origin whose window slides
// one segment per request, the way a live stream's does between two refreshes of a player.
// Printed in one run (never asserted):
//   - the process's resident memory after registering a 1,000-segment window and after
//     refreshing it many times (default 3,600: six hours of 6-second segments);
//   - the time of one refresh of a 19,000-segment list (fetch + rewrite) against fetching the
//     same list directly;
//   - the longest the event loop went without running while those refreshes ran (a 1 ms timer
//     on the same thread as the server measures the gaps).
// The origin runs in a process of its own (this program again, with --origin), as a stream's
// origin runs on another machine; with --wan-ms N it is reached through a relay that adds a
// network's delay, as it is from a viewer's home.
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "http_server/http_server.h"

#include "bench_command_line.h"
#include "bench_process.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tarvo;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident set of this process in MB, from /proc.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The player. In the app it is the player page, in a process of its own; here it runs on a
// thread of its own, so that reading the answers costs the server's thread nothing, and it keeps
// its network manager, as a player keeps its connection.
class Player {
public:
    Player() {
        m_network->setProxy(QNetworkProxy::NoProxy);
        m_network->moveToThread(&m_thread);
        m_thread.start();
    }
    ~Player() {
        QMetaObject::invokeMethod(
            m_network, [network = m_network] { delete network; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // A GET; the calling thread's loop runs meanwhile.
    QByteArray get(const QUrl &url) {
        QEventLoop loop;
        QByteArray body;
        QMetaObject::invokeMethod(
            m_network,
            [&, url] {
                QNetworkReply *reply = m_network->get(QNetworkRequest(url));
                QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                    body = reply->readAll();
                    if (reply->error() != QNetworkReply::NoError)
                        std::fprintf(stderr, "GET %s failed: %s\n", qPrintable(url.toString()),
                                     qPrintable(reply->errorString()));
                    reply->deleteLater();
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
        loop.exec();
        return body;
    }

private:
    QThread m_thread;
    QNetworkAccessManager *m_network = new QNetworkAccessManager;
};

// A live window of `size` segments starting at sequence `first`.
QByteArray liveWindow(qint64 first, int size) {
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:" +
                      QByteArray::number(first) + '\n';
    text.reserve(text.size() + qsizetype(size) * 64);
    for (qint64 i = first; i < first + size; ++i)
        text += "#EXTINF:6.006,\nmedia/segment-" + QByteArray::number(i) + ".ts?auth=0f3a9c2e71\n";
    return text;
}

// Gaps between the ticks of a 1 ms timer on this thread: how long the loop was kept busy.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }
    void start() {
        m_longest = 0;
        m_last = Clock::now();
        m_timer.start();
    }
    double stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

// The origin: each request of a list moves its window on by one segment. Prints its port.
int runOrigin(int window, int large) {
    qint64 liveFirst = 1;
    qint64 largeFirst = 1;
    http::HttpServer origin([&](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
        QByteArray body;
        if (request.path == u"/live/index.m3u8")
            body = liveWindow(liveFirst++, window);
        else if (request.path == u"/large/index.m3u8")
            body = liveWindow(largeFirst++, large);
        response->send(body.isEmpty() ? 404 : 200, {{"Content-Type", "application/vnd.apple.mpegurl"}}, body);
    });
    if (!origin.listen()) {
        std::fprintf(stderr, "the origin cannot listen\n");
        return 1;
    }
    std::printf("port %d\n", origin.port());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    bench::BenchCommandLine commandLine(
        "live_refresh_bench",
        "Live playlist refreshes through the player server against a local origin whose\n"
        "window slides one segment per request: resident memory before and after many\n"
        "refreshes of a 1,000-segment window, one refresh of a 19,000-segment list against\n"
        "fetching it directly, and the longest event-loop stall while refreshing.");
    commandLine.number("refreshes", "refreshes of the 1,000-segment window (default 3600)", 1)
        .number("window", "segments in the small window (default 1000)", 1)
        .number("large", "segments in the large list (default 19000)", 1)
        .number("rounds", "refreshes of the large list to time (default 15)", 1)
        .number("wan-ms", "reach the origin through a relay adding N ms each way (default 0: plain loopback)", 0)
        .number("origin", "run as the origin only (used by the bench itself)", 0);
    commandLine.parse(argc, argv);
    const int refreshes = commandLine.number("refreshes", 3600);
    const int window = commandLine.number("window", 1000);
    const int large = commandLine.number("large", 19000);
    const int rounds = commandLine.number("rounds", 15);
    QCoreApplication app(argc, argv);
    if (commandLine.isSet("origin"))
        return runOrigin(window, large);

    QProcess originProcess;
    originProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    originProcess.start(QCoreApplication::applicationFilePath(),
                        {"--origin", "1", "--window", QString::number(window), "--large", QString::number(large)});
    QProcess relay;
    const quint16 originPort =
        bench::throughWan(relay, quint16(bench::firstLine(originProcess, QStringLiteral("port ")).toUInt()),
                          commandLine.number("wan-ms", 0));
    if (originPort == 0) {
        std::fprintf(stderr, "the origin did not start\n");
        return 1;
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(originPort);

    QTemporaryDir dir;
    RivexPlayerServer server({}, RivexPlayerLog(dir.filePath(QStringLiteral("log"))));
    QCoro::waitFor(server.start());
    const QString own = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    Player player;

    // The player's first step: the probe registers the list and answers its proxy path.
    const auto probe = [&](const QString &path) {
        const QString token = QUrlQuery(server.createSessionUri(json::OrderedJson::object()))
                                  .queryItemValue(QStringLiteral("token"));
        QUrl url(own + QStringLiteral("/hls_probe"));
        url.setQuery(QStringLiteral("token=") + token + QStringLiteral("&url=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(base + path)) +
                     QStringLiteral("&headers=%7B%22Referer%22%3A%22https%3A%2F%2Fsite.example%2F%22%7D"));
        const std::optional<json::OrderedJson> answer = json::parse(player.get(url));
        if (!answer || !answer->contains("manifestUrl") || !(*answer)["manifestUrl"].is_string()) {
            std::fprintf(stderr, "the probe of %s failed\n", qPrintable(path));
            std::exit(1);
        }
        return QUrl(own + json::toQString((*answer)["manifestUrl"]));
    };

    StallMeter stalls;

    // Memory over a long live session.
    const QUrl live = probe(QStringLiteral("/live/index.m3u8"));
    player.get(live); // the first request is answered from the probe's rewrite
    const double rssBefore = residentMb();
    const qsizetype recordsBefore = server.tableSizes().mediaRecords;
    stalls.start();
    const Clock::time_point liveStart = Clock::now();
    for (int i = 0; i < refreshes; ++i)
        player.get(live);
    const double liveMs = msSince(liveStart);
    const double liveStall = stalls.stop();
    const double rssAfter = residentMb();
    const RivexPlayerServer::TableSizes sizes = server.tableSizes();

    // One refresh of a large list, against the direct fetch of the same list.
    const QUrl largeProxied = probe(QStringLiteral("/large/index.m3u8"));
    player.get(largeProxied);
    const QUrl largeDirect(base + QStringLiteral("/large/index.m3u8"));
    std::vector<double> direct;
    std::vector<double> proxied;
    double largeStall = 0;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point start = Clock::now();
        player.get(largeDirect);
        direct.push_back(msSince(start));
        stalls.start();
        start = Clock::now();
        player.get(largeProxied);
        proxied.push_back(msSince(start));
        largeStall = std::max(largeStall, stalls.stop());
    }
    std::sort(direct.begin(), direct.end());
    std::sort(proxied.begin(), proxied.end());
    const double directMedian = direct[direct.size() / 2];
    const double proxiedMedian = proxied[proxied.size() / 2];

    std::printf("live window of %d segments, %d refreshes (%.1f ms each on average):\n", window, refreshes,
                liveMs / refreshes);
    std::printf("  resident memory after 0 refreshes %.1f MB, after %d refreshes %.1f MB, growth %.1f MB "
                "(goal <= 5 MB)\n",
                rssBefore, refreshes, rssAfter, rssAfter - rssBefore);
    std::printf("  segment records: %lld after 0 refreshes, %lld after %d; playlists %lld\n",
                static_cast<long long>(recordsBefore), static_cast<long long>(sizes.mediaRecords), refreshes,
                static_cast<long long>(sizes.manifestSources));
    std::printf("  longest event-loop stall while refreshing %.1f ms (goal <= 16 ms)\n", liveStall);
    std::printf("list of %d segments, %d rounds (medians): direct fetch %.2f ms, proxied refresh %.2f ms, "
                "ratio %.2f (goal <= 1.5)\n",
                large, rounds, directMedian, proxiedMedian, proxiedMedian / directMedian);
    std::printf("  longest event-loop stall while refreshing %.1f ms (goal <= 16 ms)\n", largeStall);
    bench::stop(relay);
    bench::stop(originProcess);
    return 0;
}
