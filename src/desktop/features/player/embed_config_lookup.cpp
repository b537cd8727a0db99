/*
 * Gets the configuration for an embedded page, using the services' cached copy when there is one
 * and otherwise asking the configuration API for this platform. fetch runs on its own and shares a
 * Lookup with lookupEmbedConfig. Whichever comes first, the answer or the timer after `wait`,
 * finishes the shared DialogWait, and the caller gets whatever the Lookup holds at that moment.
 */
#include "desktop/features/player/embed_config_lookup.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/dialog_wait.h"

#include <QTimer>

#include <memory>

namespace tarvo {

namespace {

struct Lookup {
    DialogWait done;
    std::optional<ConfigModel> config;
};

QCoro::Task<> fetch(QPointer<DesktopServices> services, std::shared_ptr<Lookup> lookup) {
    try {
        const QString platform = services->identity().platform();
        const ResponseModel reply = co_await services->configApi().get(platform);
        const ConfigModel *answer = reply.status ? reply.get<ConfigModel>() : nullptr;
        if (answer && services) {
            services->setConfig(*answer);
            // An answer that arrives after the timer still updates the services' cache but is not
            // stored here, because the caller has already returned without it.
            if (!lookup->done.done()) {
                lookup->config = *answer;
            }
        }
    } catch (...) {
        // No configuration: the page plays without the configured scripts.
    }
    lookup->done.finish();
}

} // namespace

QCoro::Task<std::optional<ConfigModel>> lookupEmbedConfig(QPointer<DesktopServices> services,
                                                          std::chrono::milliseconds wait) {
    if (!services) {
        co_return std::nullopt;
    }
    if (std::optional<ConfigModel> cached = services->config()) {
        co_return cached;
    }
    // The shared pointer keeps the Lookup alive for the timer lambda and for fetch after this
    // coroutine has returned.
    const auto lookup = std::make_shared<Lookup>();
    fetch(services, lookup);
    QTimer::singleShot(wait, [lookup] { lookup->done.finish(); });
    co_await lookup->done.wait();
    co_return lookup->config;
}

} // namespace tarvo
