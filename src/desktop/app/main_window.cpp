/*
 * Reads the primary display's sizes, decides when the hidden main window may show during start-up,
 * and then shows it or brings it forward. showMainWindow hands its screen query
 * (primaryScreenSizes by default) to desktopWindowOptions and applies the size, centring, minimum
 * size and title it gets back before showing. showMainWindowNow is a pure check over
 * StartupShowState, so the start-up can call it again whenever one of its flags changes.
 * raiseMainWindow acts only on a window that is already visible.
 */
#include "desktop/app/main_window.h"

#include "desktop/app/startup_trace.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarvo {

std::optional<ScreenSizes> primaryScreenSizes() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return std::nullopt;
    }
    ScreenSizes sizes;
    // A size that is invalid or empty leaves that field of ScreenSizes as it was default-built, so
    // a display reporting 0x0 contributes nothing.
    if (screen->availableSize().isValid() && !screen->availableSize().isEmpty()) {
        sizes.visible = screen->availableSize();
    }
    if (screen->size().isValid() && !screen->size().isEmpty()) {
        sizes.full = screen->size();
    }
    return sizes;
}

bool showMainWindowNow(const StartupShowState &state) {
    // Without a session there is nothing to wait for, and after the longest hidden wait the window
    // shows whatever state the start-up is in.
    if (!state.sessionMade || state.hiddenWaitOver) {
        return true;
    }
    // Example: the session is made, the pages are built and it is still booting; with requests
    // unanswered and under 150 ms out this is false, and once requestsWaitOver turns true it is
    // true.
    return state.pagesBuilt && (!state.booting || state.requestsAnswered || state.requestsWaitOver);
}

void showMainWindow(QWindow &window, const std::function<std::optional<ScreenSizes>()> &screenQuery) {
    const WindowOptions options = desktopWindowOptions(screenQuery);
    // Clears any maximised or full-screen state first, so the size and position set next apply to
    // a normal window.
    window.setWindowState(Qt::WindowNoState);
    window.resize(options.size);
    if (options.centred) {
        if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // Example: an available area of 1920x1040 at the origin with a 1200x800 window gives
            // centre (960,520) minus (600,400), so the window is placed at (360,120).
            window.setPosition(area.center() - QPoint(options.size.width() / 2, options.size.height() / 2));
        }
    }
    window.setMinimumSize(options.minimumSize);
    window.setTitle(options.title);
    window.show();
    startupMark("window shown");
    window.requestActivate();
}

void raiseMainWindow(QWindow &window) {
    if (!window.isVisible()) {
        return;
    }
    if (window.windowStates() & Qt::WindowMinimized) {
        // Only the minimised flag is removed, so a window that was maximised before being
        // minimised comes back maximised.
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    }
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace tarvo
