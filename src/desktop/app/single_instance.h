#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>

namespace tarvo {

// One app per user and data folder. The first start listens on a local socket; a later start
// connects, asks the running app to raise its window and exits. Two apps on one data folder
// would fight over the stored session, the favourites and the player windows.
//
// The socket is readable by the user only, but any process of that user can reach it: the
// listener reads at most kMaxMessage bytes from a peer, acts on the exact raise line only and
// closes the connection either way.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Primary,     // this process listens: start the app
        RaisedOther, // another app runs and was asked to come forward: exit
        Unavailable, // neither (no place for the socket): start the app without the guard
    };

    static constexpr qsizetype kMaxMessage = 16;
    static constexpr int kMaxPeers = 8;
    static const QByteArray kRaiseMessage;

    // The socket's path for `dataDir`: in `runtimeDir` (normally $XDG_RUNTIME_DIR) when it is
    // given and exists, else in the data folder itself; in the temporary folder, named with
    // the user's id as well, when that path is too long for a local socket.
    static QString socketPath(const QString &dataDir, const QString &runtimeDir);

    explicit SingleInstance(QString socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides, once. A socket file nobody answers on (left by a killed app) is removed and
    // taken over.
    Outcome start();
    QString socketPath() const { return m_path; }
    QString error() const { return m_error; }

signals:
    // A second start asked this app to bring its window forward.
    void raiseRequested();

private:
    bool askRunningToRaise();
    void onNewConnection();

    QString m_path;
    QString m_error;
    std::unique_ptr<QLocalServer> m_server;
    int m_peers = 0;
};

} // namespace tarvo
