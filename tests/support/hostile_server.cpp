/*
 * Serves raw HTTP over QTcpSocket for tests, answering each complete request head with the one
 * behaviour chosen at construction. serve() parents every accepted socket to the server and
 * buffers its bytes until a blank line ends a head; it then calls answer(). Every bytesWritten
 * signal adds to the byte count and calls feed(), which tops up endless answers whenever the
 * socket's outgoing queue falls below a threshold. Per-connection state lives in the socket
 * properties "endless", "bodyStarted" and "closedHere". Counters record requests, hang-ups by the
 * client and bytes written.
 */
#include "hostile_server.h"

#include <QHostAddress>

namespace tarvo::test {

namespace {

// kChunk is the size of each write feed() makes. kQueued is the backlog it keeps queued, so memory
// stays near 256 KB plus one chunk however slowly the client reads.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kQueued = 256 * 1024;

} // namespace

HostileServer::HostileServer(Answer answer, QByteArray contentType, QByteArray steadyBody)
    : m_answer(answer)
    , m_contentType(std::move(contentType))
    , m_steadyBody(steadyBody.isEmpty() ? QByteArray(R"({"status": true, "message": "ok", "data": ")") +
                                              QByteArray(2000, 'a') + QByteArray(R"("})")
                                        : std::move(steadyBody)) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several pending sockets, so all of them are
        // drained.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            serve(socket);
        }
    });
    if (!m_server.listen(QHostAddress::LocalHost)) {
        qFatal("the hostile server cannot listen: %s", qPrintable(m_server.errorString()));
    }
}

QString HostileServer::url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void HostileServer::serve(QTcpSocket *socket) {
    // Parenting ties the socket's lifetime to the server when the client never disconnects.
    socket->setParent(this);
    auto *buffer = new QByteArray;
    connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Sockets this server closed itself carry "closedHere", so only closes started by the
        // client count as hang-ups.
        if (!socket->property("closedHere").toBool()) {
            ++m_hangUps;
        }
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // Requests carry no body here (GET), so each head is one request.
        qsizetype end;
        while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
            // Removing through the terminator leaves pipelined bytes in the buffer, so two heads
            // arriving in one read get two answers.
            buffer->remove(0, end + 4);
            ++m_requests;
            answer(socket);
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
        // Each write completing calls feed() again; this is what keeps endless answers flowing.
        m_written += bytes;
        feed(socket);
    });
}

void HostileServer::answer(QTcpSocket *socket) {
    const QByteArray type = "Content-Type: " + m_contentType + "\r\n";
    switch (m_answer) {
    case Answer::steady: {
        socket->write("HTTP/1.1 200 OK\r\n" + type +
                      "Content-Length: " + QByteArray::number(m_steadyBody.size()) + "\r\n\r\n");
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // The body is cut into ten timer ticks. For the default 2045-byte body, piece is 204 + 1 =
        // 205, and ten pieces make 2050 bytes, which is at least 2045; mid() shortens the last
        // piece.
        const qsizetype piece = m_steadyBody.size() / 10 + 1;
        // The timer is a child of the socket and the connection's context is the socket, so both
        // go away with the connection.
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, piece] {
            socket->write(m_steadyBody.mid(*sent, piece));
            *sent += piece;
            if (*sent >= m_steadyBody.size()) {
                timer->stop();
            }
        });
        timer->start(30);
        return;
    }
    case Answer::silent:
        return;
    case Answer::endlessHead:
        // "endless" without "bodyStarted" makes feed() write header lines, and no blank line ever
        // follows, so the head never ends.
        socket->setProperty("endless", true);
        socket->write("HTTP/1.1 200 OK\r\n" + type);
        feed(socket);
        return;
    case Answer::oversizedHead: {
        QByteArray head = "HTTP/1.1 200 OK\r\n" + type;
        // Forty lines of about 2000 bytes each come to roughly 80 KB of head before the body.
        for (int i = 0; i < 40; ++i) {
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(2000, 'h') + "\r\n";
        }
        const QByteArray body = R"({"status": true, "message": "ok"})";
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return;
    }
    case Answer::trickle: {
        socket->write("HTTP/1.1 200 OK\r\n" + type + "Content-Length: 10000\r\n\r\n");
        auto *timer = new QTimer(socket);
        // One space every 50 ms: the promised 10000 bytes would take about 500 s.
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(50);
        return;
    }
    case Answer::halfThenSilence:
    case Answer::closedMidBody:
        socket->write("HTTP/1.1 200 OK\r\n" + type + "Content-Length: 1000\r\n\r\n" + QByteArray(500, ' '));
        // halfThenSilence keeps the connection open after 500 of the 1000 promised bytes.
        // closedMidBody marks the socket and closes it, so the close is not counted as a hang-up.
        if (m_answer == Answer::closedMidBody) {
            socket->setProperty("closedHere", true);
            socket->disconnectFromHost();
        }
        return;
    case Answer::endlessBody:
        socket->setProperty("endless", true);
        socket->setProperty("bodyStarted", true);
        // With no Content-Length and Connection: close, the body can only end when the connection
        // closes, and this side never closes it.
        socket->write("HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n");
        feed(socket);
        return;
    case Answer::announcedHuge:
        // 1073741824 bytes (1 GiB) are announced, but only 4096 are sent.
        socket->write("HTTP/1.1 200 OK\r\n" + type + "Content-Length: 1073741824\r\n\r\n" +
                      QByteArray(4096, ' '));
        return;
    case Answer::redirectLoop:
        // Every request, including the one to /loop, gets this same 302, so following it never
        // ends.
        socket->write("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
        return;
    }
}

// Keeps an endless answer going while the client takes it.
void HostileServer::feed(QTcpSocket *socket) {
    // Ordinary answers and closed sockets return here at once, so for them bytesWritten only adds
    // to the count.
    if (!socket->property("endless").toBool() || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const bool body = socket->property("bodyStarted").toBool();
    // Chunks are written until the queue reaches kQueued. With an empty queue that takes four 64
    // KB chunks.
    while (socket->bytesToWrite() < kQueued) {
        if (body) {
            socket->write(QByteArray(kChunk, ' '));
        } else {
            QByteArray lines;
            // Each line is 10 + 1000 + 2 = 1012 bytes; 65 lines (65780 bytes) are the first count
            // to reach 65536.
            while (lines.size() < kChunk) {
                lines += "X-Filler: " + QByteArray(1000, 'h') + "\r\n";
            }
            socket->write(lines);
        }
    }
}

} // namespace tarvo::test
