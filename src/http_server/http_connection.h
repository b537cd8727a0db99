#pragma once

#include "http_server/http_request_parser.h"
#include "http_server/http_server.h"

#include <QTcpSocket>
#include <QTimer>

namespace tarvo::http {

// One client connection: reads requests one at a time, hands each to the server's handler
// and carries its answer. Deleted only through deleteLater(), so a callback running on its
// stack never sees it vanish.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server);
    ~HttpConnection() override;

    // Drops the connection at once; a running answer is cancelled.
    void shutdown();
    // True while one of its methods is on the stack.
    bool isInUse() const { return m_depth > 0; }

private:
    friend class HttpResponse;

    enum class State {
        Open,      // reading requests and answering them
        Flushing,  // last answer queued; waiting until the system took every byte
        Lingering, // write side shut; reading and dropping input until the client closes
        Gone,      // socket closed, deletion pending
    };

    // Keeps m_depth up while a method runs, see isInUse().
    struct InUse {
        explicit InUse(HttpConnection *c)
            : c(c) {
            ++c->m_depth;
        }
        ~InUse() { --c->m_depth; }
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;
        HttpConnection *c;
    };

    // For HttpResponse.
    bool write(const QByteArray &bytes);
    void flush();
    qint64 pendingBytes() const;
    const HttpServerOptions &options() const { return m_options; }
    void finishAnswer(HttpResponse *response, HttpResponse::Ending ending);

    void onReadyRead();
    void onBytesWritten();
    void onTimeout();
    void processInput();
    void scheduleProcessInput();
    void dispatch();
    void failRequest(int status);
    void beginClose();
    void shutWriteSide();
    void resetConnection();
    void teardown();
    void startIdleTimer();

    QPointer<HttpServer> m_server;
    HttpServerOptions m_options;
    QTcpSocket *m_socket;
    QTimer m_timer;
    HttpRequestParser m_parser;
    QByteArray m_input;
    qsizetype m_inputPos = 0;
    State m_state = State::Open;
    QPointer<HttpResponse> m_response; // the running answer, if any
    bool m_answering = false;
    bool m_waitingForDrain = false; // earlier answers still unsent above high water
    bool m_processing = false;
    bool m_processScheduled = false;
    int m_depth = 0;
};

} // namespace tarvo::http
