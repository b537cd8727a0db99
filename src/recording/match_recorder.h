#pragma once

#include "recording/recorded_segment.h"
#include "recording/segment_remuxer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tarvo::recording {

struct MatchRecorderPolicy {
    RemuxPolicy remux;
    // Segments waiting for the worker; beyond this the newest are dropped (and counted as
    // skipped) rather than letting memory grow when the disk cannot keep up.
    qint64 maxQueuedBytes = 512LL * 1024 * 1024;
};

// Records a live stream to a file on a worker thread: the thread that calls it (the window's)
// never waits for muxing or the disk. Destroying it while recording finishes the file, so
// quitting the app leaves a playable recording (that one wait is the only blocking call).
class MatchRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
    Q_PROPERTY(qint64 bytesWritten READ bytesWritten NOTIFY progressChanged)
    Q_PROPERTY(double secondsRecorded READ secondsRecorded NOTIFY progressChanged)

public:
    explicit MatchRecorder(QObject *parent = nullptr, MatchRecorderPolicy policy = {});
    ~MatchRecorder() override;

    // Starts recording into `filePath` (created; never replacing a file). False when a
    // recording is still running or finishing; failures to create the file arrive as
    // finished(false, error).
    bool start(const QString &filePath);
    // Queues the next segment; returns at once.
    void append(RecordedSegment segment);
    // Finishes the file once the queued segments are written; finished() follows.
    void stop();

    bool isRecording() const;
    QString filePath() const { return filePath_; }
    // Readable at any time from the caller's thread without waiting.
    qint64 bytesWritten() const { return bytesWritten_.load(); }
    double secondsRecorded() const { return secondsRecorded_.load(); }
    int segmentsWritten() const { return segmentsWritten_.load(); }
    int segmentsSkipped() const { return segmentsSkipped_.load() + queueDropped_.load(); }

signals:
    void recordingChanged();
    void progressChanged();
    void finished(bool ok, const QString &error);

private:
    void run(QString filePath);
    void publish(const RemuxStats &stats);
    void joinWorker();

    MatchRecorderPolicy policy_;
    QString filePath_;
    bool recording_ = false;
    std::thread worker_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RecordedSegment> queue_;
    qint64 queuedBytes_ = 0;
    bool stopping_ = false;

    std::atomic<qint64> bytesWritten_{0};
    std::atomic<double> secondsRecorded_{0};
    std::atomic<int> segmentsWritten_{0};
    std::atomic<int> segmentsSkipped_{0};
    std::atomic<int> queueDropped_{0};
};

} // namespace tarvo::recording
