// tarvo-tv-pro against a hostile stand-in backend on loopback, each case against the normal
// start measured in the same run (printed, never asserted). The stand-in answers the start-up
// requests (profile, configuration, the first list, the covers); one answer per case is
// hostile:
//   normal          every answer well-formed (the baseline);
//   endless picture a cover whose body never ends;
//   endless head    a configuration answer whose header block never ends;
//   100,000 slides  a configuration listing 100,000 carousel slides (about 6 MB).
// For each: peak and final resident memory, the longest stall of the window's thread, what
// the window shows at the end, when it settled (left the splash and its loading state), and how many covers
// were asked for. Usage: hostile_backend_bench [--seconds N] Runs on the display in $DISPLAY, else on the
// offscreen platform.
#include "bench_command_line.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Normal comes first in main's loop, so its figures are the baseline for the hostile cases.
enum class Case { normal, endlessPicture, endlessHead, manySlides };

// Printed in the first, 22-character column of the table.
const char *nameOf(Case c) {
    switch (c) {
    case Case::normal:
        return "normal start";
    case Case::endlessPicture:
        return "endless picture";
    case Case::endlessHead:
        return "endless header block";
    case Case::manySlides:
        return "100,000 slides";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Encodes one solid 320x180 picture to PNG in memory. Each StandIn builds it once and serves it
// for every cover; its first 64 bytes also open the endless picture.
QByteArray coverPng() {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray configuration(const QByteArray &base, int slides) {
    QByteArray list;
    list.reserve(slides * 70);
    for (int i = 0; i < slides; ++i) {
        if (i > 0) {
            list += ',';
        }
        list += R"({"cover":"/cover/)" + QByteArray::number(i) + R"(.png","title":"Slide )" +
                QByteArray::number(i) + R"(","sort":)" + QByteArray::number(i) + '}';
    }
    return R"({"status":true,"message":"ok","data":{"assets_url":")" + base +
           R"(","live_tabs":[{"name":"Live","url":")" + base + R"(/v1/list"}],"carousel_sliders":[)" + list +
           R"(],"marquee_text":{"content":"Kick-off at nine"}}})";
}

// The stand-in backend of one case.
class StandIn : public QObject {
public:
    // Listens on localhost on a port the system picks, which base() reads back. Every pending
    // connection is drained on each signal, because several can queue before the handler runs.
    explicit StandIn(Case c)
        : m_case(c)
        , m_png(coverPng()) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                serve(socket);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    int covers() const { return m_covers; }

private:
    // The buffer is shared by pointer into the readyRead handler, so it outlives each call and
    // keeps partial requests between reads. Several requests arriving on one connection are
    // answered in turn.
    void serve(QTcpSocket *socket) {
        auto buffer = std::make_shared<QByteArray>();
        // A socket is deleted once its client disconnects, which is also how an endless answer
        // ends.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            for (;;) {
                // Nothing is parsed until the blank line ending the head has arrived.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                const QByteArray head = buffer->left(end);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n')) {
                    // The name is matched lowercased. mid(15) skips the 15 characters of
                    // "content-length:", and a request without that header counts as having no
                    // body.
                    if (line.toLower().startsWith("content-length:")) {
                        length = line.mid(15).trimmed().toLongLong();
                    }
                }
                // Waits for the whole body. For example, a head ending at 100 with Content-Length
                // 20 needs 124 buffered bytes: the head, the 4-byte blank line and the body.
                if (buffer->size() < end + 4 + length) {
                    return;
                }
                buffer->remove(0, end + 4 + length);
                // The target is the second space-separated word of the request line, e.g.
                // /cover/2.png from "GET /cover/2.png HTTP/1.1".
                answer(socket, head.split(' ').value(1));
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [socket] {
            if (socket->property("endless").isValid() && socket->bytesToWrite() < 256 * 1024) {
                socket->write(socket->property("endless").toByteArray());
            }
        });
    }

    // Always declares Content-Length, so the client can find where each answer ends on a
    // kept-alive connection; the reason phrase is just "X".
    static void send(QTcpSocket *socket, int status, const QByteArray &type, const QByteArray &body) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    // Keeps writing `piece` while the client takes it.
    static void endless(QTcpSocket *socket, const QByteArray &start, const QByteArray &piece) {
        // Stored on the socket so that the bytesWritten handler in serve() knows what to keep
        // writing.
        socket->setProperty("endless", piece);
        socket->write(start);
        // The first fill. With a 64 KiB piece after a short start, it writes four pieces before
        // reaching 256 KiB.
        while (socket->bytesToWrite() < 256 * 1024) {
            socket->write(piece);
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &target) {
        // The profile request is refused in every case, including the normal one.
        if (target.startsWith("/api/user/device-profile")) {
            send(socket, 401, "application/json", R"({"status":false,"message":"Unauthorized"})");
        } else if (target.startsWith("/v1/config/get")) {
            // Each filler line is 1012 bytes, so 65 lines (65,780 bytes) pass 64 KiB. No blank
            // line is ever sent, so the header block never ends.
            if (m_case == Case::endlessHead) {
                QByteArray lines;
                while (lines.size() < 64 * 1024) {
                    lines += "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
                }
                endless(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", lines);
            } else {
                // A 100,000-slide list in the manySlides case, 3 slides otherwise.
                send(socket, 200, "application/json",
                     configuration(base(), m_case == Case::manySlides ? 100000 : 3));
            }
        } else if (target.startsWith("/v1/list")) {
            send(socket, 200, "application/json", R"({"status":true,"message":"ok","data":[]})");
        } else if (target.startsWith("/cover/")) {
            // Every cover request is counted, the endless one included.
            ++m_covers;
            if (m_case == Case::endlessPicture) {
                // Real headers with no Content-Length, the PNG's first 64 bytes, then 64 KiB
                // pieces of 0x7f for as long as the client reads.
                endless(socket, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n" + m_png.left(64),
                        QByteArray(64 * 1024, '\x7f'));
            } else {
                send(socket, 200, "image/png", m_png);
            }
        } else {
            send(socket, 404, "application/json", R"({"status":false,"message":"not here"})");
        }
    }

    QTcpServer m_server;
    Case m_case;
    QByteArray m_png;
    int m_covers = 0;
};

// -1 means no watch report gave that value. settledMs also stays -1 if the screen never left
// splash or loading.
struct Figures {
    qint64 hwmKb = -1;
    qint64 rssKb = -1;
    qint64 maxStallMs = -1;
    qint64 settledMs = -1;
    QString screen = QStringLiteral("(no report)");
    int covers = 0;
};

Figures run(Case c, int seconds, const QProcessEnvironment &base, const QString &home) {
    StandIn standIn(c);
    QProcessEnvironment env = base;
    QDir().mkpath(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("TARVO_AUTH_BASE_URL"), QString::fromLatin1(standIn.base()));
    env.insert(QStringLiteral("TARVO_API_BASE_URL"), QString::fromLatin1(standIn.base()));
    env.insert(QStringLiteral("TARVO_STARTUP_PROBE"), QStringLiteral("watch"));

    Figures figures;
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProgram(QStringLiteral(BENCH_APP_EXE));
    // Standard error is discarded; only the JSON lines on standard output are read.
    app.setStandardErrorFile(QProcess::nullDevice());
    QByteArray out;
    // Complete lines are parsed and a partial one stays in `out` for the next read. Each watch
    // report overwrites the figures, so they end as the last report gave them, while settledMs is
    // the ms of the first report showing neither splash nor loading.
    QObject::connect(&app, &QProcess::readyReadStandardOutput, &app, [&] {
        out += app.readAllStandardOutput();
        qsizetype end;
        while ((end = out.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(out.left(end)).object();
            out.remove(0, end + 1);
            if (line.value(QStringLiteral("event")).toString() != u"watch") {
                continue;
            }
            figures.hwmKb = line.value(QStringLiteral("hwmKb")).toInteger();
            figures.rssKb = line.value(QStringLiteral("rssKb")).toInteger();
            figures.maxStallMs = line.value(QStringLiteral("maxStallMs")).toInteger();
            figures.screen = line.value(QStringLiteral("screen")).toString();
            if (figures.settledMs < 0 && figures.screen != u"splash" && figures.screen != u"loading") {
                figures.settledMs = line.value(QStringLiteral("ms")).toInteger();
            }
        }
    });
    // Ends when the app exits or after `seconds`, whichever comes first.
    QEventLoop loop;
    QObject::connect(&app, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    app.start();
    loop.exec();
    // A still-running app is asked to terminate, given 5 s, then killed.
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished();
        }
    }
    // Read after the app has stopped, so every cover request is counted.
    figures.covers = standIn.covers();
    return figures;
}

} // namespace

