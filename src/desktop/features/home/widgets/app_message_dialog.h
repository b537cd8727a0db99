#pragma once

#include "shared/models/config_model.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace tarvo {

// The rules of the configuration's announcement dialog.
class AppMessageDialog {
public:
    // Whether the announcement shows at all, and what it shows, as a map for the view:
    //   title, content        texts ("" when missing)
    //   coverUrl              "" for no picture, else assets_url + "/" + cover as they stand
    //   actionText, actionUrl the action button ("" each when it does not show)
    //   isUpdate              an update announcement (shown for another installed version)
    // None when nothing is shown: no message, show_status not true, or an update message
    // whose version is missing, empty or the installed one.
    static std::optional<QVariantMap> present(const ConfigModel &config, const QString &installedVersion);

    // The action link as the system should open it; none for a missing, empty or unparsable
    // text (nothing happens then).
    static std::optional<QUrl> actionUrl(const QString &text);
};

} // namespace tarvo
