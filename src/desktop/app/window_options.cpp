/*
 * Chooses the main window's size from a screen query, preferring the visible area to the full
 * size. It falls back to a fixed size when the query is absent, throws or reports nothing.
 */
#include "desktop/app/window_options.h"

#include <algorithm>

namespace tarvo {

namespace {

constexpr QSize kFallbackSize{1180, 680};
constexpr QSize kMinimumSize{960, 560};
constexpr QSize kMaximumSize{1280, 800};
constexpr int kHorizontalMargin = 88;
constexpr int kVerticalMargin = 96;

std::optional<QSize> sizeFor(const std::function<std::optional<ScreenSizes>()> &screenQuery)
{
    if (!screenQuery) {
        return std::nullopt;
    }
    const std::optional<ScreenSizes> screen = screenQuery();
    if (!screen) {
        return std::nullopt;
    }
    const std::optional<QSize> area = screen->visible ? screen->visible : screen->full;
    if (!area) {
        return std::nullopt;
    }
    // Each side is reduced by its margin and then clamped. For example, a 1920 x 1080 area gives
    // 1280 x 800, and a 1024 x 600 area gives 960 x 560.
    const int width = std::min(kMaximumSize.width(), std::max(kMinimumSize.width(), area->width() - kHorizontalMargin));
    const int height =
        std::min(kMaximumSize.height(), std::max(kMinimumSize.height(), area->height() - kVerticalMargin));
    return QSize(width, height);
}

} // namespace

WindowOptions desktopWindowOptions(const std::function<std::optional<ScreenSizes>()> &screenQuery)
{
    WindowOptions options;
    options.minimumSize = kMinimumSize;
    try {
        options.size = sizeFor(screenQuery).value_or(kFallbackSize);
    } catch (...) {
        options.size = kFallbackSize;
    }
    return options;
}

} // namespace tarvo
