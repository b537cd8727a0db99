// End-to-end figures of rivex-proxy on loopback, each against a baseline measured in the
// same run (figures are printed, never asserted):
//   1. a ~60 s 1280x720 H.264/AAC HLS stream from an origin that demands a Referer: every
//      segment fetched directly (with the header) and through rivex-proxy, one at a time and
//      8 in parallel, each on a fresh connection and (as browsers and hls.js do) one after
//      another on kept-alive connections: throughput ratio, time to first byte, the proxy's
//      peak RSS;
//   2. the same stream with PNG-wrapped segments, checking the unwrapped bytes;
//   3. one large segment through the proxy with a slow reader: peak RSS for 20 MB and 200 MB.
//
// With --wan-ms N every fetch, direct or through the proxy, reaches the origin through a
// relay that adds N ms each way and a round trip per new connection (bench/wan_relay.cpp).
//
// Usage: rivex_proxy_bench [--seconds N] [--keep DIR] [--wan-ms N] [--proxy PATH]
// The origin runs as a child process of this program (--origin DIR).
#include "bench_command_line.h"
#include "bench_process.h"
#include "curl_reader.h"
#include "http_server/http_awaitables.h"
#include "http_server/http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The origin answers 403 unless the Referer header equals these bytes exactly. Direct fetches send
// it through refererHeader, and the proxy is given it with --header.
const QByteArray kReferer = "https://site.example/";

// ---- Origin (child process) ---------------------------------------------------------------

QByteArray tsLikeBlock(qint64 index) {
    // Builds 1024 packets of 188 bytes each (192,512 bytes). Each packet starts with 0x47, then
    // the low byte of `index`, then the high byte of the packet's offset in the block, with 0x5a
    // filling the rest. The bytes are made on demand, so the origin never stores a large segment.
    QByteArray block(188 * 1024, char(0x5a));
    for (qsizetype p = 0; p < block.size(); p += 188) {
        block[p] = 0x47;
        block[p + 1] = char(index);
        block[p + 2] = char(p >> 8);
    }
    return block;
}

// Sends `bytes` of generated data block by block. When shouldPause() reports backpressure, it
// waits until the response is writable again. It stops without end() if that wait or a write
// fails. The last block is cut with left(): 20 MiB is 108 full blocks plus 180,224 bytes. The
// shared_ptr copy keeps the response alive while the coroutine is suspended.
QCoro::Task<> streamGenerated(qint64 bytes, std::shared_ptr<tarvo::http::HttpResponse> response) {
    qint64 sent = 0;
    qint64 index = 0;
    while (sent < bytes) {
        if (response->shouldPause() && !co_await tarvo::http::waitWritable(response))
            co_return;
        const QByteArray block = tsLikeBlock(index++).left(bytes - sent);
        if (!response->write(block))
            co_return;
        sent += block.size();
    }
    response->end();
}

