#include "desktop/features/player/rivex_player/rivex_player_server_history.h"

#include "desktop/features/player/rivex_player/rivex_player_server_common.h"
#include "recording/match_recorder.h"
#include "recording/recording_file_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

// Recording a match from the rewind cache: the kept segments, in order, into a file in the
// user's videos folder, remuxed on the recorder's own thread.

namespace tarvo {

using http::HttpResponse;
using namespace player_server;

namespace {

// Segments handed to the recorder and not yet written: enough to keep it busy, few enough
// that a recording from the start of a long history does not read it all into memory.
constexpr int kRecorderQueue = 3;

} // namespace

void RivexPlayerServer::feedRecorder(History &history) {
    recording::MatchRecorder *recorder = history.recorder;
    if (!recorder || !recorder->isRecording() || !m_rewindFolder)
        return;
    const int written = recorder->segmentsWritten() + recorder->segmentsSkipped();
    for (int queued = history.recordAppended - written; queued < kRecorderQueue;) {
        // Segments evicted before their turn are lost to the recording: it goes on after them.
        if (history.recordNext < history.live.firstNumber()) {
            history.recordNext = history.live.firstNumber();
            history.recordGap = true;
        }
        const hls::LiveHistory::Segment *segment = history.live.find(history.recordNext);
        if (!segment)
            return; // not listed yet
        if (segment->state == hls::LiveHistory::State::failed) {
            history.recordGap = true;
            ++history.recordNext;
            continue;
        }
        if (segment->state != hls::LiveHistory::State::cached)
            return; // the background fetches it next
        // The bytes themselves, not the file: the window closing removes the files while the
        // recorder still finishes what it was handed.
        QFile file(history.filePath(m_rewindFolder->path(), segment->number));
        recording::RecordedSegment next;
        if (file.open(QIODevice::ReadOnly))
            next.bytes = file.readAll();
        if (next.bytes.size() != segment->bytes) {
            history.recordGap = true;
            ++history.recordNext;
            continue;
        }
        next.discontinuity = segment->discontinuity || std::exchange(history.recordGap, false);
        next.duration = segment->duration;
        recorder->append(std::move(next));
        ++history.recordAppended;
        ++history.recordNext;
        ++queued;
    }
}

void RivexPlayerServer::stopRecording(History &history, const QString &notice) {
    recording::MatchRecorder *recorder = history.recorder;
    if (!recorder)
        return;
    history.recorder.clear();
    if (!notice.isEmpty())
        history.recordNotice = notice;
    // What is queued is written, then the file is finished on the recorder's thread.
    recorder->stop();
}

json::OrderedJson RivexPlayerServer::recordingStatus(const History *history) const {
    json::OrderedJson status = json::OrderedJson::object();
    const recording::MatchRecorder *recorder = history ? history->recorder.data() : nullptr;
    status["active"] = recorder != nullptr;
    status["bytes"] = recorder ? recorder->bytesWritten() : 0;
    status["seconds"] = recorder ? recorder->secondsRecorded() : 0.0;
    status["file"] = recorder ? recorder->filePath().toStdString() : std::string();
    status["notice"] = history ? history->recordNotice.toStdString() : std::string();
    return status;
}

void RivexPlayerServer::writeRecordResponse(const QString &sessionToken, const http::HttpRequest &request,
                                            HttpResponse &response) {
    const auto group = m_sessionGroups.constFind(sessionToken);
    if (group == m_sessionGroups.constEnd()) {
        sendText(response, 404, QStringLiteral("Session not found"));
        return;
    }
    touchGroup(*group);
    const QUrlQuery query(QString::fromLatin1(request.rawQuery));
    const QString action = query.queryItemValue(QStringLiteral("action"));
    const std::shared_ptr<History> history = m_histories.value(m_activeHistory.value(*group));
    const auto refuse = [&](const QString &message) {
        json::OrderedJson answer = recordingStatus(history.get());
        answer["error"] = message.toStdString();
        writeJson(response, answer);
    };
    if (action == u"stop") {
        if (history)
            stopRecording(*history, {});
        writeJson(response, recordingStatus(history.get()));
        return;
    }
    if (action != u"start") {
        sendText(response, 400, QStringLiteral("Unknown recording action"));
        return;
    }
    if (!history || !history->keeping)
        return refuse(QStringLiteral("Recording needs a live stream this window keeps on disk."));
    if (history->recorder)
        return refuse(QStringLiteral("This match is being recorded already."));
    for (const hls::LiveHistory::Segment &segment : history->live.segments()) {
        if (!segment.map.isEmpty() || !segment.key.isEmpty())
            return refuse(QStringLiteral("This stream cannot be recorded: its segments are fragmented MP4 or "
                                         "encrypted."));
    }
    const json::OrderedJson session = m_sessions.value(sessionToken);
    const QString title = session.is_object() && session.contains("title") && session["title"].is_string()
                              ? json::toQString(session["title"])
                              : QString();
    const QString path =
        recording::recordingFilePath(title, QDateTime::currentDateTime(), m_rewind.videosDir);
    if (path.isEmpty())
        return refuse(QStringLiteral("The videos folder cannot be written."));

    auto *recorder = new recording::MatchRecorder(this);
    const std::weak_ptr<History> weak = history;
    const QPointer<RivexPlayerServer> self(this);
    QObject::connect(recorder, &recording::MatchRecorder::progressChanged, this, [self, weak] {
        if (const std::shared_ptr<History> alive = weak.lock(); alive && self)
            self->feedRecorder(*alive);
    });
    QObject::connect(
        recorder, &recording::MatchRecorder::finished, this, [weak, recorder](bool ok, const QString &error) {
            if (const std::shared_ptr<History> alive = weak.lock()) {
                if (alive->recorder == recorder)
                    alive->recorder.clear();
                alive->recordNotice =
                    ok ? QStringLiteral("Recording saved: %1").arg(QFileInfo(recorder->filePath()).fileName())
                       : QStringLiteral("The recording failed: %1").arg(error);
            }
            recorder->deleteLater();
        });
    if (!recorder->start(path)) {
        delete recorder;
        return refuse(QStringLiteral("A recording is still being finished."));
    }
    history->recorder = recorder;
    history->recordNotice.clear();
    history->recordAppended = 0;
    history->recordGap = false;
    // From now: the newest segment; from the start of what is kept: the oldest.
    const bool fromKept = query.queryItemValue(QStringLiteral("from")) == u"kept";
    history->recordNext = fromKept ? history->live.firstNumber()
                                   : std::max(history->live.firstNumber(), history->live.nextNumber() - 1);
    m_log.write(QStringLiteral("record-start"), {{QStringLiteral("fromKept"), fromKept}});
    feedRecorder(*history);
    writeJson(response, recordingStatus(history.get()));
}

} // namespace tarvo
