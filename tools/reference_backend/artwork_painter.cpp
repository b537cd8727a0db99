#include "reference_backend/artwork_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace tarvo::backend {

namespace {

QFont boldFont(qreal pixelSize, int weight = QFont::Black) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Shrinks the font until `text` fits `width`.
QFont fitted(const QString &text, qreal pixelSize, qreal width, int weight = QFont::Black) {
    QFont font = boldFont(pixelSize, weight);
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

QImage transparentCanvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawTextWithShadow(QPainter &p, const QRectF &rect, int flags, const QString &text, const QColor &color,
                        qreal shadowOffset) {
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(rect.translated(shadowOffset, shadowOffset), flags, text);
    p.setPen(color);
    p.drawText(rect, flags, text);
}

QPainterPath crestPath(ArtworkPainter::CrestShape shape, const QRectF &r) {
    QPainterPath path;
    switch (shape) {
    case ArtworkPainter::CrestShape::Circle:
        path.addEllipse(r);
        break;
    case ArtworkPainter::CrestShape::Diamond:
        path.moveTo(r.center().x(), r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.center().x(), r.bottom());
        path.lineTo(r.left(), r.center().y());
        path.closeSubpath();
        break;
    case ArtworkPainter::CrestShape::Shield:
        path.moveTo(r.left(), r.top() + r.height() * 0.08);
        path.quadTo(r.center().x(), r.top() - r.height() * 0.04, r.right(), r.top() + r.height() * 0.08);
        path.lineTo(r.right(), r.top() + r.height() * 0.5);
        path.cubicTo(r.right(), r.top() + r.height() * 0.78, r.center().x() + r.width() * 0.2,
                     r.bottom() - r.height() * 0.06, r.center().x(), r.bottom());
        path.cubicTo(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.06, r.left(),
                     r.top() + r.height() * 0.78, r.left(), r.top() + r.height() * 0.5);
        path.closeSubpath();
        break;
    }
    return path;
}

// Night-stadium backdrop shared by posters and covers.
void paintStadium(QPainter &p, const QSizeF &size, const QColor &primary, const QColor &secondary) {
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, primary.darker(260));
    sky.setColorAt(0.55, primary.darker(140));
    sky.setColorAt(1, secondary.darker(220));
    p.fillRect(QRectF(QPointF(0, 0), size), sky);

    // Floodlight glows.
    for (const qreal x : {0.12, 0.88}) {
        QRadialGradient glow(QPointF(size.width() * x, size.height() * 0.08), size.height() * 0.9);
        glow.setColorAt(0, QColor(255, 255, 235, 120));
        glow.setColorAt(0.25, QColor(255, 255, 235, 40));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(QPointF(0, 0), size), glow);
    }

    // The pitch in perspective, with its lines.
    const qreal horizon = size.height() * 0.58;
    QPainterPath pitch;
    pitch.moveTo(size.width() * 0.18, horizon);
    pitch.lineTo(size.width() * 0.82, horizon);
    pitch.lineTo(size.width() * 1.1, size.height());
    pitch.lineTo(size.width() * -0.1, size.height());
    pitch.closeSubpath();
    QLinearGradient grass(0, horizon, 0, size.height());
    grass.setColorAt(0, QColor(30, 110, 60));
    grass.setColorAt(1, QColor(12, 60, 30));
    p.fillPath(pitch, grass);
    p.setPen(QPen(QColor(255, 255, 255, 120), qMax(1.5, size.height() / 280)));
    p.drawLine(QPointF(size.width() * 0.5, horizon), QPointF(size.width() * 0.5, size.height()));
    p.drawEllipse(QPointF(size.width() * 0.5, horizon + (size.height() - horizon) * 0.55),
                  size.width() * 0.09, (size.height() - horizon) * 0.2);

    // Diagonal light streaks.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        QPainterPath streak;
        const qreal x = size.width() * (0.05 + i * 0.17);
        streak.moveTo(x, 0);
        streak.lineTo(x + size.width() * 0.05, 0);
        streak.lineTo(x - size.width() * 0.12, size.height());
        streak.lineTo(x - size.width() * 0.16, size.height());
        streak.closeSubpath();
        p.fillPath(streak, QColor(255, 255, 255, 10 + (i % 3) * 5));
    }

    // A dark band at the bottom keeps the text readable.
    QLinearGradient shade(0, size.height() * 0.45, 0, size.height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 190));
    p.fillRect(QRectF(QPointF(0, 0), size), shade);
}

} // namespace

QImage ArtworkPainter::crest(const QString &initials, const QColor &primary, const QColor &secondary,
                             CrestShape shape) {
    QImage image = transparentCanvas(QSize(256, 256));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(18, 14, 220, 228);
    const QPainterPath path = crestPath(shape, outer);

    p.fillPath(path.translated(0, 5), QColor(0, 0, 0, 70));
    QLinearGradient fill(outer.topLeft(), outer.bottomRight());
    fill.setColorAt(0, primary.lighter(125));
    fill.setColorAt(1, primary.darker(140));
    p.fillPath(path, fill);

    // Two diagonal stripes in the second colour, clipped to the badge.
    p.save();
    p.setClipPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(secondary);
    p.setOpacity(0.85);
    QPainterPath stripes;
    stripes.addRect(QRectF(-40, 110, 400, 26));
    stripes.addRect(QRectF(-40, 146, 400, 10));
    p.translate(128, 128);
    p.rotate(-28);
    p.translate(-128, -128);
    p.drawPath(stripes);
    p.restore();

    p.setPen(QPen(secondary, 8));
    p.drawPath(crestPath(shape, outer.adjusted(6, 6, -6, -6)));
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    p.drawPath(path);

    p.setFont(fitted(initials, 84, 170));
    drawTextWithShadow(p, outer.adjusted(0, -6, 0, 0), Qt::AlignCenter, initials, Qt::white, 3);
    return image;
}

