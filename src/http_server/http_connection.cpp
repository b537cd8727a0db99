#include "http_server/http_connection.h"

#include "http_server/http_wire.h"

#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace tarvo::http {

namespace {

// What Qt may read ahead from a client while its request is being answered: pipelined
// requests wait in the socket, and a client that keeps sending is held back by TCP.
constexpr qint64 kReadBufferBytes = 64 * 1024;
// How long a closing connection keeps reading and dropping client bytes, so that a client
// still sending does not get a reset that would destroy the answer before it is read.
constexpr int kLingerMs = 2000;

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer *server)
    : QObject(server)
    , m_server(server)
    , m_options(server->options())
    , m_socket(socket)
    , m_parser(m_options.maxHeaderBytes, m_options.maxBodyBytes) {
    socket->setParent(this);
    socket->setReadBufferSize(kReadBufferBytes);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::shutdown);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpConnection::shutdown);
    startIdleTimer();
    if (socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &HttpConnection::shutdown, Qt::QueuedConnection);
    else
        scheduleProcessInput(); // bytes may have come before the signals were connected
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::shutdown() {
    InUse inUse(this);
    teardown();
}

bool HttpConnection::write(const QByteArray &bytes) {
    if (m_state != State::Open || !m_socket->isOpen())
        return false;
    return m_socket->write(bytes) == bytes.size();
}

void HttpConnection::flush() {
    if (m_state == State::Open && m_socket->isOpen())
        m_socket->flush();
}

qint64 HttpConnection::pendingBytes() const {
    return m_state == State::Gone ? 0 : m_socket->bytesToWrite();
}

void HttpConnection::finishAnswer(HttpResponse *response, HttpResponse::Ending ending) {
    InUse inUse(this);
    if (!m_answering || m_response != response)
        return;
    m_response = nullptr;
    m_answering = false;
    switch (ending) {
    case HttpResponse::Ending::KeepAlive:
        startIdleTimer();
        scheduleProcessInput();
        break;
    case HttpResponse::Ending::Close:
        beginClose();
        break;
    case HttpResponse::Ending::Reset:
        resetConnection();
        break;
    }
}

void HttpConnection::onReadyRead() {
    InUse inUse(this);
    switch (m_state) {
    case State::Open:
        // While an answer runs, input stays in the socket (its buffer is capped).
        if (!m_answering && !m_waitingForDrain)
            processInput();
        break;
    case State::Flushing:
    case State::Lingering:
        m_socket->readAll(); // nothing more is answered; keep the client from stalling on a full window
        break;
    case State::Gone:
        break;
    }
}

void HttpConnection::onBytesWritten() {
    InUse inUse(this);
    if (m_state == State::Flushing) {
        if (m_socket->bytesToWrite() == 0)
            shutWriteSide();
        return;
    }
    if (m_state != State::Open)
        return;
    if (m_response)
        m_response->notifyDrained();
    if (m_state == State::Open && m_waitingForDrain && m_socket->bytesToWrite() <= m_options.lowWaterBytes) {
        m_waitingForDrain = false;
        processInput();
    }
}

void HttpConnection::onTimeout() {
    InUse inUse(this);
    switch (m_state) {
    case State::Open:
        if (m_answering)
            return;
        if (m_socket->bytesToWrite() > 0) {
            // Earlier whole answers are still being delivered: not idle.
            startIdleTimer();
            return;
        }
        teardown();
        break;
    case State::Flushing:
    case State::Lingering:
        teardown();
        break;
    case State::Gone:
        break;
    }
}

void HttpConnection::scheduleProcessInput() {
    if (m_processScheduled || m_processing)
        return;
    m_processScheduled = true;
    QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
}

void HttpConnection::processInput() {
    m_processScheduled = false;
    if (m_processing)
        return;
    InUse inUse(this);
    m_processing = true;
    const auto done = qScopeGuard([this] { m_processing = false; });

    while (m_state == State::Open && !m_answering) {
        // Answers given in one go can pile up when a client pipelines without reading.
        if (m_socket->bytesToWrite() > m_options.highWaterBytes) {
            m_waitingForDrain = true;
            return;
        }
        if (m_inputPos >= m_input.size()) {
            m_input.clear();
            m_inputPos = 0;
            if (m_socket->bytesAvailable() <= 0)
                return;
            m_input = m_socket->read(kReadBufferBytes);
            if (m_input.isEmpty())
                return;
        }
        m_inputPos += m_parser.feed(m_input.constData() + m_inputPos, m_input.size() - m_inputPos);
        if (m_parser.takeContinueRequest())
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        switch (m_parser.state()) {
        case HttpRequestParser::State::NeedMore:
            break;
        case HttpRequestParser::State::Failed:
            failRequest(m_parser.errorStatus());
            return;
        case HttpRequestParser::State::Ready:
            dispatch();
            break;
        }
    }
}

void HttpConnection::dispatch() {
    HttpRequest request = m_parser.takeRequest();
    if (m_parser.state() == HttpRequestParser::State::Failed) {
        failRequest(m_parser.errorStatus());
        return;
    }
    request.peerAddress = m_socket->peerAddress();
    request.peerPort = m_socket->peerPort();
    request.localPort = m_socket->localPort();
    const bool head = request.method == "HEAD";
    const bool http10 = request.httpMinor == 0;

    std::shared_ptr<HttpResponse> response(new HttpResponse(this, head, http10, m_parser.keepAlive()));
    m_response = response.get();
    m_answering = true;
    m_timer.stop();
    if (m_server)
        m_server->dispatch(request, std::move(response));
    // A response the handler did not keep is gone now and has answered 500 on its way out.
}

void HttpConnection::failRequest(int status) {
    m_socket->write(wire::simpleAnswer(status, false, false, false));
    beginClose();
}

void HttpConnection::beginClose() {
    m_state = State::Flushing;
    // A client that never reads would otherwise keep the connection forever.
    m_timer.start(m_options.idleTimeoutMs > 0 ? m_options.idleTimeoutMs : kLingerMs);
    if (m_socket->bytesToWrite() == 0)
        shutWriteSide();
}

void HttpConnection::shutWriteSide() {
    m_state = State::Lingering;
#ifdef Q_OS_UNIX
    // Half-close: the client sees the end of the answer, and bytes it still sends are read
    // and dropped instead of turning the close into a reset.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_socket->readAll();
    m_timer.start(kLingerMs);
#else
    m_socket->disconnectFromHost();
#endif
}

void HttpConnection::resetConnection() {
#ifdef Q_OS_UNIX
    // Linger with a zero timeout makes close() send a reset: the only way to tell a client
    // reading a close-delimited body that it did not get all of it.
    const linger hard{1, 0};
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
#endif
    teardown();
}

void HttpConnection::teardown() {
    if (m_state == State::Gone)
        return;
    m_state = State::Gone;
    m_timer.stop();
    m_socket->disconnect(this);
    const QPointer<HttpResponse> response = m_response;
    m_response = nullptr;
    m_answering = false;
    m_socket->abort();
    if (m_server)
        m_server->m_connections.removeAll(this);
    deleteLater();
    // Last: the handler's slots may do anything, the connection is already out of the way.
    if (response)
        response->detach(true);
}

void HttpConnection::startIdleTimer() {
    if (m_options.idleTimeoutMs > 0)
        m_timer.start(m_options.idleTimeoutMs);
    else
        m_timer.stop();
}

} // namespace tarvo::http
