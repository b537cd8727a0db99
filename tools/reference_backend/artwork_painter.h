#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace tarvo::backend {

// Draws the catalogue's pictures with Qt (offscreen, no downloads): club crests, league and
// channel logos, match posters, carousel covers, and the small pictures that disguise
// media segments.
class ArtworkPainter {
public:
    enum class CrestShape { Shield, Circle, Diamond };
    // What a carousel cover shows: a floodlit football pitch, a basketball court, a burst
    // of light and confetti, or a download tile (the update message).
    enum class CoverMotif { Pitch, Court, Burst, Update };

    // The carousel fills the window less the app bar, the news line and its margins: from
    // 920 x 426 (a 960 x 560 window) through 1140 x 546 (the 1180 x 680 fallback) to 1240 x 666
    // (1280 x 800, what most screens open). 2:1 lies in the middle of that range, so every
    // window crops less than a tenth of a cover, never into its motif.
    static constexpr QSize kCoverSize{1600, 800};

    // A club crest: a shaped badge in the club's colours with its initials; 256 x 256.
    static QImage crest(const QString &initials, const QColor &primary, const QColor &secondary,
                        CrestShape shape);
    // A league mark: a round emblem with a star ring and short letters; 160 x 160.
    static QImage leagueLogo(const QString &initials, const QColor &primary, const QColor &secondary);
    // A TV channel logo: a rounded tile with a word mark and a tag line; 320 x 320.
    static QImage channelLogo(const QString &name, const QString &tagline, const QColor &primary,
                              const QColor &secondary);
    // A match or event poster (16:7): stadium lights, pitch lines, title and subtitle.
    static QImage poster(const QString &title, const QString &subtitle, const QColor &primary,
                         const QColor &secondary, QSize size = QSize(1280, 560));
    // A promotional cover for the carousel and the app message: light, colour and shapes
    // only, no words (the app writes the slide's title over it, at the lower left, which
    // stays calm and dark).
    static QImage cover(const QColor &primary, const QColor &secondary, CoverMotif motif,
                        QSize size = kCoverSize);

    // The small picture placed in front of transport-stream segments. It must end well
    // inside the first 4 KiB of the segment, so it is tiny.
    static QImage wrapperPicture(const QColor &primary);
};

} // namespace tarvo::backend