QImage ArtworkPainter::leagueLogo(const QString &initials, const QColor &primary, const QColor &secondary) {
    QImage image = transparentCanvas(QSize(160, 160));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(80, 80);
    QRadialGradient fill(c - QPointF(20, 20), 90);
    fill.setColorAt(0, primary.lighter(140));
    fill.setColorAt(1, primary.darker(150));
    p.setBrush(fill);
    p.setPen(QPen(secondary, 6));
    p.drawEllipse(c, 72, 72);

    // A ring of small stars.
    p.setPen(Qt::NoPen);
    p.setBrush(secondary);
    for (int i = 0; i < 10; ++i) {
        const qreal angle = qDegreesToRadians(i * 36.0 - 90);
        const QPointF at = c + QPointF(qCos(angle), qSin(angle)) * 56;
        QPainterPath star;
        for (int k = 0; k < 10; ++k) {
            const qreal a = qDegreesToRadians(k * 36.0 - 90);
            const qreal r = k % 2 ? 2.5 : 6.0;
            const QPointF pt = at + QPointF(qCos(a), qSin(a)) * r;
            if (k == 0) {
                star.moveTo(pt);
            } else {
                star.lineTo(pt);
            }
        }
        star.closeSubpath();
        p.drawPath(star);
    }
    p.setFont(fitted(initials, 40, 80));
    drawTextWithShadow(p, QRectF(0, 0, 160, 160), Qt::AlignCenter, initials, Qt::white, 2);
    return image;
}

QImage ArtworkPainter::channelLogo(const QString &name, const QString &tagline, const QColor &primary,
                                   const QColor &secondary) {
    QImage image = transparentCanvas(QSize(320, 320));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(16, 16, 288, 288);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, primary.lighter(120));
    fill.setColorAt(1, secondary.darker(130));
    QPainterPath path;
    path.addRoundedRect(tile, 56, 56);
    p.fillPath(path.translated(0, 6), QColor(0, 0, 0, 60));
    p.fillPath(path, fill);

    // A play-shaped emblem at the top.
    p.save();
    p.setClipPath(path);
    p.setBrush(QColor(255, 255, 255, 36));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(250, 70), 110, 110);
    p.restore();
    QPainterPath play;
    play.moveTo(138, 70);
    play.lineTo(190, 100);
    play.lineTo(138, 130);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(play);

    p.setFont(fitted(name, 64, 250));
    drawTextWithShadow(p, QRectF(tile.left(), 150, tile.width(), 80), Qt::AlignCenter, name, Qt::white, 3);
    if (!tagline.isEmpty()) {
        p.setFont(fitted(tagline.toUpper(), 22, 230, QFont::Bold));
        p.setPen(QColor(255, 255, 255, 210));
        p.drawText(QRectF(tile.left(), 226, tile.width(), 40), Qt::AlignCenter, tagline.toUpper());
    }
    return image;
}

QImage ArtworkPainter::poster(const QString &title, const QString &subtitle, const QColor &primary,
                              const QColor &secondary, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintStadium(p, size, primary, secondary);

    const qreal margin = size.width() * 0.05;
    const QRectF titleRect(margin, size.height() * 0.55, size.width() - 2 * margin, size.height() * 0.22);
    p.setFont(fitted(title.toUpper(), size.height() * 0.16, titleRect.width()));
    drawTextWithShadow(p, titleRect, Qt::AlignLeft | Qt::AlignBottom, title.toUpper(), Qt::white,
                       size.height() / 140.0);
    p.setFont(fitted(subtitle, size.height() * 0.065, titleRect.width(), QFont::Bold));
    p.setPen(secondary.lighter(150));
    p.drawText(
        QRectF(margin, titleRect.bottom() + size.height() * 0.02, titleRect.width(), size.height() * 0.1),
        Qt::AlignLeft | Qt::AlignTop, subtitle);

    // An accent bar above the title.
    p.fillRect(
        QRectF(margin, titleRect.top() - size.height() * 0.02, size.width() * 0.08, size.height() * 0.012),
        secondary.lighter(130));
    return image;
}

QImage ArtworkPainter::cover(const QString &title, const QString &subtitle, const QColor &primary,
                             const QColor &secondary) {
    QImage image = poster(title, subtitle, primary, secondary, QSize(1600, 640));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A "watch now" ribbon in the corner.
    p.translate(1600, 0);
    p.rotate(45);
    // After the turn, +y points from the corner into the picture along its diagonal.
    const QRectF ribbon(-260, 110, 520, 60);
    p.fillRect(ribbon, secondary);
    p.setFont(boldFont(28));
    p.setPen(Qt::white);
    p.drawText(ribbon, Qt::AlignCenter, QStringLiteral("WATCH NOW"));
    return image;
}

QImage ArtworkPainter::wrapperPicture(const QColor &primary) {
    QImage image(96, 54, QImage::Format_RGB32);
    image.fill(primary.darker(200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(primary);
    p.drawEllipse(QPointF(48, 27), 18, 18);
    p.setBrush(Qt::white);
    QPainterPath play;
    play.moveTo(43, 18);
    play.lineTo(58, 27);
    play.lineTo(43, 36);
    play.closeSubpath();
    p.drawPath(play);
    return image;
}

} // namespace tarvo::backend
