#pragma once

// The rewind cache's parts of the player server; not part of its interface.

#include "desktop/features/player/rivex_player/live_history.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/wakeup.h"
#include "recording/match_recorder.h"

#include <QLockFile>
#include <QPointer>

#include <memory>
#include <vector>

namespace tarvo {

// The folder one server keeps segments in, "<root>/<name>", locked by "<root>/<name>.lock"
// while the server lives: a folder whose lock no running process holds is a crash's leftover.
class RivexPlayerServer::RewindFolder {
public:
    RewindFolder(const QString &root, const QString &name);
    ~RewindFolder();
    RewindFolder(const RewindFolder &) = delete;
    RewindFolder &operator=(const RewindFolder &) = delete;

    bool isReady() const { return m_ready; }
    const QString &path() const { return m_path; }
    // Removes the folders under `root` that no running process holds.
    static void removeStale(const QString &root);

private:
    QLockFile m_lock;
    QString m_path;
    bool m_ready = false;
};

// A segment on its way from the origin; whoever asks for it meanwhile waits for the same bytes.
struct RivexPlayerServer::SegmentFetch {
    bool done = false;
    QByteArray bytes;
    std::optional<QString> error;
    std::vector<Wakeup> waiters;
};

struct RivexPlayerServer::History {
    QString id;
    QString manifestToken;
    quint64 group = 0;
    int serial = 0; // names its files
    hls::LiveHistory live;
    std::chrono::steady_clock::time_point lastAsked;
    QHash<qint64, std::shared_ptr<SegmentFetch>> fetches;
    int playerFetches = 0; // the player's requests waiting for bytes
    bool keeping = true;   // bytes go to disk
    QString notice;        // why they no longer do

    // A recording of the match, fed the kept segments in order from `recordNext` on (owned by
    // the server until it has finished its file).
    QPointer<recording::MatchRecorder> recorder;
    qint64 recordNext = 0;
    int recordAppended = 0; // segments handed to the recorder
    bool recordGap = false; // a segment could not be had: the next one starts anew
    QString recordNotice;   // how the last recording ended

    QString filePath(const QString &folder, qint64 number) const;
};

} // namespace tarvo
