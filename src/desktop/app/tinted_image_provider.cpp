/*
 * Serves tinted copies of the bundled images. requestImage checks the id against a colour and file
 * name pattern, loads the file from the resources, scales it when a size is asked for, and
 * repaints it in the colour while keeping its alpha.
 */
#include "desktop/app/tinted_image_provider.h"

#include <QColor>
#include <QPainter>
#include <QRegularExpression>

namespace tarvo {

TintedImageProvider::TintedImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TintedImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    // The name allows only letters, digits, '_' and '-' before ".png", so it has no '/' and always
    // names a file directly in the images folder. Six hex digits give an opaque colour; with
    // eight, the first two are alpha.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9a-fA-F]{6}|[0-9a-fA-F]{8})/([A-Za-z0-9_-]{1,64}\\.png)$"));
    const QRegularExpressionMatch match = pattern.match(id);
    if (!match.hasMatch()) {
        return {};
    }
    const QColor color(u'#' + match.captured(1));
    QImage image(QStringLiteral(":/Tarvo/App/assets/images/") + match.captured(2));
    if (!color.isValid() || image.isNull()) {
        return {};
    }
    if (requestedSize.isValid() && !requestedSize.isEmpty()) {
        image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The picture's coverage stays; its colour becomes the tint.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    if (size) {
        *size = image.size();
    }
    return image;
}

} // namespace tarvo
