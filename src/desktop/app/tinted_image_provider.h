#pragma once

#include <QQuickImageProvider>

namespace tarvo {

// "image://tinted/<rrggbb or aarrggbb>/<file>": a monochrome picture of the app's images
// (white on transparent, under assets/images) drawn in that colour. The colour is applied when
// the picture is read, so a tinted icon needs no shader effect: on a software renderer every
// effect costs a shader compile (and its layer's memory) in the first frame that shows it.
// Anything but a plain file name of those images gives no picture.
class TintedImageProvider : public QQuickImageProvider {
public:
    static inline const QString kId = QStringLiteral("tinted");

    TintedImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace tarvo
