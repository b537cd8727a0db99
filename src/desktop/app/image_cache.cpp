#include "desktop/app/image_cache.h"

#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <functional>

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

class SharedTransfer;

// What one asker of a picture holds while several ask for it at once: the shared
// transfer's headers, attributes and end, and its own copy of the bytes to read.
class SharedReply final : public QNetworkReply {
public:
    SharedReply(const QNetworkRequest &request, SharedTransfer *transfer, QObject *parent)
        : QNetworkReply(parent)
        , m_transfer(transfer) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~SharedReply() override { leave(); }

    void abort() override {
        if (isFinished()) {
            return;
        }
        leave();
        end(OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    // As the network's own replies do: closing before the end cancels.
    void close() override {
        if (!isFinished()) {
            leave();
            QNetworkReply::close();
            end(OperationCanceledError, QStringLiteral("Operation canceled"));
            return;
        }
        QNetworkReply::close();
    }

    qint64 bytesAvailable() const override {
        return m_body.size() - m_read + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

    // Fed by the transfer.
    void takeMetaData(const QNetworkReply &source) {
        setUrl(source.url());
        for (const QNetworkReply::RawHeaderPair &header : source.rawHeaderPairs()) {
            setRawHeader(header.first, header.second);
        }
        for (const QNetworkRequest::Attribute attribute :
             {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
              QNetworkRequest::RedirectionTargetAttribute, QNetworkRequest::SourceIsFromCacheAttribute,
              QNetworkRequest::ConnectionEncryptedAttribute, QNetworkRequest::HttpPipeliningWasUsedAttribute,
              QNetworkRequest::Http2WasUsedAttribute, QNetworkRequest::OriginalContentLengthAttribute}) {
            const QVariant value = source.attribute(attribute);
            if (value.isValid()) {
                setAttribute(attribute, value);
            }
        }
    }
    void append(const QByteArray &bytes) {
        if (keep(bytes)) {
            emit readyRead();
        }
    }
    // Takes bytes without telling anyone yet (the caller has not connected).
    bool keep(const QByteArray &bytes) {
        if (isFinished() || bytes.isEmpty()) {
            return false;
        }
        // Bytes already read are dropped before more are kept.
        if (m_read > 0) {
            m_body.remove(0, m_read);
            m_read = 0;
        }
        m_body += bytes;
        return true;
    }
    void end(NetworkError error, const QString &text) {
        if (isFinished()) {
            return;
        }
        if (error != NoError) {
            setError(error, text);
        }
        setFinished(true);
        if (error != NoError) {
            emit errorOccurred(error);
        }
        emit finished();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, qint64(m_body.size()) - m_read);
        if (count <= 0) {
            return isFinished() ? -1 : 0;
        }
        std::copy_n(m_body.constData() + m_read, count, data);
        m_read += count;
        return count;
    }

private:
    void leave();

    QPointer<SharedTransfer> m_transfer;
    QByteArray m_body;
    qint64 m_read = 0;
};

// One network transfer of a picture, shared by every reply that asked for the same address
// while it ran. It ends (and its network reply is cancelled) only when every asker left.
class SharedTransfer final : public QObject {
public:
    // Bytes kept for askers that join late; a bigger answer is not shared with them (they
    // start their own transfer).
    static constexpr qsizetype kMaxSharedBytes = 16 * 1024 * 1024;

    SharedTransfer(QNetworkReply *reply, std::function<void()> forget, QObject *parent)
        : QObject(parent)
        , m_reply(reply)
        , m_forget(std::move(forget)) {
        reply->setParent(this);
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_metaData = true;
            for (const QPointer<SharedReply> &asker : askers()) {
                asker->takeMetaData(*m_reply);
                emit asker->metaDataChanged();
            }
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            const QByteArray bytes = m_reply->readAll();
            if (m_sharing) {
                m_received += bytes;
                if (m_received.size() > kMaxSharedBytes) {
                    stopSharing();
                }
            }
            for (const QPointer<SharedReply> &asker : askers()) {
                asker->append(bytes);
            }
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            for (const QPointer<SharedReply> &asker : askers()) {
                emit asker->downloadProgress(received, total);
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            stopSharing();
            m_done = true;
            const QByteArray rest = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
            for (const QPointer<SharedReply> &asker : askers()) {
                asker->takeMetaData(*m_reply);
                asker->append(rest);
                asker->end(m_reply->error(), m_reply->errorString());
            }
            m_askers.clear();
            deleteLater();
        });
    }

    // A reply for one more asker.
    SharedReply *join(const QNetworkRequest &request, QObject *parent) {
        auto *asker = new SharedReply(request, this, parent);
        m_askers.append(asker);
        if (m_metaData || !m_received.isEmpty()) {
            // What arrived before it joined, signalled once its caller had the chance to
            // connect.
            if (m_metaData) {
                asker->takeMetaData(*m_reply);
            }
            asker->keep(m_received);
            QTimer::singleShot(0, asker, [asker, meta = m_metaData] {
                if (asker->isFinished()) {
                    return;
                }
                if (meta) {
                    emit asker->metaDataChanged();
                }
                if (asker->bytesAvailable() > 0) {
                    emit asker->readyRead();
                }
            });
        }
        return asker;
    }

    void leave(SharedReply *asker) {
        m_askers.removeAll(asker);
        m_askers.removeAll(nullptr);
        if (m_askers.isEmpty() && !m_done) {
            // Nobody waits for it any more.
            stopSharing();
            m_done = true;
            m_reply->abort();
            deleteLater();
        }
    }

private:
    // A snapshot: askers may leave while one of them is told something.
    QList<QPointer<SharedReply>> askers() const {
        QList<QPointer<SharedReply>> out;
        for (const QPointer<SharedReply> &asker : m_askers) {
            if (asker) {
                out.append(asker);
            }
        }
        return out;
    }

    void stopSharing() {
        if (m_sharing) {
            m_sharing = false;
            m_received.clear();
            m_forget();
        }
    }

    QNetworkReply *m_reply;
    std::function<void()> m_forget;
    QList<QPointer<SharedReply>> m_askers;
    QByteArray m_received;
    bool m_metaData = false;
    bool m_sharing = true;
    bool m_done = false;
};

void SharedReply::leave() {
    if (SharedTransfer *transfer = m_transfer) {
        m_transfer = nullptr;
        transfer->leave(this);
    }
}

// The views ask for one picture several times at once (an image at two sizes, a logo in a
// card and in a dialog, a grid laid out twice): all of them share one transfer. Separate
// transfers would each download it, and each one cancelled would also take the picture out
// of the disk cache while another put it in.
// Every download is bounded (time, size, redirects): an endless or stalled picture ends as a
// failed one.
class PictureNetworkAccessManager final : public QNetworkAccessManager {
public:
    PictureNetworkAccessManager(ReplyLimits limits, QObject *parent)
        : QNetworkAccessManager(parent)
        , m_limits(limits) {}

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override {
        if (operation != GetOperation || outgoingData || request.hasRawHeader("Range")) {
            return bounded(operation, request, outgoingData);
        }
        const QString key = keyOf(request);
        SharedTransfer *transfer = m_transfers.value(key);
        if (!transfer) {
            QNetworkReply *reply = bounded(operation, request, outgoingData);
            transfer = new SharedTransfer(
                reply,
                [this, key, alive = QPointer<QNetworkAccessManager>(this)]() mutable {
                    if (alive) {
                        m_transfers.remove(key);
                    }
                },
                this);
            m_transfers.insert(key, transfer);
        }
        return transfer->join(request, this);
    }

private:
    QNetworkReply *bounded(Operation operation, QNetworkRequest request, QIODevice *outgoingData) {
        BoundedReply::prepare(request, m_limits);
        QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
        BoundedReply::watch(reply, m_limits);
        return reply;
    }

