#pragma once

#include <QQuickImageProvider>

namespace tarvo {

// "image://playericon/<icon name>": an installed application's icon from the desktop's icon
// theme, the way desktop apps show other programs. Views ask for an icon only when the theme
// has it (iconSource), and draw their own fallback otherwise.
class PlayerIconProvider : public QQuickImageProvider {
public:
    static inline const QString kId = QStringLiteral("playericon");

    PlayerIconProvider();
    // "image://playericon/<name>" when the desktop's icon theme has that icon, else "".
    static QString iconSource(const QString &name);
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tarvo
