/*
 * Answers the bus's identity and desktop-entry questions with fixed strings and passes Raise and
 * Quit on to the MprisService, which is this adaptor's Qt parent.
 */
#include "player_shell/mpris_root_adaptor.h"

#include "player_shell/mpris_service.h"

namespace tarvo::shell {

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service) {}

QString MprisRootAdaptor::identity() const {
    return QStringLiteral("Tarvo TV Pro");
}

QString MprisRootAdaptor::desktopEntry() const {
    return QStringLiteral("tv.tarvo.TarvoTvPro");
}

void MprisRootAdaptor::Raise() {
    m_service->raise();
}

void MprisRootAdaptor::Quit() {
    m_service->quit();
}

} // namespace tarvo::shell
