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

// What the start-up knows when it decides whether to show the (still hidden) main window.
struct StartupShowState {
    // False while (or because) no session exists: the start-up failed, or waits for its
    // container, and the window shows what it has (the splash or the error) at once.
    bool sessionMade = false;
    // The session's start-up requests and closing pause still run.
    bool booting = true;
    // The start-up requests are answered (the closing pause may still run).
    bool requestsAnswered = false;
    // The pages behind the splash are made.
    bool pagesBuilt = false;
    // The start-up requests have been out for kStartupRequestsWait.
    bool requestsWaitOver = false;
    // The window has stayed hidden for kStartupLongestHiddenWait.
    bool hiddenWaitOver = false;
};

// Showing the window blocks the application's thread until its first frame is drawn (long on
// a software renderer, which compiles its shaders then), and once it shows, the pages behind
// the splash are made only in the gaps between its frames. So the window waits until the
// start-up requests are answered (or have been out a while) and the pages are made, but never
// longer than kStartupLongestHiddenWait.
bool showMainWindowNow(const StartupShowState &state);
inline constexpr int kStartupRequestsWaitMs = 150;
inline constexpr int kStartupLongestHiddenWaitMs = 600;

// Brings the main window forward (a later start of the app asked for it): restored when
// minimised, raised and given keyboard focus. A window not shown yet is left to show itself.
void raiseMainWindow(QWindow &window);

} // namespace tarvo
