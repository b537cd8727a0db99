/*
 * Takes the page's web-channel calls: each report is checked by fromJson, kept as the latest,
 * counted and handed to the handler if one is set.
 */
#include "player_shell/page_bridge.h"

namespace tarvo::shell {

PageBridge::PageBridge(QObject *parent)
    : QObject(parent) {}

void PageBridge::report(const QJsonObject &state) {
    m_last = PlaybackReport::fromJson(state);
    ++m_reports;
    if (m_handler)
        m_handler(m_last);
}

void PageBridge::ask(const QString &name) {
    if (name == u"pip" || name == u"move")
        emit asked(name);
}

void PageBridge::setPictureInPicture(bool on) {
    if (on == m_pip)
        return;
    m_pip = on;
    emit pictureInPictureChanged(on);
}

} // namespace tarvo::shell
