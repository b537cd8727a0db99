/*
 * Runs one pick at a time: choose() fills the tiles, starts the health checks and suspends on a
 * shared Wait until answer() fills it. pick, pickWith and cancel all go through answer(), which
 * closes the picker, stops the checks and wakes the waiting coroutine. A new choose() or the
 * destructor answers an older wait with none.
 */
#include "desktop/features/home/source_picker_state.h"

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/play_flow.h"
#include "desktop/features/player/rivex_player/wakeup.h"

namespace tarvo {

// Shared between the coroutine and the state, so a suspended choose() still gets its answer after
// m_wait has moved on.
struct SourcePickerState::Wait {
    Wakeup wakeup;
    std::optional<Pick> answer;
    bool answered = false;

    void finish(std::optional<Pick> pick) {
        answer = pick;
        answered = true;
        wakeup.notify();
    }
};

SourcePickerState::SourcePickerState(QObject *parent)
    : QObject(parent)
    , m_tiles(new LinkTileModel(this))
    , m_health(new SourceHealthBoard(this)) {
    m_tiles->setNaming(LinkTileModel::PickerTiles);
}

SourcePickerState::~SourcePickerState() {
    // A flow still waiting learns that no link was chosen.
    if (const std::shared_ptr<Wait> wait = std::exchange(m_wait, {})) {
        wait->finish(std::nullopt);
    }
}

QVariantList SourcePickerState::tileMenu() const {
    return PlayFlow::tileMenu();
}

QCoro::Task<std::optional<SourcePickerState::Pick>>
SourcePickerState::choose(QList<LinkModel> links, QString title, DesktopServices *services) {
    if (m_open) {
        // The older wait is answered with none before this one takes its place.
        cancel();
    }
    const auto wait = std::make_shared<Wait>();
    m_wait = wait;
    m_links = std::move(links);
    m_tiles->setLinks(m_links);
    m_title = std::move(title);
    m_open = true;
    // The picker shows at once; the statuses fill in while it is open.
    if (services) {
        // A pick played in an outside player uses these checks instead of making its own.
        m_health->setRecentChecks(&services->outsidePlayerHandoff().recentChecks());
        m_health->startWithPreferences(services->streamServer(), services->preferences(), m_links);
    } else {
        m_health->showUnchecked(int(m_links.size()));
    }
    emit changed();
    // The coroutine resumes for good only once answered is set.
    while (!wait->answered) {
        co_await wait->wakeup.wait();
    }
    co_return wait->answer;
}

void SourcePickerState::pick(int index) {
    answer(Pick{index, std::nullopt});
}

void SourcePickerState::pickWith(int index, int player) {
    answer(Pick{index, player});
}

void SourcePickerState::answer(std::optional<Pick> pick) {
    // Any answer after the first is ignored.
    if (!m_open) {
        return;
    }
    m_open = false;
    m_health->stop();
    // An index outside the links turns the pick into a dismissal, so the flow never gets a link
    // that does not exist.
    if (pick && (pick->index < 0 || pick->index >= m_links.size())) {
        pick.reset();
    }
    // m_wait is cleared before changed is emitted and the waiter woken, so a handler that opens a
    // new picker keeps its own wait.
    const std::shared_ptr<Wait> wait = std::exchange(m_wait, {});
    emit changed();
    if (wait) {
        wait->finish(pick);
    }
}

void SourcePickerState::copyAddress(int index) {
    if (index < 0 || index >= m_links.size()) {
        return;
    }
    const auto [text, kind] = PlayFlow::copyStreamAddressNotice(m_links.at(index));
    emit notice(text, kind);
}

} // namespace tarvo
