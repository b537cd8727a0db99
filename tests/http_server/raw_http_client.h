#pragma once

#include "response_reader.h"

#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace tarvo::http::test {

// Generous bound for events that must happen; never a speed requirement.
inline constexpr int kEventuallyMs = 60000;

// A plain TCP client for protocol cases: sends raw bytes and decodes what comes back.
class RawHttpClient : public QObject {
    Q_OBJECT
public:
    explicit RawHttpClient(quint16 port, QObject *parent = nullptr);
    ~RawHttpClient() override { m_socket.disconnect(this); }

    bool isConnected() const { return m_connected; }
    void send(const QByteArray &bytes);
    // Sends a HEAD request and tells the reader that its answer has no body.
    void sendHead(const QByteArray &request);

    // Reads at most `bytesPerTick` every `intervalMs`, with Qt's read buffer capped, so the
    // server meets a reader slower than its producer.
    void readSlowly(qint64 bytesPerTick, int intervalMs);
    // Stops reading (Qt's buffer is capped small), so the server's unsent bytes pile up.
    void stopReading();

    ResponseReader &reader() { return m_reader; }
    const QList<ReceivedResponse> &responses() const { return m_reader.responses(); }
    QByteArray received() const { return m_received; }
    void keepRawBytes(bool keep) { m_keepRaw = keep; }

    // Each waits (generously) and says whether it happened.
    bool waitForResponses(int count);
    bool waitForClose();
    bool closed() const { return m_closed; }
    void disconnectNow() { m_socket.abort(); }
    quint16 localPort() const { return m_socket.localPort(); }
    // Bytes written here that the server's side has not taken yet.
    qint64 unsentBytes() const { return m_socket.bytesToWrite(); }

signals:
    // Bytes were read or the connection closed.
    void progressed();

private:
    bool waitUntil(const std::function<bool()> &done);
    void readAvailable(qint64 max);
    void onGone();

    QTcpSocket m_socket;
    QTimer m_pace;
    qint64 m_bytesPerTick = 0;
    ResponseReader m_reader;
    QByteArray m_received;
    bool m_keepRaw = true;
    bool m_reading = true;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace tarvo::http::test
