#include "desktop/app/image_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

namespace tarvo {

ImageCacheNetworkFactory::ImageCacheNetworkFactory(QString cacheDirectory, qint64 maximumBytes)
    : m_cacheDirectory(cacheDirectory.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images")
                           : std::move(cacheDirectory))
    , m_maximumBytes(maximumBytes)
{
}

// Called by the engine, possibly on its loader threads: every manager gets its own cache
// object on the same folder (QNetworkDiskCache keeps one file per entry).
QNetworkAccessManager *ImageCacheNetworkFactory::create(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_cacheDirectory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    return manager;
}

} // namespace tarvo
