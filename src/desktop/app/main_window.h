#pragma once

#include "desktop/app/window_options.h"

#include <QWindow>

namespace tarvo {

// The primary display's sizes, or none when there is no display.
std::optional<ScreenSizes> primaryScreenSizes();

// Sizes, centres and titles the (still hidden) main window from the display, then shows it
// and gives it keyboard focus.
void showMainWindow(QWindow &window,
                    const std::function<std::optional<ScreenSizes>()> &screenQuery = primaryScreenSizes);

// Brings the main window forward (a later start of the app asked for it): restored when
// minimised, raised and given keyboard focus. A window not shown yet is left to show itself.
void raiseMainWindow(QWindow &window);

} // namespace tarvo
