#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace tarvo::backend {

// Draws the catalogue's pictures with Qt (offscreen, no downloads): club crests, league and
// channel logos, match posters, carousel covers, and the small pictures that disguise
// media segments.
class ArtworkPainter {
public:
    enum class CrestShape { Shield, Circle, Diamond };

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
    // A promotional cover for the carousel: the same mood, wider, with a call-out ribbon.
    static QImage cover(const QString &title, const QString &subtitle, const QColor &primary,
                        const QColor &secondary);

    // The small picture placed in front of transport-stream segments. It must end well
    // inside the first 4 KiB of the segment, so it is tiny.
    static QImage wrapperPicture(const QColor &primary);
};

} // namespace tarvo::backend
