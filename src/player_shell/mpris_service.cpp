/*
 * Publishes the window's playback on the session bus as an MPRIS player and turns bus calls from
 * the desktop into page commands. Both adaptors read every property through this object's getters,
 * and those getters derive from the latest PlaybackReport, so update() is the only place the shown
 * state changes. update() compares the getters before and after a report and sends one
 * PropertiesChanged, plus Seeked on a jump. Requests are checked against the same report and leave
 * as commandRequested; no property change is sent until publish() succeeds.
 */
#include "player_shell/mpris_service.h"

#include "player_shell/mpris_player_adaptor.h"
#include "player_shell/mpris_root_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <algorithm>
#include <cmath>

namespace tarvo::shell {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr double kMicroseconds = 1e6;
// A reported position this far from where playing on would have taken it is a jump.
constexpr double kSeekedSlackSeconds = 1.5;

// Rounds to the nearest microsecond: 1.5 s gives 1 500 000.
qlonglong microseconds(double seconds) {
    return qlonglong(std::llround(seconds * kMicroseconds));
}

} // namespace

// One name per process, so several windows can be on the bus at once; pid 4242 ends in
// instance4242.
QString MprisService::serviceNameFor(qint64 processId) {
    return QStringLiteral("org.mpris.MediaPlayer2.tarvo_tv_pro.instance%1").arg(processId);
}

QString MprisService::statusFor(PlaybackState state) {
    switch (state) {
    case PlaybackState::playing:
    case PlaybackState::buffering:
    case PlaybackState::loading:
        // The window means to play: a wait for data is not a pause.
        return QStringLiteral("Playing");
    case PlaybackState::paused:
        return QStringLiteral("Paused");
    case PlaybackState::ended:
    case PlaybackState::error:
    case PlaybackState::unknown:
        // Ended, error, unknown and any value outside the enum all fall through to Stopped.
        break;
    }
    return QStringLiteral("Stopped");
}

MprisService::MprisService(QDBusConnection connection, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection)) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    // Started here so the position is extrapolated from a running clock even before the first
    // report.
    m_reportedAt.start();
}