// Runs the origin: a child process that serves files from `dir`, plus generated "big-N.ts"
// segments of N MiB, to requests carrying the expected Referer.
int runOrigin(const QString &dir) {
    tarvo::http::HttpServer server(
        [dir](const tarvo::http::HttpRequest &request, std::shared_ptr<tarvo::http::HttpResponse> response) {
            if (request.header("Referer") != kReferer) {
                response->send(403, {{"Content-Type", "text/plain"}}, "hotlinking denied");
                return;
            }
            // Drops the leading '/' of the request path, so "/seg000.ts" becomes "seg000.ts".
            const QString name = request.path.mid(1);
            static const QRegularExpression big(QStringLiteral("^big-(\\d+)\\.ts$"));
            if (const QRegularExpressionMatch match = big.match(name); match.hasMatch()) {
                // N is in MiB: "big-20.ts" gives 20 * 1024 * 1024 = 20,971,520 bytes, which
                // begin() announces before any data is streamed.
                const qint64 bytes = match.captured(1).toLongLong() * 1024 * 1024;
                response->begin(200, {{"Content-Type", "video/mp2t"}}, bytes);
                streamGenerated(bytes, response);
                return;
            }
            QFile file(dir + u'/' + name);
            // Names containing '/' or starting with '.' are refused, so only plain entries
            // directly inside `dir` are served.
            if (name.contains(u'/') || name.startsWith(u'.') || !file.open(QIODevice::ReadOnly)) {
                response->send(404, {{"Content-Type", "text/plain"}}, "not found");
                return;
            }
            const QByteArray type = name.endsWith(u".m3u8")  ? "application/vnd.apple.mpegurl"
                                    : name.endsWith(u".png") ? "image/png"
                                                             : "video/mp2t";
            response->send(200, {{"Content-Type", type}}, file.readAll());
        });
    if (!server.listen())
        return 1;
    // The parent reads this "port N" line with firstLine(). The flush is needed because stdout is
    // a pipe here and would otherwise be buffered.
    std::printf("port %d\n", int(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// ---- Blocking loopback client ---------------------------------------------------------------

struct Fetch {
    // Milliseconds from the start of the fetch, socket setup included, to the first received
    // bytes. totalMs runs to the end of the body. A status of 0 means no parsable response
    // arrived.
    double ttfbMs = 0;
    double totalMs = 0;
    QByteArray body;
    int status = 0;
};

// Decodes a chunked body: a hex size line (anything after ';' is ignored), then that many bytes,
// then CRLF. For example, "5\r\nhello\r\n0\r\n\r\n" gives "hello", and the next pos is 3 + 5 + 2 =
// 10. It stops at the zero-size chunk, at a size that doesn't parse, or when no line end remains.
QByteArray dechunk(const QByteArray &raw) {
    QByteArray out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype eol = raw.indexOf("\r\n", pos);
        if (eol < 0)
            break;
        bool ok = false;
        const qint64 size = raw.mid(pos, eol - pos).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size == 0)
            break;
        out += raw.mid(eol + 2, size);
        pos = eol + 2 + size + 2;
    }
    return out;
}

// One GET with "Connection: close"; a positive `bytesPerSecond` reads no faster than that.
Fetch httpGet(quint16 port, const QByteArray &path, const QByteArray &extraHeaders, qint64 bytesPerSecond = 0,
              bool keepBody = true) {
    Fetch result;
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The receive buffer is shrunk before connect(), so the slow reader also offers the proxy only
    // a small TCP window.
    if (bytesPerSecond > 0) {
        const int small = 64 * 1024; // a slow reader: little room in the kernel either
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return result;
    }
    // "Connection: close" makes the end of the body the end of the stream, so the loop below
    // simply reads until recv() returns 0 or fails.
    const QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\n" + extraHeaders + "Connection: close\r\n\r\n";
    ::send(fd, request.constData(), size_t(request.size()), 0);
    QByteArray raw;
    std::vector<char> buffer(256 * 1024);
    qint64 received = 0;
    bool first = true;
    for (;;) {
        // A paced reader takes at most 64 KiB per recv(), so the pacing below is applied in steps
        // of that size at most.
        const size_t want = bytesPerSecond > 0 ? std::min<size_t>(buffer.size(), 64 * 1024) : buffer.size();
        const ssize_t n = ::recv(fd, buffer.data(), want, 0);
        if (n <= 0)
            break;
        if (first) {
            result.ttfbMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            first = false;
        }
        received += n;
        // With keepBody false, only about the first 4 KiB are kept. That is enough for the status
        // line and headers, but the body is then incomplete. It is used when only timing and
        // memory matter.
        if (keepBody || raw.size() < 4096)
            raw.append(buffer.data(), n);
        if (bytesPerSecond > 0) {
            // Caps the average rate: a read may not finish before received / bytesPerSecond
            // seconds after the start. At 40,000,000 B/s, after 4,000,000 bytes it sleeps until
            // 100 ms after the start.
            const auto due = start + std::chrono::microseconds(received * 1000000 / bytesPerSecond);
            std::this_thread::sleep_until(due);
        }
    }
    ::close(fd);
    result.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return result;
    const QByteArray head = raw.left(headEnd);
    // The status is the three characters after "HTTP/1.1 ", for example "200".
    result.status = head.mid(9, 3).toInt();
    const QByteArray rawBody = raw.mid(headEnd + 4);
    // Headers are matched in lower case, and only the exact form "transfer-encoding: chunked" with
    // one space counts as chunked.
    result.body = head.toLower().contains("transfer-encoding: chunked") ? dechunk(rawBody) : rawBody;
    return result;
}

// One kept-alive connection that fetches one path after another, as a browser or hls.js does:
// each answer is read to its end (Content-Length or the last chunk) before the next request.
class KeptAliveClient {
public:
    // Connects once. On failure m_fd is -1, and every get() then returns a Fetch with status 0.
    explicit KeptAliveClient(quint16 port)
        : m_port(port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~KeptAliveClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Sends no Connection header, so HTTP/1.1 keeps the connection open. m_pending holds bytes
    // already read but not yet used, and whatever follows the current answer stays there for the
    // next get(). On a read failure, close() returns whatever was filled in so far, so status may
    // be set while the body is short.
    Fetch get(const QByteArray &path, const QByteArray &extraHeaders) {
        Fetch result;
        if (m_fd < 0)
            return result;
        const auto start = Clock::now();
        const QByteArray request = "GET " + path +
                                   " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n" +
                                   extraHeaders + "\r\n";
        ::send(m_fd, request.constData(), size_t(request.size()), 0);
        bool first = true;
        // Reads once into m_buffer and appends the bytes to m_pending, noting the time to first
        // byte on the first read. It returns false when the peer closed or the read failed.
        const auto more = [&]() {
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
            if (n <= 0)
                return false;
            if (first) {
                result.ttfbMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                first = false;
            }
            m_pending.append(m_buffer.data(), n);
            return true;
        };
        qsizetype headEnd;
        while ((headEnd = m_pending.indexOf("\r\n\r\n")) < 0) {
            if (!more())
                return close(result);
        }
        const QByteArray head = m_pending.left(headEnd);
        m_pending.remove(0, headEnd + 4);
        result.status = head.mid(9, 3).toInt();
        const QByteArray lower = head.toLower();
        if (lower.contains("transfer-encoding: chunked")) {
            // Each pass waits for a full size line, then for the chunk plus its CRLF. For example,
            // with "a\r\n" and size 10, it needs 1 + 2 + 10 + 2 = 15 bytes. The last chunk is
            // taken as "0\r\n\r\n", with no trailer lines.
            for (;;) {
                qsizetype eol;
                while ((eol = m_pending.indexOf("\r\n")) < 0) {
                    if (!more())
                        return close(result);
                }
                bool ok = false;
                const qint64 size = m_pending.left(eol).split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return close(result);
                while (m_pending.size() < eol + 2 + size + 2) {
                    if (!more())
                        return close(result);
                }
                result.body += m_pending.mid(eol + 2, size);
                m_pending.remove(0, eol + 2 + size + 2);
                if (size == 0)
                    break;
            }
        } else {
            const qsizetype at = lower.indexOf("content-length:");
            // "content-length:" is 15 characters, so the value starts at at + 15. Without the
            // header the length is 0 and the body is empty.
            const qint64 length = at < 0 ? 0 : lower.mid(at + 15).split('\r').first().trimmed().toLongLong();
            while (m_pending.size() < length) {
                if (!more())
                    return close(result);
            }
            result.body = m_pending.left(length);
            m_pending.remove(0, length);
        }
        result.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // A server that announces it will close ends this client's connection, and later get()
        // calls return status 0.
        if (lower.contains("connection: close"))
            close(result);
        return result;
    }

private:
    Fetch close(Fetch result) {
        ::close(m_fd);
        m_fd = -1;
        return result;
    }

    quint16 m_port;
    int m_fd = -1;
    QByteArray m_pending;
    std::vector<char> m_buffer = std::vector<char>(256 * 1024);
};

// The result of one fetchAll run: wall seconds, summed body bytes, one TTFB per fetch, and the
// count of non-2xx answers or failed checks.
struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    std::vector<double> ttfb;
    int failures = 0;
};

// Fetches every path, `parallel` at a time: each on a fresh connection, or with `keepAlive`
// one after another on one connection per worker; `check` may compare bodies.
Run fetchAll(quint16 port, const QList<QByteArray> &paths, const QByteArray &headers, int parallel,
             const std::function<bool(int, const QByteArray &)> &check = {}, bool keepAlive = false) {
    Run run;
    // Results are stored by path index, so the summary and check() see them in playlist order
    // whatever thread fetched them.
    std::vector<Fetch> results(size_t(paths.size()));
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            std::unique_ptr<KeptAliveClient> connection;
            if (keepAlive)
                connection = std::make_unique<KeptAliveClient>(port);
            // Each worker takes the next unclaimed index from the shared atomic counter until all
            // paths are used. With keepAlive, every worker keeps its own connection for all its
            // paths.
            for (int i = next++; i < paths.size(); i = next++)
                results[size_t(i)] =
                    keepAlive ? connection->get(paths[i], headers) : httpGet(port, paths[i], headers);
        });
    }
    // The workers capture locals by reference, so all are joined before the results are read.
    for (std::thread &worker : workers)
        worker.join();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; i < results.size(); ++i) {
        run.bytes += results[i].body.size();
        run.ttfb.push_back(results[i].ttfbMs);
        // check() runs here, on this thread after the joins, so check functions may update plain
        // counters. A status of 0 (no answer) counts as a failure.
        if (results[i].status < 200 || results[i].status > 299 || (check && !check(int(i), results[i].body)))
            ++run.failures;
    }
    return run;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Peak resident size (VmHWM) of another process in kB since that process started, or -1 when its
