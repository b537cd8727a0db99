#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tarvo {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (the self-pipe pattern: the
// handler only writes one byte, everything else happens on the loop).
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarvo
