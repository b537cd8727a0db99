/*
 * Records a live stream to a file on a worker thread. start() resets the counters and launches
 * run(). append() queues segments under mutex_ up to policy_.maxQueuedBytes. run() takes them in
 * order, hands each to a SegmentRemuxer, and copies its stats into the atomics that the getters
 * read. stop() or the destructor sets stopping_, after which the worker drains the queue, finishes
 * the file, and posts a lambda to the owner's thread that joins the thread and emits finished().
 */
#include "recording/match_recorder.h"

#include <QMetaObject>

namespace tarvo::recording {

MatchRecorder::MatchRecorder(QObject *parent, MatchRecorderPolicy policy)
    : QObject(parent)
    , policy_(policy) {}

// Setting stopping_ and then joining means every queued segment is written and the file finished
// before members are destroyed.
MatchRecorder::~MatchRecorder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    joinWorker();
}

void MatchRecorder::joinWorker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool MatchRecorder::isRecording() const {
    return recording_;
}

bool MatchRecorder::start(const QString &filePath) {
    // worker_ stays joinable after run() returns, until the posted lambda joins it, so a finishing
    // recording also refuses a new start.
    if (recording_ || worker_.joinable()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        stopping_ = false;
    }
    bytesWritten_ = 0;
    secondsRecorded_ = 0;
    segmentsWritten_ = 0;
    segmentsSkipped_ = 0;
    queueDropped_ = 0;
    filePath_ = filePath;
    recording_ = true;
    worker_ = std::thread([this, filePath] { run(filePath); });
    emit recordingChanged();
    emit progressChanged();
    return true;
}

void MatchRecorder::append(RecordedSegment segment) {
    if (!recording_) {
        return;
    }
    // The same sum is subtracted when the segment is dequeued, so queuedBytes_ always equals the
    // bytes held in queue_.
    const qint64 size = segment.bytes.size() + segment.initSection.size();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // For example, with 510 MiB queued under the 512 MiB cap, a 4 MiB segment is dropped and
        // counted; segmentsSkipped() adds these drops to the remuxer's own skips.
        if (queuedBytes_ + size > policy_.maxQueuedBytes) {
            ++queueDropped_;
            return;
        }
        queuedBytes_ += size;
        queue_.push_back(std::move(segment));
    }
    wake_.notify_one();
}

void MatchRecorder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void MatchRecorder::publish(const RemuxStats &stats) {
    // Runs on the worker thread; the atomics make the values readable at once, while the signal is
    // posted to the owner's thread.
    bytesWritten_ = stats.bytesWritten;
    secondsRecorded_ = stats.secondsRecorded;
    segmentsWritten_ = stats.segmentsWritten;
    segmentsSkipped_ = stats.segmentsSkipped;
    QMetaObject::invokeMethod(
        this, [this] { emit progressChanged(); }, Qt::QueuedConnection);
}

void MatchRecorder::run(QString filePath) {
    SegmentRemuxer remuxer(policy_.remux);
    bool ok = remuxer.open(filePath);
    QString error = ok ? QString() : remuxer.stats().lastError;
    while (ok) {
        RecordedSegment segment;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wakeups; when stopping_ is set, segments still queued
            // are taken first.
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                break; // stopping, and everything queued is written
            }
            segment = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= segment.bytes.size() + segment.initSection.size();
        }
        remuxer.append(segment);
        segment = {}; // nothing of it outlives its turn
        publish(remuxer.stats());
    }
    // If open() failed the loop never ran, and the error from open() is kept.
    if (remuxer.isOpen()) {
        ok = remuxer.finish();
        error = ok ? QString() : remuxer.stats().lastError;
        publish(remuxer.stats());
    }
    {
        // Nothing more is taken: appends from now on are dropped at once.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
        queuedBytes_ = 0;
    }
    // Delivered on the owner's thread; dropped if the owner is already gone (destructor).
    QMetaObject::invokeMethod(
        this,
        [this, ok, error] {
            // Joining here, on the owner's thread, waits only for run() to return, and it makes
            // worker_ non-joinable so start() can succeed again.
            joinWorker();
            recording_ = false;
            emit recordingChanged();
            emit finished(ok, error);
        },
        Qt::QueuedConnection);
}

} // namespace tarvo::recording
