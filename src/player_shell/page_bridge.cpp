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

} // namespace tarvo::shell
