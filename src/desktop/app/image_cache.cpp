#include "desktop/app/image_cache.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

namespace tarvo {

namespace {

// Pictures rarely change at the same address. One without an expiry of its own (no max-age,
// no Expires) counts as fresh for a day after it was fetched, so every view of it within
// that day reads the disk; after that it is asked for again, with its validators when it has
// them. An expiry the server sets wins, and no-store is never stored.
class ImageDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QNetworkCacheMetaData kept = metaData;
        if (!metaData.expirationDate().isValid()) {
            kept.setExpirationDate(now.addSecs(ImageCacheNetworkFactory::kDefaultFreshSeconds));
        } else if (metaData.expirationDate() <= now) {
            // "max-age=0" and the like: stale at once (freshness is checked in whole seconds,
            // which would keep it fresh for the rest of this one).
            kept.setExpirationDate(now.addSecs(-1));
        }
        return QNetworkDiskCache::prepare(kept);
    }
};

} // namespace

ImageCacheNetworkFactory::ImageCacheNetworkFactory(QString cacheDirectory, qint64 maximumBytes)
    : m_cacheDirectory(cacheDirectory.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/images")
                           : std::move(cacheDirectory))
    , m_maximumBytes(maximumBytes) {}

// Called by the engine, possibly on its loader threads: every manager gets its own cache
// object on the same folder (QNetworkDiskCache keeps one file per entry).
QNetworkAccessManager *ImageCacheNetworkFactory::create(QObject *parent) {
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new ImageDiskCache(manager);
    cache->setCacheDirectory(m_cacheDirectory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    return manager;
}

} // namespace tarvo
