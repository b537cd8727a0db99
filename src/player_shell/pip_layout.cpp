/*
 * Computes where the picture-in-picture window sits and stores the viewer's last choice. pipSize
 * fits a 16:9 size into half the available area, and pipRect puts that size in a corner inside a
 * margin. nearestCorner and placementOf turn a moved window back into a corner and a width. The
 * placement is saved as a small JSON object and read back with each field checked.
 */
#include "player_shell/pip_layout.h"

#include "platform/xdg_state.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace tarvo::shell {

namespace {

// A placement file is a few dozen bytes; anything much larger is not one.
constexpr qint64 kMaxPlacementBytes = 4096;

// A 16:9 height rounded to the nearest pixel: width 500 gives (4500 + 8) / 16 = 281, where the
// exact value is 281.25.
int heightFor(int width) {
    return (width * 9 + 8) / 16;
}

const char *cornerName(PipCorner corner) {
    switch (corner) {
    case PipCorner::topLeft:
        return "top-left";
    case PipCorner::topRight:
        return "top-right";
    case PipCorner::bottomLeft:
        return "bottom-left";
    case PipCorner::bottomRight:
        return "bottom-right";
    }
    // Reached only for a value outside the four named corners.
    return "bottom-right";
}

// Names must match exactly, so a misspelt or differently cased name gives nothing.
std::optional<PipCorner> cornerNamed(const QString &name) {
    for (const PipCorner corner :
         {PipCorner::topLeft, PipCorner::topRight, PipCorner::bottomLeft, PipCorner::bottomRight}) {
        if (name == QLatin1String(cornerName(corner)))
            return corner;
    }
    return std::nullopt;
}

} // namespace

QSize pipSize(int wantedWidth, const QRect &available) {
    // The widest allowed is half the width, or the width whose 16:9 height is half the height: for
    // 1920×1040 that is min(960, 520 × 16 / 9 = 924) = 924.
    const int widest = std::min(available.width() / 2, available.height() / 2 * 16 / 9);
    // The minimum wins over the cap, so on a very small screen the window can be more than half of
    // it.
    const int width = std::max(kPipMinimumSize.width(), std::min(wantedWidth, widest));
    return {width, std::max(kPipMinimumSize.height(), heightFor(width))};
}

QRect pipRect(const PipPlacement &placement, const QRect &available) {
    const QSize size = pipSize(placement.width, available);
    const bool left = placement.corner == PipCorner::topLeft || placement.corner == PipCorner::bottomLeft;
    const bool top = placement.corner == PipCorner::topLeft || placement.corner == PipCorner::topRight;
    // right() is one less than the far edge, hence the + 1: on 0,0 1920×1040, a 480-wide window on
    // the right starts at 1920 − 24 − 480 = 1416.
    const int x = left ? available.left() + kPipMargin : available.right() + 1 - kPipMargin - size.width();
    const int y = top ? available.top() + kPipMargin : available.bottom() + 1 - kPipMargin - size.height();
    return {QPoint(x, y), size};
}

PipCorner nearestCorner(const QRect &window, const QRect &available) {
    const QPoint centre = window.center();
    const bool left = centre.x() < available.center().x();
    const bool top = centre.y() < available.center().y();
    if (top)
        return left ? PipCorner::topLeft : PipCorner::topRight;
    return left ? PipCorner::bottomLeft : PipCorner::bottomRight;
}

PipPlacement placementOf(const QRect &window, const QRect &available) {
    return {nearestCorner(window, available), pipSize(window.width(), available).width()};
}

std::optional<PipPlacement> readPipPlacement(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlacementBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxPlacementBytes));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<PipCorner> corner = cornerNamed(object.value(QLatin1String("corner")).toString());
    const double width = object.value(QLatin1String("width")).toDouble(-1);
    // The negated range test also rejects NaN; a missing or non-number width reads as −1 and
    // fails.
    if (!corner || !(width >= kPipMinimumSize.width() && width <= 100000))
        return std::nullopt;
    return PipPlacement{*corner, int(width)};
}

bool writePipPlacement(const QString &path, const PipPlacement &placement) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // The folder is made owner-only; a failure here is not checked and the write goes on.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Readable by its user only, from the first byte on.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QJsonObject object{{QStringLiteral("corner"), QLatin1String(cornerName(placement.corner))},
                             {QStringLiteral("width"), placement.width}};
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // QSaveFile replaces the target only when commit() succeeds, so a failed write leaves any old
    // placement intact.
    return file.commit();
}

QString defaultPipPlacementPath() {
    QString state = platform::xdgStateHome();
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Tarvo TV Pro/picture-in-picture.json");
}

} // namespace tarvo::shell
