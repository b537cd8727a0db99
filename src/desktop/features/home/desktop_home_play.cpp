// The home page's play flow: a channel's sources in the picker, and the chosen source handed
// to the shared play flow.
#include "desktop/features/home/desktop_home_page.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/qml_json.h"
#include "desktop/features/home/favourites_store.h"
#include "desktop/features/home/widgets/match_card_layout.h"
#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/play_flow.h"

namespace tarvo {

// The task is not awaited here, so this invokable returns while the picker or the player may still
// be open.
void DesktopHomePage::openChannel(int index) {
    openChannelAt(index);
}

QCoro::Task<> DesktopHomePage::openChannelAt(int index) {
    const ChannelEntry *entry = m_channels->entryAt(index);
    if (!entry) {
        co_return;
    }
    // Rows marked missing come from the Favourites tab, for a starred channel its tab's list no
    // longer has.
    if (entry->missing) {
        showError(
            QStringLiteral("This channel is no longer offered; you can remove it from your favourites"));
        co_return;
    }
    // The login gate is checked before any source is offered; when it refuses, nothing opens.
    if (!ensureCanWatch()) {
        co_return;
    }
    const ChannelModel channel = entry->channel;
    // The id is trimmed so that, for example, tab "sports" and id " 42 " give the scope
    // "channel:sports/42"; a blank id gives an empty scope, and then no last source is read or
    // saved.
    const QString id = channel.id.value_or(QString()).trimmed();
    // Named, not built inside the awaited call: g++ 12 may destroy a temporary of a co_await's
    // call twice.
    const QString scope = id.isEmpty() ? QString() : QStringLiteral("channel:") + entry->tab + u'/' + id;
    // A channel has no league; its logo stands for it, as its card shows it.
    const PlayMeta meta{QString(), MatchCardLayout::imageUrl(channel.logo, assetsUrl())};
    co_await chooseSource(channel.streams.value_or(QList<LinkModel>()),
                          channel.name.value_or(QStringLiteral("Channel")), scope, meta);
}

QCoro::Task<> DesktopHomePage::chooseSource(QList<LinkModel> links, QString title, QString scope,
                                            PlayMeta meta) {
    // The picker and the play flow are awaited, and the page or the services can be gone when they
    // resume; the guards are checked again after each wait.
    QPointer<DesktopHomePage> self(this);
    QPointer<DesktopServices> services = m_services;
    if (!services) {
        co_return;
    }
    if (links.isEmpty()) {
        showError(QStringLiteral("No stream sources available"));
        co_return;
    }
    // A copy is kept because the links are moved into the picker; picked->index indexes this copy.
    const QList<LinkModel> offered = links;
    // The source that played last time for this channel is marked in the picker.
    FavouritesStore &store = services->favourites();
    const QString remembered = scope.isEmpty() ? QString() : store.lastSource(scope).value_or(QString());
    m_picker->links()->setLastWorked(remembered);
    m_picker->health()->setRemembered(remembered);
    const std::optional<SourcePickerState::Pick> picked =
        co_await m_picker->choose(std::move(links), title, services);
    if (!self || !services || !picked) {
        co_return;
    }
    PlayRequest request;
    request.player = picked->player;
    request.link = offered.at(picked->index);
    request.title = title;
    request.preferLinkName = true;
    request.meta = std::move(meta);
    request.liveMode = liveMode();
    request.reportBlankUrl = true;
    FailoverSources failover;
    failover.links = offered;
    failover.index = picked->index;
    // Tile labels count from 1, as the picker's tiles do, so the failover's labels match the ones
    // the user saw.
    for (int i = 0; i < offered.size(); ++i) {
        failover.labels << LinkTileModel::tileName(offered.at(i), i + 1, LinkTileModel::PickerTiles);
    }
    if (!scope.isEmpty()) {
        // Only the services are captured, not the page, so a source that works is remembered for
        // the scope even after the page is gone.
        failover.worked = [services, scope, offered](int index) {
            if (services && index >= 0 && index < offered.size()) {
                services->favourites().setLastSource(scope,
                                                     LinkTileModel::rememberedKeyOf(offered.at(index)));
            }
        };
    }
    request.failover = std::move(failover);
    PlayHooks hooks;
    hooks.alive = [self, services] { return self && services; };
    hooks.notice = [self](const QString &text) { self->showError(text); };
    hooks.openEmbed = [self](LinkModel link, QString embedTitle) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        // The wait is taken before the signal is emitted, so a close reported at once through
        // embedPageClosed() is not missed.
        const std::shared_ptr<DialogWait> closed = self->m_embedRoute.begin();
        emit self->embedRequested(toVariantMap(link.toJson()), embedTitle);
        co_await closed->wait();
    };
    hooks.loadingDialog = m_loadingDialog;
    co_await PlayFlow::play(*services, std::move(request), std::move(hooks));
}

} // namespace tarvo