    // Requests are the same when their address, headers and cache rule are.
    static QString keyOf(const QNetworkRequest &request) {
        QStringList headers;
        for (const QByteArray &name : request.rawHeaderList()) {
            headers.append(QString::fromLatin1(name.toLower() + ": " + request.rawHeader(name)));
        }
        headers.sort();
        return request.url().toString(QUrl::FullyEncoded) + u'\n' + headers.join(u'\n') + u'\n' +
               QString::number(
                   request
                       .attribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork)
                       .toInt());
    }

    ReplyLimits m_limits;
    QHash<QString, SharedTransfer *> m_transfers;
};

} // namespace

ReplyLimits ImageCacheNetworkFactory::defaultPictureLimits() {
    return ReplyLimits{}.withMaxBytes(10 * 1024 * 1024);
}

ImageCacheNetworkFactory::ImageCacheNetworkFactory(QString cacheDirectory, qint64 maximumBytes,
                                                   ReplyLimits pictureLimits)
    : m_cacheDirectory(cacheDirectory.isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/images")
                           : std::move(cacheDirectory))
    , m_maximumBytes(maximumBytes)
    , m_pictureLimits(pictureLimits) {}

// Called by the engine, possibly on its loader threads: every manager gets its own cache
// object on the same folder (QNetworkDiskCache keeps one file per entry).
QNetworkAccessManager *ImageCacheNetworkFactory::create(QObject *parent) {
    auto *manager = new PictureNetworkAccessManager(m_pictureLimits, parent);
    auto *cache = new ImageDiskCache(manager);
    cache->setCacheDirectory(m_cacheDirectory);
    cache->setMaximumCacheSize(m_maximumBytes);
    manager->setCache(cache);
    return manager;
}

} // namespace tarvo