// status file cannot be read.
qint64 peakRssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

struct Proxy {
    std::unique_ptr<QProcess> process;
    quint16 port = 0;
    QByteArray playlistPath;
};

// The rivex-proxy measured: this build's, or another (--proxy) to compare builds.
QString proxyProgram = QStringLiteral(RIVEX_PROXY_PATH);

// Starts the proxy with its state in `stateHome` and the Referer header for upstream requests. It
// then reads the proxy's "playlist <url>" line, whose port and path are what clients fetch.
Proxy startProxy(const QString &url, const QString &stateHome) {
    Proxy proxy;
    proxy.process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_STATE_HOME points the proxy's state at the bench's temporary directory.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    proxy.process->setProcessEnvironment(environment);
    proxy.process->start(proxyProgram, {"--url", url, "--header", "Referer: " + kReferer});
    const QUrl playlist(tarvo::bench::firstLine(*proxy.process, QStringLiteral("playlist ")));
    proxy.port = quint16(playlist.port());
    proxy.playlistPath = playlist.path().toUtf8();
    return proxy;
}

void stopProxy(Proxy &proxy) {
    // terminate() asks the proxy to exit, and the wait has no timeout.
    proxy.process->terminate();
    proxy.process->waitForFinished(-1);
}

// Returns the URI lines of a playlist, skipping tags and blank lines, each made to start with '/':
// "seg000.ts" becomes "/seg000.ts".
QList<QByteArray> segmentLines(const QByteArray &playlist) {
    QList<QByteArray> out;
    for (const QByteArray &line : playlist.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            out.append(trimmed.startsWith('/') ? trimmed : '/' + trimmed);
    }
    return out;
}

