#pragma once

#include "shared/api/bounded_reply.h"

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

namespace tarvo {

// The HTTP client of the QML engine: images go through a disk cache in the user's cache
// folder, so a logo or cover is downloaded once and reused across runs.
class ImageCacheNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    // How long a picture without an expiry of its own is reused before it is asked for again.
    static constexpr qint64 kDefaultFreshSeconds = 24 * 60 * 60;

    // What one picture download may take: the backend's times, and 10 MB, several times a
    // full-screen cover as JPEG or PNG. A larger or stalled download is cut and the view draws
    // its placeholder.
    static ReplyLimits defaultPictureLimits();

    // `cacheDirectory` empty: <user cache folder>/images.
    explicit ImageCacheNetworkFactory(QString cacheDirectory = {}, qint64 maximumBytes = 200LL * 1024 * 1024,
                                      ReplyLimits pictureLimits = defaultPictureLimits());
    QNetworkAccessManager *create(QObject *parent) override;

    const QString &cacheDirectory() const { return m_cacheDirectory; }

private:
    QString m_cacheDirectory;
    qint64 m_maximumBytes;
    ReplyLimits m_pictureLimits;
};

} // namespace tarvo
