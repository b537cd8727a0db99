#include "desktop/app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

#include <sys/un.h>
#include <unistd.h>

namespace tarvo {

namespace {

// How long a connecting or talking peer may take. A live app answers at once; the wait only
// bounds a hung one.
constexpr int kConnectWaitMs = 2000;
constexpr int kPeerIdleMs = 2000;

// Bytes a local socket's path may take (sun_path without its terminating zero).
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

} // namespace

const QByteArray SingleInstance::kRaiseMessage = QByteArrayLiteral("raise\n");

QString SingleInstance::socketPath(const QString &dataDir, const QString &runtimeDir) {
    const QString folder = QDir::cleanPath(QDir(dataDir).absolutePath());
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString name = QStringLiteral("tarvo-tv-pro-%1.sock").arg(key);
    QString path;
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        path = QDir(runtimeDir).filePath(name);
    } else {
        path = QDir(folder).filePath(name);
    }
    if (QFile::encodeName(path).size() > kMaxSocketPath) {
        path = QDir(QDir::tempPath())
                   .filePath(QStringLiteral("tarvo-tv-pro-%1-%2.sock").arg(::getuid()).arg(key));
    }
    return path;
}

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningToRaise() {
    QLocalSocket socket;
    socket.connectToServer(m_path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(kConnectWaitMs)) {
        return false;
    }
    socket.write(kRaiseMessage);
    const bool sent = socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kConnectWaitMs);
    }
    return sent;
}

SingleInstance::Outcome SingleInstance::start() {
    if (m_server) {
        return Outcome::Primary;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot make %1").arg(folder);
        return Outcome::Unavailable;
    }
    // Two starts at the same moment: the lock makes one of them listen and the other find it.
    // A lock left by a killed process is stale (its pid is gone) and taken over.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(kConnectWaitMs)) {
        m_error = QStringLiteral("cannot lock %1").arg(lock.fileName());
        return askRunningToRaise() ? Outcome::RaisedOther : Outcome::Unavailable;
    }
    if (askRunningToRaise()) {
        return Outcome::RaisedOther;
    }
    // Nobody answers: whatever file is there was left by an app that ended without removing it.
    QLocalServer::removeServer(m_path);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxPeers);
    if (!server->listen(m_path)) {
        m_error = server->errorString();
        return Outcome::Unavailable;
    }
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server = std::move(server);
    return Outcome::Primary;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_peers >= kMaxPeers) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_peers;
        QPointer<QLocalSocket> peer(socket);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        const auto finish = [this, peer, done] {
            if (std::exchange(*done, true) || !peer) {
                return;
            }
            --m_peers;
            peer->abort();
            peer->deleteLater();
        };
        // Reads what the peer sent, never more than kMaxMessage bytes in all; acts on the first
        // line when it is the raise line, and ends the connection once a line or the limit is in.
        const auto read = [this, peer, buffer, done, finish] {
            if (*done || !peer) {
                return;
            }
            buffer->append(peer->read(kMaxMessage - buffer->size()));
            const qsizetype end = buffer->indexOf('\n');
            if (end < 0 && buffer->size() < kMaxMessage) {
                return;
            }
            const bool raise = end >= 0 && buffer->left(end + 1) == kRaiseMessage;
            finish();
            if (raise) {
                emit raiseRequested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, [read, finish] {
            read();
            finish();
        });
        QTimer::singleShot(kPeerIdleMs, this, finish);
        read();
        if (socket->state() != QLocalSocket::ConnectedState) {
            finish();
        }
    }
}

} // namespace tarvo
