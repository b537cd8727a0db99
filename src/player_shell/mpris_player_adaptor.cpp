/*
 * Forwards each MPRIS Player property read and method call to the MprisService it was given, which
 * is also its QObject parent. The adaptor therefore holds no playback state of its own, and the
 * service's seeked signal reaches the bus as Seeked.
 */
#include "player_shell/mpris_player_adaptor.h"

#include "player_shell/mpris_service.h"

namespace tarvo::shell {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service) {
    // Relaying the service's signal through the adaptor's own signal is what makes each seek
    // visible on the bus.
    connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::playbackStatus() const {
    return m_service->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const {
    return m_service->metadata();
}

double MprisPlayerAdaptor::volume() const {
    return m_service->volume();
}

void MprisPlayerAdaptor::setVolume(double volume) {
    m_service->setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const {
    // Reports the position in microseconds, the unit the Position property uses.
    return m_service->positionMicroseconds();
}

bool MprisPlayerAdaptor::canPlay() const {
    return m_service->canPlay();
}

bool MprisPlayerAdaptor::canPause() const {
    return m_service->canPause();
}

bool MprisPlayerAdaptor::canSeek() const {
    return m_service->canSeek();
}

void MprisPlayerAdaptor::Pause() {
    m_service->pause();
}

void MprisPlayerAdaptor::PlayPause() {
    m_service->playPause();
}

void MprisPlayerAdaptor::Stop() {
    m_service->stop();
}

void MprisPlayerAdaptor::Play() {
    m_service->play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset) {
    // Offset is passed on unchanged; seekBy applies it relative to the current position.
    m_service->seekBy(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position) {
    // The track id and position go to the service without any check here.
    m_service->setPosition(TrackId, Position);
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri) {
    Q_UNUSED(Uri); // the window opens only what the app hands it
}

} // namespace tarvo::shell
