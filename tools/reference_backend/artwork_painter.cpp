/*
 * Draws the catalogue's pictures with QPainter. Crests, league logos and channel logos go on
 * transparent square canvases; posters and covers are opaque and take a size. Each public drawing
 * builds its own image and painter, and the helpers in the anonymous namespace each take that
 * painter and draw one layer, so the order of calls decides what lies on top. Text goes through
 * fitted, which shrinks the font until it fits a width. Random decorations use fixed seeds, so
 * drawing one entry again gives the same picture.
 */
#include "reference_backend/artwork_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

namespace tarvo::backend {

namespace {

// Asks for DejaVu Sans at the rounded pixel size, never below 1 px; the weight defaults to Black.
QFont boldFont(qreal pixelSize, int weight = QFont::Black) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Shrinks the font until `text` fits `width`.
QFont fitted(const QString &text, qreal pixelSize, qreal width, int weight = QFont::Black) {
    QFont font = boldFont(pixelSize, weight);
    // Steps down one pixel at a time and stops at 8 px, so very long text can still overflow the
    // width at that size.
    while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(text) > width) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

QImage transparentCanvas(QSize size) {
    // Premultiplied ARGB filled with transparent keeps the area outside the badge or tile
    // see-through when saved as PNG.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The shadow goes first, offset down and right in translucent black, so the coloured text lands on
// top of it.
void drawTextWithShadow(QPainter &p, const QRectF &rect, int flags, const QString &text, const QColor &color,
                        qreal shadowOffset) {
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(rect.translated(shadowOffset, shadowOffset), flags, text);
    p.setPen(color);
    p.drawText(rect, flags, text);
}

// Outlines the badge inside r. The diamond joins the midpoints of r's sides. The shield's top bows
// up between its corners, its sides run straight down to half height, and two cubic curves meet at
// the bottom centre.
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
    // The sky runs corner to corner, from dark primary to dark secondary.
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, primary.darker(260));
    sky.setColorAt(0.55, primary.darker(140));
    sky.setColorAt(1, secondary.darker(220));
    p.fillRect(QRectF(QPointF(0, 0), size), sky);

    // Floodlight glows.
    for (const qreal x : {0.12, 0.88}) {
        // Each glow is centred near the top, at 12% and 88% of the width, with a radius of 0.9 of
        // the height, and fades out by its rim.
        QRadialGradient glow(QPointF(size.width() * x, size.height() * 0.08), size.height() * 0.9);
        glow.setColorAt(0, QColor(255, 255, 235, 120));
        glow.setColorAt(0.25, QColor(255, 255, 235, 40));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(QPointF(0, 0), size), glow);
    }

    // The pitch in perspective, with its lines.
    const qreal horizon = size.height() * 0.58;
    QPainterPath pitch;
    // The far edge of the pitch spans 18% to 82% of the width at the horizon, 58% down. The near
    // edge runs 10% past each side of the picture.
    pitch.moveTo(size.width() * 0.18, horizon);
    pitch.lineTo(size.width() * 0.82, horizon);
    pitch.lineTo(size.width() * 1.1, size.height());
    pitch.lineTo(size.width() * -0.1, size.height());
    pitch.closeSubpath();
    QLinearGradient grass(0, horizon, 0, size.height());
    grass.setColorAt(0, QColor(30, 110, 60));
    grass.setColorAt(1, QColor(12, 60, 30));
    p.fillPath(pitch, grass);
    // The line width grows with the height but never falls below 1.5 px.
    p.setPen(QPen(QColor(255, 255, 255, 120), qMax(1.5, size.height() / 280)));
    p.drawLine(QPointF(size.width() * 0.5, horizon), QPointF(size.width() * 0.5, size.height()));
    p.drawEllipse(QPointF(size.width() * 0.5, horizon + (size.height() - horizon) * 0.55),
                  size.width() * 0.09, (size.height() - horizon) * 0.2);

