#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarvo::test {

// A raw HTTP server on 127.0.0.1 that answers every request the same hostile (or, for
// comparison, well-behaved) way. It writes bytes by hand, so it can do what no proper server
// does: never answer, send a head that never ends, trickle, never stop.
class HostileServer : public QObject {
public:
    enum class Answer {
        // A small JSON envelope sent in ten pieces, 30 ms apart (the well-behaved control).
        steady,
        // Reads the request and never writes a byte.
        silent,
        // "HTTP/1.1 200 OK" and then header lines, as fast as the client takes them.
        endlessHead,
        // A complete head of about 80 KB of header lines, then a small envelope.
        oversizedHead,
        // Content-Length 10000, then one byte every 50 ms.
        trickle,
        // Content-Length 1000, 500 bytes, then nothing.
        halfThenSilence,
        // Content-Length 1000, 500 bytes, then the connection closes.
        closedMidBody,
        // No length, and body bytes as fast as the client takes them.
        endlessBody,
        // Content-Length of 1 GB announced, a little body, then nothing.
        announcedHuge,
        // 302 to the same address, every time.
        redirectLoop,
    };

    explicit HostileServer(Answer answer, QByteArray contentType = "application/json",
                           QByteArray steadyBody = {});

    QString url(const QString &path = QStringLiteral("/x")) const;
    int requests() const { return m_requests; }
    // Connections the client has closed.
    int hangUps() const { return m_hangUps; }
    qint64 bytesWritten() const { return m_written; }

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket);
    void feed(QTcpSocket *socket);

    QTcpServer m_server;
    Answer m_answer;
    QByteArray m_contentType;
    QByteArray m_steadyBody;
    int m_requests = 0;
    int m_hangUps = 0;
    qint64 m_written = 0;
};

} // namespace tarvo::test