MprisService::~MprisService() {
    // A non-empty service name marks a completed publish, so an unpublished service leaves the bus
    // untouched.
    if (!published())
        return;
    m_connection.unregisterService(m_serviceName);
    m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MprisService::publish(qint64 processId) {
    if (published())
        return true;
    if (!m_connection.isConnected())
        return false;
    if (!m_connection.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    const QString name = serviceNameFor(processId);
    if (!m_connection.registerService(name)) {
        // The object is removed again when the name is refused, so a failed publish leaves nothing
        // registered.
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    m_serviceName = name;
    return true;
}

QDBusObjectPath MprisService::trackId() const {
    // The counter gives one stable id per title, for example .../track/1 and then .../track/2
    // after the match changes.
    return QDBusObjectPath(QStringLiteral("/tv/tarvo/TarvoTvPro/track/%1").arg(m_track));
}

QVariantMap MprisService::metadata() const {
    QVariantMap metadata{{QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId())}};
    if (!m_report.title.isEmpty())
        metadata.insert(QStringLiteral("xesam:title"), m_report.title);
    if (!m_report.league.isEmpty())
        metadata.insert(QStringLiteral("xesam:album"), m_report.league);
    if (!m_report.artUrl.isEmpty())
        metadata.insert(QStringLiteral("mpris:artUrl"), m_report.artUrl.toString(QUrl::FullyEncoded));
    // A length is given only for a stream with an end: 5400 s becomes 5 400 000 000 µs.
    if (!m_report.live && m_report.duration > 0)
        metadata.insert(QStringLiteral("mpris:length"), microseconds(m_report.duration));
    return metadata;
}

qlonglong MprisService::positionMicroseconds() const {
    double seconds = m_report.position;
    // Reports come about once a second; a playing stream has moved on since.
    if (m_report.state == PlaybackState::playing)
        seconds += double(m_reportedAt.elapsed()) / 1000.0;
    if (!m_report.live && m_report.duration > 0)
        seconds = std::min(seconds, m_report.duration);
    // For a report of 100 s while playing, received 400 ms ago, this gives 100.4 s (100 400 000),
    // or the duration if that is smaller.
    return microseconds(seconds);
}

void MprisService::update(const PlaybackReport &report) {
    // Everything the bus sees is read through getters on m_report, so the old values are taken
    // before it is replaced; expected is where the old report would have played to by now.
    const PlaybackReport before = m_report;
    const QVariantMap metadataBefore = metadata();
    const bool canPlayBefore = canPlay();
    const bool canPauseBefore = canPause();
    const bool canSeekBefore = canSeek();
    const double expected = double(positionMicroseconds()) / kMicroseconds;

    // Another title once playback has begun is another track (the page's default title
    // before its session is read is not).
    const bool begun = before.state != PlaybackState::unknown && before.state != PlaybackState::loading;
    if (report.title != before.title && !before.title.isEmpty() && begun)
        ++m_track;
    m_report = report;
    m_reportedAt.restart();

    QVariantMap changed;
    // Compared as MPRIS strings, so a change from playing to buffering sends nothing.
    if (statusFor(before.state) != playbackStatus())
        changed.insert(QStringLiteral("PlaybackStatus"), playbackStatus());
    if (metadata() != metadataBefore)
        changed.insert(QStringLiteral("Metadata"), metadata());
    if (canPlay() != canPlayBefore)
        changed.insert(QStringLiteral("CanPlay"), canPlay());
    if (canPause() != canPauseBefore)
        changed.insert(QStringLiteral("CanPause"), canPause());
    if (canSeek() != canSeekBefore)
        changed.insert(QStringLiteral("CanSeek"), canSeek());
    if (report.volume != before.volume)
        changed.insert(QStringLiteral("Volume"), report.volume);
    // All the changes go out together in one PropertiesChanged signal, and nothing goes out when
    // nothing changed.
    announce(kPlayerInterface, changed);

    // Position is not announced as it moves (MPRIS clients ask), only when it jumps.
    const bool sameStream = before.state != PlaybackState::unknown && report.title == before.title;
    // Example: while playing at 100 s, a report one second later at 101 s is within 1.5 s of the
    // expected 101 s, so nothing is sent; a report at 300 s emits Seeked.
    if (sameStream && canSeek() && std::abs(report.position - expected) > kSeekedSlackSeconds)
        emit seeked(positionMicroseconds());
}

void MprisService::announce(const QString &interface, const QVariantMap &changed) {
    if (!published() || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interface << changed << QStringList();
    m_connection.send(signal);
}

void MprisService::play() {
    // Commands the page cannot take now are dropped; these names do not use the value 0.
    if (canPlay())
        emit commandRequested(QStringLiteral("play"), 0);
}

void MprisService::pause() {
    if (canPause())
        emit commandRequested(QStringLiteral("pause"), 0);
}

void MprisService::playPause() {
    if (canPause())
        emit commandRequested(QStringLiteral("toggle"), 0);
}

void MprisService::stop() {
    if (canPause())
        emit commandRequested(QStringLiteral("stop"), 0);
}

void MprisService::seekBy(qlonglong offsetMicroseconds) {
    if (!canSeek())
        return;
    // Relative to the extrapolated position; seekTo clamps, so 10 s minus 30 s seeks to 0.
    seekTo(double(positionMicroseconds() + offsetMicroseconds) / kMicroseconds);
}

void MprisService::setPosition(const QDBusObjectPath &track, qlonglong positionMicroseconds) {
    // Only for what plays now, and only within it (as MPRIS asks).
    if (!canSeek() || track != trackId() || positionMicroseconds < 0 ||
        positionMicroseconds > microseconds(m_report.duration))
        return;
    seekTo(double(positionMicroseconds) / kMicroseconds);
}

void MprisService::seekTo(double seconds) {
    // Clamped to [0, duration]; canSeek guards every caller, and fromJson marks a report seekable
    // only when its duration is positive.
    emit commandRequested(QStringLiteral("seek"), std::clamp(seconds, 0.0, m_report.duration));
}

void MprisService::setVolume(double volume) {
    // NaN and infinities are dropped; 1.7 is sent as 1.0.
    if (!std::isfinite(volume))
        return;
    emit commandRequested(QStringLiteral("volume"), std::clamp(volume, 0.0, 1.0));
}

} // namespace tarvo::shell
