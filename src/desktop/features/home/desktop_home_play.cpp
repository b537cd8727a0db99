// The home page's play flow: a channel's sources in the picker, the pick answered through
// the event loop, and the chosen source handed to the shared play flow.
#include "desktop/features/home/desktop_home_page.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/rivex_player/wakeup.h"

namespace tarvo {

void DesktopHomePage::openChannel(int index) {
    openChannelAt(index);
}

QCoro::Task<> DesktopHomePage::openChannelAt(int index) {
    const ChannelEntry *entry = m_channels->entryAt(index);
    if (!entry) {
        co_return;
    }
    if (entry->missing) {
        showError(QStringLiteral("This channel is no longer offered; you can remove it from your favourites"));
        co_return;
    }
    if (!ensureCanWatch()) {
        co_return;
    }
    const ChannelModel channel = entry->channel;
    co_await chooseSource(channel.streams.value_or(QList<LinkModel>()),
                          channel.name.value_or(QStringLiteral("Channel")));
}

// The picker's answer reaches the waiting play flow through the event loop, never inside
// the view's call.
struct DesktopHomePage::PickWait {
    Wakeup wakeup;
    std::optional<int> answer;
    bool answered = false;

    void finish(std::optional<int> index) {
        answer = index;
        answered = true;
        wakeup.notify();
    }
};

void DesktopHomePage::pickSource(int index) {
    if (!m_pickerOpen) {
        return;
    }
    m_pickerOpen = false;
    m_pickerHealth->stop();
    const std::shared_ptr<PickWait> wait = std::exchange(m_pickWait, {});
    const bool valid = index >= 0 && index < m_pickerLinks.size();
    emit pickerChanged();
    if (wait) {
        wait->finish(valid ? std::optional<int>(index) : std::nullopt);
    }
}

void DesktopHomePage::pickSourceWith(int index, int player) {
    if (!m_pickerOpen) {
        return;
    }
    m_pickedPlayer = player;
    pickSource(index);
}

void DesktopHomePage::copySourceAddress(int index) {
    if (index < 0 || index >= m_pickerLinks.size()) {
        return;
    }
    if (PlayFlow::copyStreamAddress(m_pickerLinks.at(index))) {
        showNotice(QStringLiteral("Stream address copied"), NoticeKind::Neutral);
    } else {
        showError(QStringLiteral("This source has no address"));
    }
}

void DesktopHomePage::cancelSource() {
    pickSource(-1);
}

QCoro::Task<std::optional<int>> DesktopHomePage::waitForPick(QList<LinkModel> links, QString title) {
    if (m_pickerOpen) {
        cancelSource(); // an older picker still waiting gets no link
    }
    const auto wait = std::make_shared<PickWait>();
    m_pickWait = wait;
    m_pickerLinks = std::move(links);
    m_pickerTiles->setLinks(m_pickerLinks);
    m_pickerTitle = std::move(title);
    m_pickerOpen = true;
    // The picker shows at once; the statuses fill in while it is open.
    if (m_services) {
        m_pickerHealth->startWithPreferences(m_services->streamServer(), m_services->preferences(), m_pickerLinks);
    } else {
        m_pickerHealth->showUnchecked(int(m_pickerLinks.size()));
    }
    emit pickerChanged();
    while (!wait->answered) {
        co_await wait->wakeup.wait();
    }
    co_return wait->answer;
}

QCoro::Task<> DesktopHomePage::chooseSource(QList<LinkModel> links, QString title) {
    QPointer<DesktopHomePage> self(this);
    QPointer<DesktopServices> services = m_services;
    if (!services) {
        co_return;
    }
    if (links.isEmpty()) {
        showError(QStringLiteral("No stream sources available"));
        co_return;
    }
    const QList<LinkModel> offered = links;
    m_pickedPlayer.reset();
    const std::optional<int> picked = co_await waitForPick(std::move(links), title);
    if (!self || !services || !picked) {
        co_return;
    }
    PlayRequest request;
    request.player = std::exchange(m_pickedPlayer, std::nullopt);
    request.link = offered.at(*picked);
    request.title = title;
    request.preferLinkName = true;
    request.liveMode = liveMode();
    request.reportBlankUrl = true;
    PlayHooks hooks;
    hooks.alive = [self, services] { return self && services; };
    hooks.notice = [self](const QString &text) { self->showError(text); };
    hooks.openEmbed = [self](LinkModel link, QString embedTitle) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        const std::shared_ptr<DialogWait> closed = self->m_embedRoute.begin();
        emit self->embedRequested(toVariantMap(link.toJson()), embedTitle);
        co_await closed->wait();
    };
    hooks.loadingDialog = m_loadingDialog;
    co_await PlayFlow::play(*services, std::move(request), std::move(hooks));
}

} // namespace tarvo
