#pragma once

#include "http_server/http_server.h"
#include "reference_backend/account_service.h"
#include "reference_backend/account_store.h"
#include "reference_backend/artwork_library.h"
#include "reference_backend/backend_options.h"
#include "reference_backend/content_api.h"
#include "reference_backend/content_catalog.h"
#include "reference_backend/http_exchange.h"
#include "reference_backend/media_library.h"
#include "reference_backend/media_routes.h"

#include <QObject>

#include <memory>

namespace tarvo::backend {

// The whole server: routes every request of the loopback HTTP server to the account
// service, the content API, the pictures or the sample media.
class ReferenceBackend : public QObject {
    Q_OBJECT
public:
    explicit ReferenceBackend(BackendOptions options, QObject *parent = nullptr);
    ~ReferenceBackend() override;

    // Opens the database and adds the sample accounts, draws the pictures, binds 127.0.0.1
    // and starts making the media.
    bool start(QString *error);
    void stop();

    quint16 port() const;
    QString baseUrl() const { return m_baseUrl; }
    MediaLibrary *media() const { return m_media.get(); }
    // The sample accounts this start added to the database (none when they existed).
    const QStringList &seededAccounts() const { return m_seededAccounts; }

private:
    void handle(const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response);
    bool hasAccessCode(const http::HttpRequest &request) const;
    QString checkAppMessage() const;
    QCoro::Task<void> answerAccountCall(ExchangePtr exchange);
    void serveAsset(const ExchangePtr &exchange);
    void serveIndex(const ExchangePtr &exchange);

    BackendOptions m_options;
    QString m_baseUrl;
    QStringList m_seededAccounts;
    AccountStore m_store;
    std::unique_ptr<AccountService> m_accounts;
    std::unique_ptr<ContentCatalog> m_catalog;
    std::unique_ptr<ContentApi> m_content;
    std::unique_ptr<ArtworkLibrary> m_artwork;
    std::unique_ptr<MediaLibrary> m_media;
    std::unique_ptr<MediaRoutes> m_mediaRoutes;
    std::unique_ptr<http::HttpServer> m_server;
};

} // namespace tarvo::backend
