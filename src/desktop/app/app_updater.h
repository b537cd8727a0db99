#pragma once

#include "platform/update_framework.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>

namespace tarvo {

// Points the platform's update framework at the update feed and asks for a background check.
// Where the platform has no framework (Linux) it does nothing.
class AppUpdater {
public:
    // Set by the host at launch; none means no update framework.
    static void setFramework(std::shared_ptr<platform::UpdateFramework> framework);
    // The update host (a build setting with its scheme) + "/installer/macos/appcast.xml".
    static QUrl feedUrl();
    // Never fails: every failure is ignored; the check is skipped when the feed cannot be set.
    static QCoro::Task<> init();
};

} // namespace tarvo
