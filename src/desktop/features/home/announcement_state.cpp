/*
 * Holds the announcement dialog open for as long as a show() task waits. show() stores the bounded
 * message and suspends on a DialogWait that close() finishes, so the view closing it, runAction(),
 * a replacing show() or the destructor each let the waiting task complete.
 */
#include "desktop/features/home/announcement_state.h"

#include "desktop/features/home/home_config_rules.h"
#include "desktop/features/home/widgets/app_message_dialog.h"

namespace tarvo {

AnnouncementState::AnnouncementState(QObject *parent)
    : QObject(parent) {}

AnnouncementState::~AnnouncementState() {
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_wait, {})) {
        wait->finish();
    }
}

QCoro::Task<> AnnouncementState::show(ConfigModel config, QString installedVersion) {
    const std::optional<QVariantMap> shown = AppMessageDialog::present(config, installedVersion);
    if (!shown) {
        co_return;
    }
    // A second announcement replaces the first: closing finishes the earlier wait, so that show()
    // task completes instead of staying suspended.
    if (m_open) {
        close();
    }
    const auto wait = std::make_shared<DialogWait>();
    m_wait = wait;
    m_message = HomeConfigRules::boundedMessage(*shown);
    m_open = true;
    emit changed();
    co_await wait->wait();
}

void AnnouncementState::close() {
    if (!m_open) {
        return;
    }
    m_open = false;
    emit changed();
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_wait, {})) {
        wait->finish();
    }
}

void AnnouncementState::runAction() {
    const QString text = m_message.value(QStringLiteral("actionUrl")).toString();
    close();
    if (const std::optional<QUrl> url = AppMessageDialog::actionUrl(text); url && m_openUrl) {
        m_openUrl(*url);
    }
}

} // namespace tarvo