int main(int argc, char *argv[]) {
    tarvo::bench::BenchCommandLine commandLine(
        "hostile_backend_bench",
        "tarvo-tv-pro against a stand-in backend on loopback with one hostile answer per case (an\n"
        "endless picture, an endless header block, a configuration of 100,000 slides), against the\n"
        "normal start in the same run: peak and final memory, the longest stall of the window's\n"
        "thread, what the window shows at the end and when it settled.\n"
        "Runs on the display in $DISPLAY, else on the offscreen platform.");
    commandLine.number("seconds", "how long each case runs (default 40)", 5).parse(argc, argv);
    QGuiApplication app(argc, argv);
    const int seconds = commandLine.number("seconds", 40);

    QTemporaryDir work;
    // Without DISPLAY, the children are told to use the offscreen platform.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    if (!base.contains(QStringLiteral("DISPLAY"))) {
        base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    std::printf("%d s per case, platform: %s\n", seconds,
                base.contains(QStringLiteral("DISPLAY")) ? "X display" : "offscreen");
    std::printf("%-22s %10s %10s %12s %14s %8s  %s\n", "case", "peak MB", "end MB", "max stall", "settled at",
                "covers", "screen at end");
    Figures normal;
    int index = 0;
    for (const Case c : {Case::normal, Case::endlessPicture, Case::endlessHead, Case::manySlides}) {
        // home-0 to home-3, one directory per case in loop order.
        const Figures f = run(c, seconds, base, work.filePath(QStringLiteral("home-%1").arg(index++)));
        if (c == Case::normal) {
            normal = f;
        }
        std::printf("%-22s %10.1f %10.1f %9lld ms %11lld ms %8d  %s\n", nameOf(c), double(f.hwmKb) / 1024,
                    double(f.rssKb) / 1024, static_cast<long long>(f.maxStallMs),
                    static_cast<long long>(f.settledMs), f.covers, qPrintable(f.screen));
        // Compared only when the normal run reported a peak and a stall, so a missing baseline
        // prints no ratio.
        if (c != Case::normal && normal.hwmKb > 0 && normal.maxStallMs >= 0) {
            std::printf("%-22s peak RSS ratio %.2f, longest stall %+lld ms against the normal start\n", "",
                        double(f.hwmKb) / double(normal.hwmKb),
                        static_cast<long long>(f.maxStallMs - normal.maxStallMs));
        }
        // Flushed after every case, so each row shows as soon as its case finishes.
        std::fflush(stdout);
    }
    return 0;
}
