#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace tarvo {

// What the primary display reports: the area left free by menu bar and dock (or panels),
// and its full size. Either may be missing.
struct ScreenSizes {
    std::optional<QSize> visible;
    std::optional<QSize> full;
};

struct WindowOptions {
    QSize size;
    QSize minimumSize{960, 560};
    bool centred = true;
    QString title = QStringLiteral("Tarvo TV Pro");
};

// The main window's options from the primary display; the query may throw or report no
// display, which yields the fallback size 1180 x 680.
WindowOptions desktopWindowOptions(const std::function<std::optional<ScreenSizes>()> &screenQuery);

} // namespace tarvo
