#include "http_server/http_server.h"

#include "http_server/http_connection.h"

namespace tarvo::http {

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions options, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_options(options) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

HttpServer::~HttpServer() {
    close();
    // Connections are children and would be deleted with us; one whose method is on the
    // stack right now (we are being destroyed from inside its callback) must outlive that
    // call, so it is left to its pending deleteLater().
    for (auto *connection : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly)) {
        if (connection->isInUse())
            connection->setParent(nullptr);
    }
}

bool HttpServer::listen(quint16 port) {
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const {
    return m_server.serverPort();
}

bool HttpServer::isListening() const {
    return m_server.isListening();
}

QString HttpServer::errorString() const {
    return m_server.errorString();
}

void HttpServer::close() {
    m_server.close();
    const auto connections = std::exchange(m_connections, {});
    for (const auto &connection : connections) {
        if (connection)
            connection->shutdown();
    }
}

int HttpServer::connectionCount() const {
    return int(m_connections.size());
}

void HttpServer::onNewConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Answers go out as soon as they are written: with Nagle's rule the last small write
        // of an answer (a chunk's end) waits for the client's delayed acknowledgement, some
        // 40 ms per answer on a kept-alive connection.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.append(new HttpConnection(socket, this));
        ++m_accepted;
    }
}

void HttpServer::dispatch(const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
    if (!m_handler)
        return; // the dropped response answers 500
    try {
        m_handler(request, std::move(response));
    } catch (const std::exception &e) {
        qWarning("http: handler for %s threw: %s", request.target.constData(), e.what());
    } catch (...) {
        qWarning("http: handler for %s threw", request.target.constData());
    }
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 422:
        return "Unprocessable Content";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return {};
    }
}

} // namespace tarvo::http
