/*
 * Drives a QTcpSocket against a test server and feeds every byte it reads into a ResponseReader,
 * which turns the stream into parsed responses. Bytes are read either at once on readyRead or in
 * paced portions on a timer, and both paths go through readAvailable(), which also emits
 * progressed(). The wait methods run a local event loop that rechecks their condition on each
 * progressed() until a kEventuallyMs deadline.
 */
#include "raw_http_client.h"

#include <QEventLoop>

namespace tarvo::http::test {

RawHttpClient::RawHttpClient(quint16 port, QObject *parent)
    : QObject(parent) {
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // While the pace timer runs, readyRead is ignored, so only the timer decides how much is
        // read per tick; after stopReading() neither path reads.
        if (m_reading && !m_pace.isActive())
            readAvailable(-1);
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, &RawHttpClient::onGone);
    // A reset can report both an error and a disconnect; both go to onGone(), whose m_closed check
    // makes the second call do nothing.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &RawHttpClient::onGone);
    connect(&m_pace, &QTimer::timeout, this, [this] { readAvailable(m_bytesPerTick); });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    m_connected = m_socket.waitForConnected(kEventuallyMs);
}

void RawHttpClient::send(const QByteArray &bytes) {
    m_socket.write(bytes);
}

void RawHttpClient::sendHead(const QByteArray &request) {
    m_reader.expectHeadAnswer();
    send(request);
}

void RawHttpClient::readSlowly(qint64 bytesPerTick, int intervalMs) {
    m_bytesPerTick = bytesPerTick;
    // Capping Qt's buffer at one tick's worth stops the socket from reading ahead of the pace, so
    // the backlog stays in the kernel and the server sees it.
    m_socket.setReadBufferSize(bytesPerTick);
    m_pace.start(intervalMs);
}

void RawHttpClient::stopReading() {
    m_reading = false;
    m_pace.stop();
    m_socket.setReadBufferSize(4096);
}

void RawHttpClient::readAvailable(qint64 max) {
    const QByteArray bytes = max < 0 ? m_socket.readAll() : m_socket.read(max);
    if (m_keepRaw)
        m_received += bytes;
    m_reader.feed(bytes);
    if (!bytes.isEmpty())
        emit progressed();
}

void RawHttpClient::onGone() {
    if (m_closed)
        return;
    // Whatever Qt still buffers was sent before the close.
    if (m_socket.isOpen())
        readAvailable(-1);
    m_closed = true;
    m_pace.stop();
    // End of stream lets the parser finish a body delimited by the close, or mark a truncated body
    // as failed.
    m_reader.feedEof();
    emit progressed();
}

bool RawHttpClient::waitUntil(const std::function<bool()> &done) {
    // A plain event loop woken by progress: QTest::qWaitFor sleeps between its polls, which
    // would make a paced reader far slower than it is meant to be.
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &RawHttpClient::progressed, &loop, [&] {
        if (done())
            loop.quit();
    });
    deadline.start(kEventuallyMs);
    loop.exec();
    return done();
}

bool RawHttpClient::waitForResponses(int count) {
    // Waiting stops early on a close or a parse failure, but success is reported only when enough
    // responses are complete.
    return waitUntil([&] { return m_reader.completeCount() >= count || m_closed || m_reader.failed(); }) &&
           m_reader.completeCount() >= count;
}

bool RawHttpClient::waitForClose() {
    return waitUntil([&] { return m_closed; });
}

} // namespace tarvo::http::test