void report(const char *what, const Run &direct, const Run &proxied) {
    // Rates are in MB/s with MB = 1e6 bytes. The ratio is proxy over direct, so 450 against 500
    // MB/s prints 0.900.
    const double directRate = double(direct.bytes) / direct.seconds / 1e6;
    const double proxyRate = double(proxied.bytes) / proxied.seconds / 1e6;
    const double directMedian = percentile(direct.ttfb, 0.5);
    const double proxyMedian = percentile(proxied.ttfb, 0.5);
    std::printf("%-28s direct %8.1f MB/s  proxy %8.1f MB/s  ratio %.3f\n", what, directRate, proxyRate,
                proxyRate / directRate);
    std::printf("%-28s TTFB median direct %.3f ms proxy %.3f ms (+%.3f ms); p95 direct %.3f ms proxy %.3f ms "
                "(+%.3f ms)\n",
                "", directMedian, proxyMedian, proxyMedian - directMedian, percentile(direct.ttfb, 0.95),
                percentile(proxied.ttfb, 0.95),
                percentile(proxied.ttfb, 0.95) - percentile(direct.ttfb, 0.95));
    if (direct.failures || proxied.failures)
        std::printf("%-28s FAILED fetches: direct %d, proxy %d\n", "", direct.failures, proxied.failures);
}

// The proxy's upstream path without the proxy: Qt's network access manager (as the player
// server's upstream client uses it: a 256 KiB read buffer, reading as data arrives) fetching
// every path one after another on its kept-alive connection. Against the raw-socket reader
// of the same origin, this shows what reading through Qt's network stack costs by itself.
Run fetchAllWithQt(quint16 port, const QList<QByteArray> &paths,
                   const std::function<bool(int, const QByteArray &)> &check) {
    // Fetches run one after another on this one manager. Each waits in a local event loop for its
    // reply to finish.
    QNetworkAccessManager network;
    Run run;
    const auto start = Clock::now();
    for (int i = 0; i < paths.size(); ++i) {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromUtf8(paths[i])));
        request.setRawHeader("Referer", kReferer);
        const auto asked = Clock::now();
        QNetworkReply *reply = network.get(request);
        reply->setReadBufferSize(256 * 1024);
        QByteArray body;
        bool first = true;
        QEventLoop loop;
        // The TTFB is taken at the first readyRead, so a reply with no data adds no entry to
        // run.ttfb.
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            if (first) {
                run.ttfb.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                first = false;
            }
            body += reply->readAll();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        // Collects any bytes left in the reply after finished, including when the reply was
        // already finished and the loop was skipped.
        body += reply->readAll();
        run.bytes += body.size();
        if (reply->error() != QNetworkReply::NoError || (check && !check(i, body)))
            ++run.failures;
        // The reply is deleted later by the event loop rather than right here.
        reply->deleteLater();
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

