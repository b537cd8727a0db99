#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the player window goes when it shrinks to a picture in picture: a small 16:9 window
// in a corner of the screen, at the size and in the corner the viewer left it last time.
namespace tarvo::shell {

enum class PipCorner { topLeft, topRight, bottomLeft, bottomRight };

struct PipPlacement {
    PipCorner corner = PipCorner::bottomRight;
    int width = 480;
    friend bool operator==(const PipPlacement &, const PipPlacement &) = default;
};

inline constexpr QSize kPipMinimumSize{320, 180};
// Room left between the window and the screen's edges.
inline constexpr int kPipMargin = 24;

// The 16:9 size for a wanted width: at least 320×180, and no wider than half the available
// area nor taller than half of it.
QSize pipSize(int wantedWidth, const QRect &available);
// The window's rectangle: `placement`'s size in its corner of `available`, `kPipMargin` in.
QRect pipRect(const PipPlacement &placement, const QRect &available);
// The corner of `available` nearest the centre of `window` (a window the viewer moved).
PipCorner nearestCorner(const QRect &window, const QRect &available);
// The placement a window at `window` stands for.
PipPlacement placementOf(const QRect &window, const QRect &available);

// The remembered placement, in a small file only its user can read. Reading a missing or
// unreadable file, or one that is not a placement, gives nothing.
std::optional<PipPlacement> readPipPlacement(const QString &path);
// False when the file cannot be written (the placement is then simply not remembered).
bool writePipPlacement(const QString &path, const PipPlacement &placement);
// $XDG_STATE_HOME/Tarvo TV Pro/picture-in-picture.json (~/.local/state without it).
QString defaultPipPlacementPath();

} // namespace tarvo::shell
