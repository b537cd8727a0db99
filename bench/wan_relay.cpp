// A relay on 127.0.0.1 in front of an origin that makes loopback behave like a distant
// server: every new connection waits one round trip before it reaches the origin (the TCP
// handshake of a real network), and every chunk, each way, arrives `--one-way-ms` later than
// it was sent. The benches put it in front of their origin and fetch through it, directly and
// through the player path alike. Prints "port N" once it listens.
#include "bench_command_line.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

// One direction of a relayed connection: chunks wait in order until their time has come.
class DelayedPipe : public QObject {
public:
    DelayedPipe(QTcpSocket *from, QTcpSocket *to, int delayMs, QObject *parent)
        : QObject(parent)
        , m_from(from)
        , m_to(to)
        , m_delayMs(delayMs) {
        m_clock.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &DelayedPipe::flush);
        connect(from, &QTcpSocket::readyRead, this, &DelayedPipe::take);
    }

    // The other side may be written to from now on. What was sent before has waited for the
    // handshake, and still takes its way across.
    void open() {
        m_open = true;
        const qint64 earliest = m_clock.elapsed() + m_delayMs;
        for (Chunk &chunk : m_queue)
            chunk.due = std::max(chunk.due, earliest);
        flush();
    }
    // The sending side closed: the other side closes once every chunk went out.
    void sourceClosed() {
        take(); // what arrived together with the end
        m_sourceClosed = true;
        flush();
    }
    void take() {
        const QByteArray bytes = m_from->readAll();
        if (!bytes.isEmpty())
            m_queue.push_back({m_clock.elapsed() + m_delayMs, bytes});
        flush();
    }

private:
    struct Chunk {
        qint64 due;
        QByteArray bytes;
    };

    void flush() {
        if (!m_open || !m_to)
            return;
        const qint64 now = m_clock.elapsed();
        while (!m_queue.empty() && m_queue.front().due <= now) {
            m_to->write(m_queue.front().bytes);
            m_queue.pop_front();
        }
        if (!m_queue.empty()) {
            m_timer.start(int(m_queue.front().due - now));
        } else if (m_sourceClosed) {
            m_to->disconnectFromHost();
        }
    }

    QPointer<QTcpSocket> m_from;
    QPointer<QTcpSocket> m_to;
    int m_delayMs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Chunk> m_queue;
    bool m_open = false;
    bool m_sourceClosed = false;
};

void relay(QTcpSocket *client, quint16 originPort, int oneWayMs) {
    client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto *origin = new QTcpSocket(client);
    auto *up = new DelayedPipe(client, origin, oneWayMs, client);
    auto *down = new DelayedPipe(origin, client, oneWayMs, client);
    QObject::connect(client, &QTcpSocket::disconnected, up, [up] { up->sourceClosed(); });
    QObject::connect(origin, &QTcpSocket::disconnected, down, [down] { down->sourceClosed(); });
    QObject::connect(client, &QTcpSocket::disconnected, client, [client, origin] {
        if (origin->state() == QAbstractSocket::UnconnectedState)
            client->deleteLater();
    });
    QObject::connect(origin, &QTcpSocket::disconnected, client, [client] {
        if (client->state() == QAbstractSocket::UnconnectedState)
            client->deleteLater();
    });
    QObject::connect(origin, &QTcpSocket::connected, up, [up, down, origin] {
        origin->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        up->open();
        down->open();
    });
    // An origin that cannot be reached closes the client; one that ends its side closes it
    // once the last chunk went out (above).
    QObject::connect(origin, &QTcpSocket::errorOccurred, client,
                     [client](QAbstractSocket::SocketError error) {
                         if (error != QAbstractSocket::RemoteHostClosedError)
                             client->abort();
                     });
    // The handshake of a distant server: one round trip before the first byte can go.
    QTimer::singleShot(2 * oneWayMs, Qt::PreciseTimer, origin,
                       [origin, originPort] { origin->connectToHost(QHostAddress::LocalHost, originPort); });
}

} // namespace

int main(int argc, char **argv) {
    tarvo::bench::BenchCommandLine commandLine(
        "wan_relay",
        "A relay on 127.0.0.1 that adds a network's delay in front of an origin on this machine:\n"
        "one round trip per new connection, and the one-way delay on every chunk each way.");
    commandLine.number("to", "the origin's port on 127.0.0.1", 1)
        .number("one-way-ms", "the delay each way in milliseconds (default 20: a 40 ms round trip)", 0)
        .parse(argc, argv);
    QCoreApplication app(argc, argv);
    if (!commandLine.isSet("to")) {
        std::fputs("wan_relay: --to is required\nTry 'wan_relay --help' for more information.\n", stderr);
        return 2;
    }
    const quint16 originPort = quint16(commandLine.number("to", 0));
    const int oneWayMs = commandLine.number("one-way-ms", 20);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *client = server.nextPendingConnection())
            relay(client, originPort, oneWayMs);
    });
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("port %d\n", int(server.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
