/*
 * Keeps one update framework in a function-local shared pointer set by setFramework. init reads
 * it, sets the feed URL, then starts a background check, swallowing any exception.
 */
#include "desktop/app/app_updater.h"

#include "build_settings.h"

namespace tarvo {

namespace {

// Created on first use and empty until setFramework runs.
std::shared_ptr<platform::UpdateFramework> &registeredFramework() {
    static std::shared_ptr<platform::UpdateFramework> framework;
    return framework;
}

} // namespace

void AppUpdater::setFramework(std::shared_ptr<platform::UpdateFramework> framework) {
    registeredFramework() = std::move(framework);
}

QUrl AppUpdater::feedUrl() {
    // The build setting names the asset server with its scheme.
    return QUrl(QString::fromUtf8(build::kUpdateHost) + QStringLiteral("/installer/macos/appcast.xml"));
}

QCoro::Task<> AppUpdater::init() {
    // Copying the pointer keeps the framework alive across both awaits even if setFramework
    // replaces it meanwhile.
    const std::shared_ptr<platform::UpdateFramework> framework = registeredFramework();
    if (!framework) {
        co_return;
    }
    try {
        co_await framework->setFeedUrl(feedUrl());
    } catch (...) {
        co_return;
    }
    try {
        co_await framework->checkForUpdatesInBackground();
    } catch (...) {
    }
}

} // namespace tarvo
