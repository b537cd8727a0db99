#include "desktop/app/player_icon_provider.h"

#include <QIcon>
#include <QRegularExpression>

namespace tarvo {

PlayerIconProvider::PlayerIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

QString PlayerIconProvider::iconSource(const QString &name) {
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    return QIcon::hasThemeIcon(name) ? QStringLiteral("image://%1/%2").arg(kId, name) : QString();
}

QPixmap PlayerIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) {
    // Only plain icon names: nothing that reads as a path.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    QPixmap pixmap;
    // Allows 1 to 64 letters, digits, dots, underscores or hyphens; rejecting a leading dot also
    // rules out "." and "..".
    if (plainName.match(id).hasMatch() && !id.startsWith(QLatin1Char('.'))) {
        if (QIcon::themeName().isEmpty()) {
            QIcon::setThemeName(QStringLiteral("hicolor"));
        }
        const QIcon icon = QIcon::fromTheme(id);
        if (!icon.isNull()) {
            // A request without a valid size gets a 64x64 pixmap.
            const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(64, 64);
            pixmap = icon.pixmap(wanted);
        }
    }
    // Reports the size of the pixmap actually produced, which can differ from the one requested.
    if (size) {
        *size = pixmap.size();
    }
    return pixmap;
}

} // namespace tarvo