    // Diagonal light streaks.
    p.setPen(Qt::NoPen);
    // Six streaks, 17% of the width apart, each leaning left as it falls; their alpha cycles
    // through 10, 15 and 20.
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

// Takes the colour by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// A playing surface seen from the side stand: `u` runs along it (0 left, 1 right), `v`
// from the far side (0) to the near one (1). The far side lies on the horizon, the near one
// runs past the picture's edges.
class Surface {
public:
    // The far side runs from `inset` of the width to 1 - `inset`; each end of the near side
    // lies `spread` of the width further out.
    Surface(const QSizeF &size, qreal horizon, qreal inset, qreal spread)
        : m_size(size)
        , m_horizon(horizon)
        , m_inset(inset)
        , m_spread(spread) {}

    // Depth v moves y linearly from the horizon to the bottom, while both ends move outward by
    // spread·v of the width. Example for the cover pitch (horizon 0.5 h, inset 0.14, spread 0.3)
    // on 1600×900: at(0, 0) is (224, 450). At(0.5, 0.5) has y 675 and ends at −16 and 1616, so x
    // is 800. At(0, 1) has x −256, off the picture.
    QPointF at(qreal u, qreal v) const {
        const qreal y = m_horizon + (m_size.height() - m_horizon) * v;
        const qreal left = m_size.width() * (m_inset - m_spread * v);
        const qreal right = m_size.width() * (1 - m_inset + m_spread * v);
        return QPointF(left + (right - left) * u, y);
    }
    QPainterPath outline() const { return polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}); }
    // Corners are surface coordinates (u, v), not pixels. Each one is mapped through at, and the
    // path is closed.
    QPainterPath polygon(const QList<QPointF> &corners) const {
        QPainterPath path;
        for (qsizetype i = 0; i < corners.size(); ++i) {
            const QPointF point = at(corners[i].x(), corners[i].y());
            if (i == 0) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        path.closeSubpath();
        return path;
    }
    // An ellipse of the surface (radii in surface units), drawn through 48 points.
    QPainterPath ellipse(qreal u, qreal v, qreal ru, qreal rv, qreal fromDegrees = 0,
                         qreal spanDegrees = 360) const {
        QPainterPath path;
        // i runs from 0 to 48 inclusive, so a full turn ends on its starting point; partial spans
        // stay open arcs.
        for (int i = 0; i <= 48; ++i) {
            const qreal angle = qDegreesToRadians(fromDegrees + spanDegrees * i / 48);
            const QPointF point = at(u + ru * qCos(angle), v + rv * qSin(angle));
            if (i == 0) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        if (spanDegrees >= 360) {
            path.closeSubpath();
        }
        return path;
    }
    qreal horizon() const { return m_horizon; }

private:
    QSizeF m_size;
    qreal m_horizon;
    qreal m_inset;
    qreal m_spread;
};

// Decorations (confetti, sparkles) keep off the title's side and out of what a window may
// crop at the edges.
bool inDecorationArea(const QPointF &at, const QSizeF &size) {
    // Keeps x between 32% and 94% of the width, and y between 5% and 95% of the height.
    return at.x() > size.width() * 0.32 && at.x() < size.width() * 0.94 && at.y() > size.height() * 0.05 &&
           at.y() < size.height() * 0.95;
}

// The crowd above the far side: a dark stand with specks of light.
void paintStand(QPainter &p, const QSizeF &size, qreal horizon, const QColor &tint) {
    // Darkens a band that starts 0.2 h above the horizon and deepens down to it.
    QLinearGradient stand(0, horizon - size.height() * 0.2, 0, horizon);
    stand.setColorAt(0, QColor(0, 0, 0, 0));
    stand.setColorAt(1, QColor(0, 0, 0, 170));
    p.fillRect(QRectF(0, horizon - size.height() * 0.2, size.width(), size.height() * 0.2), stand);
    QRandomGenerator random(20260305); // the same crowd every time the picture is drawn
    p.setPen(Qt::NoPen);
    // 420 specks within 0.16 h above the horizon. Every third is a lighter tint and the rest are
    // white, each with alpha from 40 to 129.
    for (int i = 0; i < 420; ++i) {
        const qreal x = random.bounded(size.width());
        const qreal y = horizon - random.bounded(size.height() * 0.16);
        const QColor speck = i % 3 == 0 ? tint.lighter(160) : QColor(255, 255, 255);
        p.setBrush(withAlpha(speck, 40 + random.bounded(90)));
        p.drawEllipse(QPointF(x, y), 1.6, 1.6);
    }
}

// A floodlight: a bank of lamps with a halo and a soft beam down to the surface.
void paintFloodlight(QPainter &p, const QPointF &at, qreal scale, qreal beamTo) {
    // The beam widens from 1.2 × scale at the lamps to 8 × scale at beamTo, and fades out as it
    // goes down.
    QPainterPath beam;
    beam.moveTo(at + QPointF(-scale * 0.6, 0));
    beam.lineTo(at + QPointF(scale * 0.6, 0));
    beam.lineTo(QPointF(at.x() + scale * 4, beamTo));
    beam.lineTo(QPointF(at.x() - scale * 4, beamTo));
    beam.closeSubpath();
    QLinearGradient light(at, QPointF(at.x(), beamTo));
    light.setColorAt(0, QColor(255, 250, 225, 60));
    light.setColorAt(1, QColor(255, 250, 225, 0));
    p.fillPath(beam, light);
    QRadialGradient halo(at, scale * 2.2);
    halo.setColorAt(0, QColor(255, 255, 240, 230));
    halo.setColorAt(0.3, QColor(255, 255, 230, 90));
    halo.setColorAt(1, QColor(255, 255, 230, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(at, scale * 2.2, scale * 2.2);
    p.setBrush(QColor(255, 255, 245));
    // Two rows of four lamps, each 0.22 × scale square and set 0.3 × scale apart, around the
    // centre of the halo.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
            p.drawRoundedRect(QRectF(at.x() - scale * 0.55 + col * scale * 0.3,
                                     at.y() - scale * 0.25 + row * scale * 0.3, scale * 0.22, scale * 0.22),
                              2, 2);
        }
    }
}

void paintCoverPitch(QPainter &p, const QSizeF &size, const QColor &secondary) {
    // The far touchline spans 14% to 86% of the width at half height; the near one runs well past
    // both edges.
    const Surface pitch(size, size.height() * 0.5, 0.14, 0.3);
    paintStand(p, size, pitch.horizon(), secondary);
    // Two floodlights, at 22% and 78% of the width, with beams reaching down to the horizon.
    for (const qreal x : {0.22, 0.78}) {
        paintFloodlight(p, QPointF(size.width() * x, size.height() * 0.1), size.height() * 0.06,
                        pitch.horizon());
    }

    const QPainterPath outline = pitch.outline();
    QLinearGradient grass(0, pitch.horizon(), 0, size.height());
    grass.setColorAt(0, QColor(38, 128, 70));
    grass.setColorAt(1, QColor(14, 70, 36));
    p.fillPath(outline, grass);
    // Mowing stripes across the pitch.
    for (int i = 0; i < 12; i += 2) {
        // i takes 0, 2, … 10, so six of the twelve strips across the pitch are lightened, giving
        // alternate stripes.
        p.fillPath(pitch.polygon({{i / 12.0, 0}, {(i + 1) / 12.0, 0}, {(i + 1) / 12.0, 1}, {i / 12.0, 1}}),
                   QColor(255, 255, 255, 14));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 170), qMax(1.5, size.height() / 300), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    // The markings are in surface units: touchlines, halfway line and centre circle, then at each
    // end a large and a small box.
    p.drawPath(pitch.polygon({{0.02, 0.04}, {0.98, 0.04}, {0.98, 0.98}, {0.02, 0.98}}));
    p.drawLine(pitch.at(0.5, 0.04), pitch.at(0.5, 0.98));
    p.drawPath(pitch.ellipse(0.5, 0.5, 0.075, 0.2));
    for (const bool right : {false, true}) {
        // side mirrors u, so one set of corners draws both ends.
        const auto side = [right](qreal u) { return right ? 1 - u : u; };
        p.drawPath(
            pitch.polygon({{side(0.02), 0.24}, {side(0.17), 0.24}, {side(0.17), 0.78}, {side(0.02), 0.78}}));
        p.drawPath(
            pitch.polygon({{side(0.02), 0.38}, {side(0.07), 0.38}, {side(0.07), 0.64}, {side(0.02), 0.64}}));
    }
    // The ball on the centre spot, lit from above.
    const QPointF spot = pitch.at(0.5, 0.5);
    // The ball's radius is 3.5% of the height. Its shadow is a flattened ellipse offset down and
    // right, and the highlight sits above and left of the ball.
    const qreal r = size.height() * 0.035;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(spot + QPointF(r * 0.3, r * 0.9), r * 1.1, r * 0.35);
    QRadialGradient ball(spot - QPointF(r * 0.4, r * 1.4), r * 1.6);
    ball.setColorAt(0, QColor(255, 255, 255));
    ball.setColorAt(1, QColor(170, 180, 190));
    p.setBrush(ball);
    p.drawEllipse(spot - QPointF(0, r * 0.9), r, r);
}

void paintCoverCourt(QPainter &p, const QSizeF &size, const QColor &primary, const QColor &secondary) {
    // Narrower than the pitch, so the hoops at its ends stay clear of the cropped edges.
    const Surface court(size, size.height() * 0.46, 0.2, 0.2);
    paintStand(p, size, court.horizon(), secondary);

    QLinearGradient wood(0, court.horizon(), 0, size.height());
    wood.setColorAt(0, QColor(196, 134, 72));
    wood.setColorAt(1, QColor(120, 70, 32));
    p.fillPath(court.outline(), wood);
    // Boards along the court.
    p.setPen(QPen(QColor(70, 35, 10, 50), 1));
    // Twenty-nine lines at u = 1/30 … 29/30 split the floor into 30 boards.
    for (int i = 1; i < 30; ++i) {
        p.drawLine(court.at(i / 30.0, 0), court.at(i / 30.0, 1));
    }
    // A spotlight on the centre circle.
    QRadialGradient spot(court.at(0.5, 0.5), size.height() * 0.5);
    spot.setColorAt(0, QColor(255, 240, 210, 90));
    spot.setColorAt(1, QColor(255, 240, 210, 0));
    p.fillPath(court.outline(), spot);

    p.setPen(Qt::NoPen);
    // The keys and the centre circle are filled first, so the white lines drawn afterwards sit on
    // top.
    for (const bool right : {false, true}) {
        const auto side = [right](qreal u) { return right ? 1 - u : u; };
        p.fillPath(
            court.polygon({{side(0.02), 0.34}, {side(0.21), 0.34}, {side(0.21), 0.66}, {side(0.02), 0.66}}),
            withAlpha(primary, 170));
    }
    p.fillPath(court.ellipse(0.5, 0.5, 0.06, 0.16), withAlpha(primary, 170));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 200), qMax(1.5, size.height() / 300), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.drawPath(court.polygon({{0.02, 0.03}, {0.98, 0.03}, {0.98, 0.98}, {0.02, 0.98}}));
    p.drawLine(court.at(0.5, 0.03), court.at(0.5, 0.98));
    p.drawPath(court.ellipse(0.5, 0.5, 0.06, 0.16));
    for (const bool right : {false, true}) {
        const auto side = [right](qreal u) { return right ? 1 - u : u; };
        p.drawPath(
            court.polygon({{side(0.02), 0.34}, {side(0.21), 0.34}, {side(0.21), 0.66}, {side(0.02), 0.66}}));
        // Half-ellipses: −90 to 90 degrees bulge toward larger u, and 90 to 270 toward smaller u,
        // so each pair of arcs opens into the court from its own end. The first rounds off the
        // key; the second is a wider arc around it.
        p.drawPath(court.ellipse(side(0.21), 0.5, 0.045, 0.16, right ? 90 : -90, 180));
        p.drawPath(court.ellipse(side(0.055), 0.5, 0.25, 0.44, right ? 90 : -90, 180));
    }
    // The hoops: board, ring and a hint of net above each end.
    for (const bool right : {false, true}) {
        // Each hoop stands at one end of the court at mid depth. s is 11% of the height and sizes
        // the post, board, ring and net.
        const QPointF base = court.at(right ? 0.955 : 0.045, 0.5);
        const qreal s = size.height() * 0.11;
        const QPointF board(base.x(), base.y() - s * 2.1);
        p.setPen(QPen(QColor(230, 230, 235, 200), 4));
        p.drawLine(base, QPointF(base.x(), board.y()));
        p.setPen(QPen(QColor(255, 255, 255, 220), 3));
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRect(QRectF(board.x() - s * 0.5, board.y() - s * 0.35, s, s * 0.6));
        p.setPen(QPen(QColor(255, 120, 40), 4));
        p.setBrush(Qt::NoBrush);
        // The ring sits 0.35 s in from the board, toward the middle of the court.
        const QPointF ring(board.x() + (right ? -s * 0.35 : s * 0.35), board.y() + s * 0.3);
        p.drawEllipse(ring, s * 0.26, s * 0.08);
        p.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
        // Five net strings, 0.11 s apart at the ring and 0.06 s apart at the bottom, so the net
        // narrows downwards.
        for (int k = -2; k <= 2; ++k) {
            p.drawLine(ring + QPointF(k * s * 0.11, s * 0.05), ring + QPointF(k * s * 0.06, s * 0.4));
        }
    }
}

