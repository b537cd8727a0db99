#pragma once

#include <QCoroTask>
#include <QUrl>

namespace tarvo::platform {

// A self-update framework that reads an appcast feed and offers updates in its own windows.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;
    virtual QCoro::Task<> setFeedUrl(QUrl url) = 0;
    virtual QCoro::Task<> checkForUpdatesInBackground() = 0;
};

} // namespace tarvo::platform
