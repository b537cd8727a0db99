#pragma once

#include "player_shell/playback_report.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

namespace tarvo::shell {

// The window as an MPRIS media player on the session bus, so media keys, the desktop's media
// widget and tools like playerctl see and steer it. It shows what the page last reported and
// turns the desktop's requests into page commands (see PageBridge). The bus name is
// org.mpris.MediaPlayer2.tarvo_tv_pro.instance<PID>: one per window process, each element
// only of the characters bus names allow.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";

    static QString serviceNameFor(qint64 processId);
    // What MPRIS calls the playback status of a page state.
    static QString statusFor(PlaybackState state);

    explicit MprisService(QDBusConnection connection, QObject *parent = nullptr);
    ~MprisService() override;

    // Registers the object and the name; false (and nothing on the bus) when there is no bus
    // or the name is taken.
    bool publish(qint64 processId);
    bool published() const { return !m_serviceName.isEmpty(); }
    QString serviceName() const { return m_serviceName; }

    // The page's latest report; announces the properties that changed.
    void update(const PlaybackReport &report);

    // What the adaptors show.
    QString playbackStatus() const { return statusFor(m_report.state); }
    QVariantMap metadata() const;
    QDBusObjectPath trackId() const;
    qlonglong positionMicroseconds() const;
    bool canPlay() const { return m_report.controllable; }
    bool canPause() const { return m_report.controllable; }
    bool canSeek() const { return m_report.controllable && m_report.seekable; }
    double volume() const { return m_report.volume; }

    // The desktop's requests.
    void play();
    void pause();
    void playPause();
    void stop();
    void seekBy(qlonglong offsetMicroseconds);
    void setPosition(const QDBusObjectPath &track, qlonglong positionMicroseconds);
    void setVolume(double volume);
    void raise() { emit raiseRequested(); }
    void quit() { emit quitRequested(); }

signals:
    void commandRequested(const QString &name, double value);
    void raiseRequested();
    void quitRequested();
    // For the player adaptor's Seeked signal.
    void seeked(qlonglong positionMicroseconds);

private:
    void seekTo(double seconds);
    void announce(const QString &interface, const QVariantMap &changed);

    QDBusConnection m_connection;
    QString m_serviceName;
    PlaybackReport m_report;
    QElapsedTimer m_reportedAt; // how old the reported position is
    int m_track = 1;            // a new title is a new track
};

} // namespace tarvo::shell
