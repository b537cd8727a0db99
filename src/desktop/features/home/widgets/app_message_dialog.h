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
    //   isUpdate              an update announcement (shown only to older installs)
    // None when nothing is shown: no message, show_status not true, or an update message
    // whose version is missing, empty, unreadable, or not newer than the installed one.
    static std::optional<QVariantMap> present(const ConfigModel &config, const QString &installedVersion);

    // Whether `offered` is a later version than `installed`, compared number by number
    // ("1.2" and "1.2.0" are the same; a missing number counts as 0). A leading "v" and
    // anything after the numbers ("-beta") are ignored. An offered version without numbers
    // is never newer; an installed one without numbers counts as 0.
    static bool isNewerVersion(const QString &offered, const QString &installed);

    // The action link as the system should open it; none for a missing, empty or unparsable
    // text, or a link that is not http, https or mailto (nothing happens then): the
    // announcement comes from the network and must not open local files or other handlers.
    static std::optional<QUrl> actionUrl(const QString &text);
};

} // namespace tarvo
