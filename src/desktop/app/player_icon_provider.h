#pragma once

#include <QQuickImageProvider>

namespace tarvo {

// "image://playericon/<icon name>": an installed application's icon from the desktop's icon
// theme, the way desktop apps show other programs. An icon the theme lacks is an error, so
// the view shows its own fallback.
class PlayerIconProvider : public QQuickImageProvider {
public:
    static inline const QString kId = QStringLiteral("playericon");

    PlayerIconProvider();
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tarvo
