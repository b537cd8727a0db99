#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

namespace tarvo {

// The HTTP client of the QML engine: images go through a disk cache in the user's cache
// folder, so a logo or cover is downloaded once and reused across runs.
class ImageCacheNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    // How long a picture without an expiry of its own is reused before it is asked for again.
    static constexpr qint64 kDefaultFreshSeconds = 24 * 60 * 60;

    // `cacheDirectory` empty: <user cache folder>/images.
    explicit ImageCacheNetworkFactory(QString cacheDirectory = {}, qint64 maximumBytes = 200LL * 1024 * 1024);
    QNetworkAccessManager *create(QObject *parent) override;

    const QString &cacheDirectory() const { return m_cacheDirectory; }

private:
    QString m_cacheDirectory;
    qint64 m_maximumBytes;
};

} // namespace tarvo