// The same with libcurl's multi interface on this thread's event loop, as the player server
// would run it.
Run fetchAllWithCurl(quint16 port, const QList<QByteArray> &paths,
                     const std::function<bool(int, const QByteArray &)> &check) {
    tarvo::bench::CurlLoop curl;
    Run run;
    const auto start = Clock::now();
    for (int i = 0; i < paths.size(); ++i) {
        QByteArray body;
        bool first = true;
        const auto asked = Clock::now();
        const std::function<void(const char *, size_t)> onBytes = [&](const char *data, size_t size) {
            if (first) {
                run.ttfb.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                first = false;
            }
            body.append(data, qsizetype(size));
        };
        const long status = curl.get("http://127.0.0.1:" + QByteArray::number(port) + paths[i],
                                     "Referer: " + kReferer, onBytes);
        run.bytes += body.size();
        // Only status 200 counts as success here, where fetchAll accepts any 2xx.
        if (status != 200 || (check && !check(i, body)))
            ++run.failures;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

} // namespace

int main(int argc, char **argv) {
    // The options are parsed before QCoreApplication is created, and --origin switches this same
    // program into the origin role below.
    tarvo::bench::BenchCommandLine commandLine(
        "rivex_proxy_bench",
        "End-to-end figures of rivex-proxy on loopback against direct fetches in the same run:\n"
        "throughput, time to first byte and peak memory for a plain and a PNG-wrapped HLS stream,\n"
        "and peak memory for one large segment read slowly.");
    commandLine.number("seconds", "length of the stream ffmpeg makes (default 60)", 1)
        .text("keep", "DIR", "make the stream in DIR and keep it for the next run")
        .number("wan-ms", "reach the origin through a relay adding N ms each way (default 0: plain loopback)",
                0)
        .text("proxy", "PATH", "the rivex-proxy to measure (default: the one of this build)")
        .text("origin", "DIR", "internal: serve DIR as the origin (the bench starts itself so)")
        .parse(argc, argv);
    QCoreApplication app(argc, argv);
    // The bench starts a copy of itself with --origin, and that copy only serves files and
    // returns.
    if (commandLine.isSet("origin"))
        return runOrigin(commandLine.value("origin"));
    const int seconds = commandLine.number("seconds", 60);
    if (commandLine.isSet("proxy"))
        proxyProgram = commandLine.value("proxy");

    QTemporaryDir temporary;
    QString dir = temporary.path();
    if (commandLine.isSet("keep")) {
        dir = commandLine.value("keep");
        QDir().mkpath(dir);
    }
    // A stream is made only when the directory has no index.m3u8, so a directory given with --keep
    // is reused on later runs.
    if (!QFile::exists(dir + QStringLiteral("/index.m3u8"))) {
        std::printf("making a %d s 1280x720 H.264/AAC stream with ffmpeg ...\n", seconds);
        std::fflush(stdout);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // HLS with 2-second segments (-hls_time 2), and -g 60 at 30 fps puts a keyframe every 2 s.
        // -hls_list_size 0 keeps every segment in the playlist, named seg000.ts, seg001.ts and so
        // on.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v",
                                                "error",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "testsrc2=size=1280x720:rate=30",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "sine=frequency=440:sample_rate=48000",
                                                "-t",
                                                QString::number(seconds),
                                                "-vf",
                                                "noise=alls=12:allf=t",
                                                "-c:v",
                                                "libx264",
                                                "-preset",
                                                "ultrafast",
                                                "-b:v",
                                                "4M",
                                                "-maxrate",
                                                "4M",
                                                "-bufsize",
                                                "8M",
                                                "-g",
                                                "60",
                                                "-c:a",
                                                "aac",
                                                "-b:a",
                                                "128k",
                                                "-f",
                                                "hls",
                                                "-hls_time",
                                                "2",
                                                "-hls_list_size",
                                                "0",
                                                "-hls_segment_filename",
                                                dir + "/seg%03d.ts",
                                                dir + "/index.m3u8"});
        ffmpeg.waitForFinished(-1);
        if (ffmpeg.exitCode() != 0)
            return 1;
    }
    // The PNG-wrapped copy.
    QFile png(QStringLiteral(BENCH_PNG_FIXTURE));
    png.open(QIODevice::ReadOnly);
    const QByteArray picture = png.readAll();
    QFile index(dir + QStringLiteral("/index.m3u8"));
    index.open(QIODevice::ReadOnly);
    const QByteArray playlist = index.readAll();
    QByteArray wrappedPlaylist = playlist;
    QList<QByteArray> originals;
    // Each wrapped segment is the PNG fixture's bytes followed by the segment's TS bytes, with the
    // same name ending in .png. `originals` follows playlist order, so index i of any segment list
    // maps to originals[i].
    for (const QByteArray &path : segmentLines(playlist)) {
        QFile segment(dir + QString::fromUtf8(path));
        segment.open(QIODevice::ReadOnly);
        originals.append(segment.readAll());
        QByteArray wrappedName = path.mid(1);
        wrappedName.replace(".ts", ".png");
        QFile wrapped(dir + u'/' + QString::fromUtf8(wrappedName));
        wrapped.open(QIODevice::WriteOnly);
        wrapped.write(picture + originals.last());
        // replace() rewrites every occurrence of the old name in the copied playlist.
        wrappedPlaylist.replace(path.mid(1), wrappedName);
    }
    QFile wrappedIndex(dir + QStringLiteral("/wrapped.m3u8"));
    wrappedIndex.open(QIODevice::WriteOnly);
    wrappedIndex.write(wrappedPlaylist);
    wrappedIndex.close();
    qint64 total = 0;
    for (const QByteArray &bytes : originals)
        total += bytes.size();
    std::printf("stream: %lld segments, %.1f MB\n", static_cast<long long>(originals.size()),
                double(total) / 1e6);

    QProcess origin;
    origin.start(QCoreApplication::applicationFilePath(), {"--origin", dir});
    // The origin's port comes from its "port N" line. The call below then replaces it with the
    // port throughWan returns, and every direct fetch and proxy URL below uses that port.
    quint16 originPort = quint16(tarvo::bench::firstLine(origin, QStringLiteral("port ")).toUInt());
    QProcess relay;
    originPort = tarvo::bench::throughWan(relay, originPort, commandLine.number("wan-ms", 0));
    const QString originBase = QStringLiteral("http://127.0.0.1:%1").arg(originPort);
    const QByteArray refererHeader = "Referer: " + kReferer + "\r\n";
    // One state directory serves every proxy started below.
    QTemporaryDir state;

    // 1. Plain segments.
    {
        Proxy proxy = startProxy(originBase + QStringLiteral("/index.m3u8"), state.path());
        const QList<QByteArray> direct = segmentLines(playlist);
        // The proxy's own playlist gives the paths it serves for each segment, and they are
        // fetched from the proxy's port.
        const QList<QByteArray> proxied = segmentLines(httpGet(proxy.port, proxy.playlistPath, {}).body);
        // Warm-up, then the measured runs.
        fetchAll(originPort, direct.mid(0, 4), refererHeader, 1);
        // Four fetches on each side before the measured runs. Their results are thrown away.
        fetchAll(proxy.port, proxied.mid(0, 4), {}, 1);
        // Compares a body with the original TS at the same index, which assumes the proxy lists
        // segments in the origin's order.
        const auto same = [&](int i, const QByteArray &body) { return body == originals[i]; };
        report("plain, one at a time", fetchAll(originPort, direct, refererHeader, 1, same),
               fetchAll(proxy.port, proxied, {}, 1, same));
        report("plain, 8 in parallel", fetchAll(originPort, direct, refererHeader, 8, same),
               fetchAll(proxy.port, proxied, {}, 8, same));
        // As browsers and hls.js fetch: one after another on kept-alive connections.
        report("plain, 1 kept-alive conn", fetchAll(originPort, direct, refererHeader, 1, same, true),
               fetchAll(proxy.port, proxied, {}, 1, same, true));
        report("plain, 8 kept-alive conns", fetchAll(originPort, direct, refererHeader, 8, same, true),
               fetchAll(proxy.port, proxied, {}, 8, same, true));
        // Where the kept-alive gap comes from: the upstream reader alone, no proxy, in the
        // "proxy" column.
        report("Qt reader alone, 1 kept-alive", fetchAll(originPort, direct, refererHeader, 1, same, true),
               fetchAllWithQt(originPort, direct, same));
        report("libcurl reader alone, 1 kept-alive",
               fetchAll(originPort, direct, refererHeader, 1, same, true),
               fetchAllWithCurl(originPort, direct, same));
        // VmHWM is the peak since this proxy started, so it covers every run of this section,
        // warm-ups included.
        std::printf("%-28s proxy peak RSS (VmHWM) %.1f MB\n", "",
                    double(peakRssKb(proxy.process->processId())) / 1024);
        stopProxy(proxy);
    }

    // 2. PNG-wrapped segments: the proxy must hand out the original TS bytes.
    {
        Proxy proxy = startProxy(originBase + QStringLiteral("/wrapped.m3u8"), state.path());
        const QList<QByteArray> direct = segmentLines(wrappedPlaylist);
        const QList<QByteArray> proxied = segmentLines(httpGet(proxy.port, proxy.playlistPath, {}).body);
        int mismatches = 0;
        // Direct fetches of this section get PNG-wrapped bytes and so run without a check. Only
        // proxied bodies must equal the original TS.
        const auto unwrapped = [&](int i, const QByteArray &body) {
            const bool same = body == originals[i];
            if (!same)
                ++mismatches;
            return same;
        };
        report("png-wrapped, one at a time", fetchAll(originPort, direct, refererHeader, 1),
               fetchAll(proxy.port, proxied, {}, 1, unwrapped));
        report("png-wrapped, 8 in parallel", fetchAll(originPort, direct, refererHeader, 8),
               fetchAll(proxy.port, proxied, {}, 8, unwrapped));
        report("png-wrapped, 1 kept-alive", fetchAll(originPort, direct, refererHeader, 1, {}, true),
               fetchAll(proxy.port, proxied, {}, 1, unwrapped, true));
        // Three proxied runs check every segment once each, hence 3 * proxied.size(): 30 segments
        // give 90 comparisons.
        std::printf("%-28s proxied segments equal to the original TS: %lld of %lld\n", "",
                    static_cast<long long>(3 * proxied.size() - mismatches),
                    static_cast<long long>(3 * proxied.size()));
        std::printf("%-28s proxy peak RSS (VmHWM) %.1f MB\n", "",
                    double(peakRssKb(proxy.process->processId())) / 1024);
        stopProxy(proxy);
    }

    // 3. One large segment with a slow reader (40 MB/s), 20 MB against 200 MB.
    for (const int megabytes : {20, 200}) {
        // A one-segment playlist naming big-N.ts, which the origin generates rather than reads
        // from disk.
        QFile big(dir + QStringLiteral("/big%1.m3u8").arg(megabytes));
        big.open(QIODevice::WriteOnly);
        big.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nbig-" + QByteArray::number(megabytes) +
                  ".ts\n#EXT-X-ENDLIST\n");
        big.close();
        // A fresh proxy for each size, so its VmHWM reflects just this one segment.
        Proxy proxy = startProxy(originBase + QStringLiteral("/big%1.m3u8").arg(megabytes), state.path());
        const QList<QByteArray> proxied = segmentLines(httpGet(proxy.port, proxy.playlistPath, {}).body);
        const qint64 before = peakRssKb(proxy.process->processId());
        // The slow read takes at least N MiB / 40,000,000 B/s: about 0.52 s for 20 MB and 5.24 s
        // for 200 MB. Only the headers are kept.
        const Fetch slow = httpGet(proxy.port, proxied.value(0), {}, 40 * 1000 * 1000, false);
        std::printf(
            "%3d MB segment, slow reader   %.1f s, status %d; proxy peak RSS before %.1f MB, after %.1f MB\n",
            megabytes, slow.totalMs / 1000, slow.status, double(before) / 1024,
            double(peakRssKb(proxy.process->processId())) / 1024);
        stopProxy(proxy);
    }

    // The origin and relay child processes are stopped before exiting.
    tarvo::bench::stop(origin);
    tarvo::bench::stop(relay);
    return 0;
}