void paintCoverBurst(QPainter &p, const QSizeF &size, const QPointF &focus, const QColor &primary,
                     const QColor &secondary) {
    // Rays of light from the focus, then rings and a glowing disc.
    p.setPen(Qt::NoPen);
    // 28 wedges, each filling the first half of its 360/28-degree step, leave a gap between
    // neighbours; each wedge reaches as far as the picture's width.
    for (int i = 0; i < 28; ++i) {
        QPainterPath ray;
        const qreal a = qDegreesToRadians(i * 360.0 / 28);
        const qreal b = qDegreesToRadians((i + 0.5) * 360.0 / 28);
        const qreal reach = size.width();
        ray.moveTo(focus);
        ray.lineTo(focus + QPointF(qCos(a), qSin(a)) * reach);
        ray.lineTo(focus + QPointF(qCos(b), qSin(b)) * reach);
        ray.closeSubpath();
        p.fillPath(ray, QColor(255, 255, 255, i % 2 ? 10 : 18));
    }
    p.setBrush(Qt::NoBrush);
    // Four rings 0.12 h apart, with alpha 98, 76, 54 and 32.
    for (int i = 1; i <= 4; ++i) {
        p.setPen(QPen(withAlpha(secondary.lighter(130), 120 - i * 22), size.height() / 160));
        p.drawEllipse(focus, size.height() * 0.12 * i, size.height() * 0.12 * i);
    }
    QRadialGradient disc(focus, size.height() * 0.2);
    disc.setColorAt(0, QColor(255, 255, 255, 230));
    disc.setColorAt(0.35, withAlpha(secondary.lighter(150), 200));
    disc.setColorAt(1, withAlpha(secondary, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(focus, size.height() * 0.2, size.height() * 0.2);

    // Confetti, thicker near the focus.
    QRandomGenerator random(7);
    const QColor colors[] = {secondary.lighter(120), primary.lighter(170), QColor(255, 255, 255),
                             secondary.lighter(160)};
    // Distances are stretched 1.5 times horizontally. Pieces outside the decoration area are
    // skipped before any further random draw, and every third piece is round.
    for (int i = 0; i < 140; ++i) {
        const qreal angle = random.bounded(2 * M_PI);
        const qreal distance = size.height() * (0.18 + random.bounded(0.75));
        const QPointF at = focus + QPointF(qCos(angle) * distance * 1.5, qSin(angle) * distance);
        if (!inDecorationArea(at, size)) {
            continue;
        }
        p.save();
        p.translate(at);
        p.rotate(random.bounded(180.0));
        // Colours cycle through the four above, with alpha from 150 to 249.
        p.setBrush(withAlpha(colors[i % 4], 150 + random.bounded(100)));
        const qreal s = size.height() * (0.008 + random.bounded(0.012));
        if (i % 3 == 0) {
            p.drawEllipse(QPointF(0, 0), s * 0.7, s * 0.7);
        } else {
            p.drawRect(QRectF(-s, -s * 0.4, s * 2, s * 0.8));
        }
        p.restore();
    }
}

void paintCoverUpdate(QPainter &p, const QSizeF &size, const QPointF &focus, const QColor &primary,
                      const QColor &secondary) {
    p.setBrush(Qt::NoBrush);
    // Five rings with radii from 0.3 h to 0.7 h, and alpha from 92 down to 20.
    for (int i = 1; i <= 5; ++i) {
        p.setPen(QPen(withAlpha(secondary.lighter(140), 110 - i * 18), size.height() / 200));
        p.drawEllipse(focus, size.height() * (0.2 + 0.1 * i), size.height() * (0.2 + 0.1 * i));
    }
    // The app's tile with an arrow down into a tray.
    const qreal s = size.height() * 0.42;
    // A square tile of side 0.42 h centred on the focus; its shadow sits 4% of s below it.
    const QRectF tile(focus.x() - s / 2, focus.y() - s / 2, s, s);
    QPainterPath shape;
    shape.addRoundedRect(tile, s * 0.22, s * 0.22);
    p.setPen(Qt::NoPen);
    p.fillPath(shape.translated(0, s * 0.04), QColor(0, 0, 0, 90));
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, primary.lighter(150));
    fill.setColorAt(1, secondary.darker(110));
    p.fillPath(shape, fill);
    p.setPen(QPen(QColor(255, 255, 255, 90), s / 90));
    p.drawPath(shape);

    // A round-ended stroke 0.075 s wide draws a shaft from 20% to 60% of the tile's height, a
    // chevron at its tip, and a tray open at the top below it.
    QPen stroke(Qt::white, s * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    const QPointF top(focus.x(), tile.top() + s * 0.2);
    const QPointF tip(focus.x(), tile.top() + s * 0.6);
    p.drawLine(top, tip);
    p.drawPolyline(QPolygonF({tip + QPointF(-s * 0.16, -s * 0.16), tip, tip + QPointF(s * 0.16, -s * 0.16)}));
    p.drawPolyline(QPolygonF({QPointF(tile.left() + s * 0.24, tile.top() + s * 0.66),
                              QPointF(tile.left() + s * 0.24, tile.top() + s * 0.78),
                              QPointF(tile.right() - s * 0.24, tile.top() + s * 0.78),
                              QPointF(tile.right() - s * 0.24, tile.top() + s * 0.66)}));

    // Sparkles around the tile.
    QRandomGenerator random(12);
    p.setPen(Qt::NoPen);
    // At most 26 sparkles, 0.8 to 1.7 s from the focus and stretched 1.4 times horizontally; those
    // outside the decoration area are skipped.
    for (int i = 0; i < 26; ++i) {
        const qreal angle = random.bounded(2 * M_PI);
        const qreal distance = s * (0.8 + random.bounded(0.9));
        const QPointF at = focus + QPointF(qCos(angle) * distance * 1.4, qSin(angle) * distance);
        const qreal r = s * (0.02 + random.bounded(0.03));
        if (!inDecorationArea(at, size)) {
            continue;
        }
        QPainterPath star;
        star.moveTo(at + QPointF(0, -r * 2));
        // Each quadratic curve bends through the centre, pinching the four points into a sparkle.
        star.quadTo(at, at + QPointF(r * 2, 0));
        star.quadTo(at, at + QPointF(0, r * 2));
        star.quadTo(at, at + QPointF(-r * 2, 0));
        star.quadTo(at, at + QPointF(0, -r * 2));
        p.fillPath(star, QColor(255, 255, 255, 120 + random.bounded(120)));
    }
}

} // namespace

QImage ArtworkPainter::crest(const QString &initials, const QColor &primary, const QColor &secondary,
                             CrestShape shape) {
    // A 256 px canvas; the badge fills the 220 × 228 rectangle at (18, 14).
    QImage image = transparentCanvas(QSize(256, 256));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(18, 14, 220, 228);
    const QPainterPath path = crestPath(shape, outer);

    // The drop shadow is the same outline 5 px lower in translucent black, painted before the
    // badge.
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
    // Rotates −28 degrees about the canvas centre (128, 128), so the horizontal stripes cross the
    // badge diagonally. The clip keeps them inside, and restore drops both the clip and the
    // rotation.
    p.translate(128, 128);
    p.rotate(-28);
    p.translate(-128, -128);
    p.drawPath(stripes);
    p.restore();

    p.setPen(QPen(secondary, 8));
    // A band in the second colour 6 px inside the edge, then a thin white rim on the edge itself.
    p.drawPath(crestPath(shape, outer.adjusted(6, 6, -6, -6)));
    p.setPen(QPen(QColor(255, 255, 255, 200), 3));
    p.drawPath(path);

    // The initials start at 84 px and shrink until they fit 170 px; the text box is raised by 6
    // px.
    p.setFont(fitted(initials, 84, 170));
    drawTextWithShadow(p, outer.adjusted(0, -6, 0, 0), Qt::AlignCenter, initials, Qt::white, 3);
    return image;
}

QImage ArtworkPainter::leagueLogo(const QString &initials, const QColor &primary, const QColor &secondary) {
    // A 160 px canvas holding a round badge of radius 72 with a rim in the second colour.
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
    // Ten stars, one every 36 degrees on a circle of radius 56, the first at the top.
    for (int i = 0; i < 10; ++i) {
        const qreal angle = qDegreesToRadians(i * 36.0 - 90);
        const QPointF at = c + QPointF(qCos(angle), qSin(angle)) * 56;
        QPainterPath star;
        // Ten vertices alternating between radius 6 and radius 2.5 make a five-pointed star.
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
    // A 320 px canvas holding a 288 px tile with 56 px rounded corners and a shadow 6 px below.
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
    // The large faint circle is clipped to the tile, so only its part inside the rounded corners
    // shows.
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
    // The thick round-jointed pen rounds the triangle's corners while it fills.
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(play);

    p.setFont(fitted(name, 64, 250));
    drawTextWithShadow(p, QRectF(tile.left(), 150, tile.width(), 80), Qt::AlignCenter, name, Qt::white, 3);
    // An empty tagline leaves the lower band blank. A present one is drawn upper-case and fitted
    // to 230 px.
    if (!tagline.isEmpty()) {
        p.setFont(fitted(tagline.toUpper(), 22, 230, QFont::Bold));
        p.setPen(QColor(255, 255, 255, 210));
        p.drawText(QRectF(tile.left(), 226, tile.width(), 40), Qt::AlignCenter, tagline.toUpper());
    }
    return image;
}

QImage ArtworkPainter::poster(const QString &title, const QString &subtitle, const QColor &primary,
                              const QColor &secondary, QSize size) {
    // Opaque RGB32 is enough here, because the stadium backdrop fills every pixel.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paintStadium(p, size, primary, secondary);

    const qreal margin = size.width() * 0.05;
    // The title band spans 55% to 77% of the height inside a 5% margin. The upper-case title
    // starts at 16% of the height and is bottom-aligned, so it rests just above the subtitle.
    const QRectF titleRect(margin, size.height() * 0.55, size.width() - 2 * margin, size.height() * 0.22);
    p.setFont(fitted(title.toUpper(), size.height() * 0.16, titleRect.width()));
    drawTextWithShadow(p, titleRect, Qt::AlignLeft | Qt::AlignBottom, title.toUpper(), Qt::white,
                       size.height() / 140.0);
    // The subtitle keeps its case, starts at 6.5% of the height and sits 2% below the title band.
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

QImage ArtworkPainter::cover(const QColor &primary, const QColor &secondary, CoverMotif motif, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();
    const QRectF all(0, 0, w, h);

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, primary.darker(330));
    sky.setColorAt(0.55, primary.darker(150));
    sky.setColorAt(1, secondary.darker(280));
    p.fillRect(all, sky);
    // The motif sits right of the middle, away from the title at the lower left and inside
    // what the narrowest and widest windows crop.
    const QPointF focus(w * 0.66, h * 0.44);
    // The glow is centred on the same focus that the burst and update motifs draw around.
    QRadialGradient glow(focus, h * 0.95);
    glow.setColorAt(0, withAlpha(secondary, 110));
    glow.setColorAt(0.6, withAlpha(secondary, 25));
    glow.setColorAt(1, withAlpha(secondary, 0));
    p.fillRect(all, glow);

    // Each motif paints over the sky and the glow. Pitch and court lay their own surfaces; burst
    // and update draw around the focus.
    switch (motif) {
    case CoverMotif::Pitch:
        paintCoverPitch(p, size, secondary);
        break;
    case CoverMotif::Court:
        paintCoverCourt(p, size, primary, secondary);
        break;
    case CoverMotif::Burst:
        paintCoverBurst(p, size, focus, primary, secondary);
        break;
    case CoverMotif::Update:
        paintCoverUpdate(p, size, focus, primary, secondary);
        break;
    }

    // Two slanted bands of colour cross the right side from edge to edge, so a crop only
    // shortens them.
    p.setPen(Qt::NoPen);
    // Each band leans left by 0.45 h from top to bottom. The wide one starts at 84% of the width,
    // the thin bright one at 91%.
    const auto band = [&](qreal x, qreal width, const QColor &color) {
        QPainterPath path;
        path.moveTo(x, 0);
        path.lineTo(x + width, 0);
        path.lineTo(x + width - h * 0.45, h);
        path.lineTo(x - h * 0.45, h);
        path.closeSubpath();
        p.fillPath(path, color);
    };
    band(w * 0.84, w * 0.05, withAlpha(secondary, 38));
    band(w * 0.91, w * 0.012, withAlpha(secondary.lighter(140), 70));

    // Dark where the app writes: the left side and the bottom.
    QLinearGradient left(0, 0, w * 0.62, 0);
    // These shades are painted after the motif and the bands, so they darken those too. The left
    // one fades out by 62% of the width; the bottom one starts at half height.
    left.setColorAt(0, QColor(0, 0, 0, 150));
    left.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(all, left);
    QLinearGradient bottom(0, h * 0.5, 0, h);
    bottom.setColorAt(0, QColor(0, 0, 0, 0));
    bottom.setColorAt(1, QColor(0, 0, 0, 150));
    p.fillRect(all, bottom);
    return image;
}

// A fixed 96 × 54 thumbnail: a dark primary background, a primary disc of radius 18 in the middle,
// and a white play triangle on the disc.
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
