#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tarvo::backend {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. The handler itself only
// writes one byte into a socket pair (the one thing a signal handler may safely do); the
// notifier reads it on the loop, so shutdown runs as ordinary code.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isActive() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarvo::backend
