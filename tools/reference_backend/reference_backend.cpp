/*
 * Builds the local test server and routes its requests. start brings the pieces up in a fixed
 * order: the account database and sample accounts, the cache folder and pictures, a check of the
 * app message, then the listening socket. Only after that does it build the content API and media
 * routes, which need the base URL with the real port. handle picks the account service, content
 * API, media routes, pictures or demo pages by path, and puts API paths behind the access-code
 * header. Account calls run as a coroutine that answers later.
 */
#include "reference_backend/reference_backend.h"

#include "reference_backend/account_seeds.h"
#include "reference_backend/demo_pages.h"
#include "reference_backend/file_streamer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace tarvo::backend {

namespace {

// Starts the difference at 1 for unequal lengths and still scans the shared prefix, so "abc"
// against "abcd" fails after three comparisons rather than at once.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

// Matches the bare prefixes and anything below them, but not lookalikes such as "/api/users" or
// "/v1x".
bool isApiPath(const QString &path) {
    return path.startsWith(QStringLiteral("/api/user/")) || path == QStringLiteral("/api/user") ||
           path.startsWith(QStringLiteral("/v1/")) || path == QStringLiteral("/v1");
}

} // namespace

ReferenceBackend::ReferenceBackend(BackendOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options)) {}

ReferenceBackend::~ReferenceBackend() {
    stop();
}

quint16 ReferenceBackend::port() const {
    return m_server ? m_server->port() : 0;
}

// error must point to a string; it is written on every failure.
bool ReferenceBackend::start(QString *error) {
    // The special name ":memory:" has no folder, so only a file path gets its parent created.
    if (m_options.dbFile != QStringLiteral(":memory:")) {
        QDir().mkpath(QFileInfo(m_options.dbFile).absolutePath());
    }
    QString dbError;
    if (!m_store.open(m_options.dbFile, &dbError)) {
        *error = QStringLiteral("cannot open the account database %1: %2").arg(m_options.dbFile, dbError);
        return false;
    }
    QString seedError;
    if (!AccountSeeds::loadFile(QDir(m_options.dataDir).filePath(QStringLiteral("accounts.json")), m_store,
                                PasswordHasher(), &m_seededAccounts, &seedError)) {
        *error = QStringLiteral("cannot add the sample accounts: %1").arg(seedError);
        return false;
    }
    if (!QDir().mkpath(m_options.cacheDir)) {
        *error = QStringLiteral("cannot create the cache folder %1").arg(m_options.cacheDir);
        return false;
    }
    m_artwork = std::make_unique<ArtworkLibrary>(m_options.dataDir, m_options.cacheDir);
    QString artworkError;
    if (!m_artwork->prepare(&artworkError)) {
        *error = QStringLiteral("cannot draw the pictures: %1").arg(artworkError);
        return false;
    }

    // An empty result means the message can be used or the config could not be read at all.
    if (const QString problem = checkAppMessage(); !problem.isEmpty()) {
        *error = QStringLiteral("--message %1: %2").arg(m_options.appMessage, problem);
        return false;
    }

    http::HttpServerOptions serverOptions;
    serverOptions.maxBodyBytes = 64 * 1024; // account and content calls carry small JSON bodies
    m_server = std::make_unique<http::HttpServer>(
        [this](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
            handle(request, std::move(response));
        },
        serverOptions);
    if (!m_server->listen(m_options.port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(m_options.port)
                     .arg(m_server->errorString());
        m_server.reset();
        return false;
    }
    // The URL uses the port the server reports after binding; the content API and media routes put
    // it in the addresses they hand out, so they are built after listen.
    m_baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(m_server->port());

    m_accounts = std::make_unique<AccountService>(m_store, PasswordHasher());
    m_catalog = std::make_unique<ContentCatalog>(m_options.dataDir);
    m_content = std::make_unique<ContentApi>(*m_catalog, m_baseUrl, m_options.appMessage);
    m_media = std::make_unique<MediaLibrary>(m_options.cacheDir, m_options.mediaSeconds);
    m_mediaRoutes = std::make_unique<MediaRoutes>(*m_media, m_baseUrl);
    // Widened before multiplying so a large seconds value cannot overflow int; 40 seconds becomes
    // 40000 ms.
    m_mediaRoutes->dyingLifeMs = qint64(m_options.dyingAfterSeconds) * 1000;
    m_media->start();
    return true;
}

QString ReferenceBackend::checkAppMessage() const {
    // Content files are read afresh on every request, so a broken config.json is reported
    // when asked for; only a message name the file does not have is refused at start.
    json::OrderedJson config;
    try {
        config = ContentCatalog(m_options.dataDir)
                     .load(QStringLiteral("config.json"), QString(), QDateTime::currentDateTimeUtc());
    } catch (const ContentError &) {
        return {};
    }
    return config.is_object() ? ContentApi::chooseAppMessage(config, m_options.appMessage) : QString();
}

void ReferenceBackend::stop() {
    if (m_server) {
        m_server->close();
    }
}

bool ReferenceBackend::hasAccessCode(const http::HttpRequest &request) const {
    // The header must be present, and its value is then compared with the configured code without
    // stopping at the first mismatch.
    return request.headers.contains("access-code") &&
           constantTimeEquals(request.header("access-code"), m_options.accessCode.toUtf8());
}

void ReferenceBackend::handle(const http::HttpRequest &request,
                              std::shared_ptr<http::HttpResponse> response) {
    auto exchange = std::make_shared<HttpExchange>(request, std::move(response));
    const QString &path = request.path;
    if (isApiPath(path)) {
        // Every API path, account or content, must carry the code before anything else reads the
        // request.
        if (!hasAccessCode(request)) {
            exchange->sendReply(ApiReply::fail(403, QStringLiteral("Invalid access code: this backend only "
                                                                   "answers its own app.")));
            return;
        }
        // Among API paths, the /api/user ones go to the account service and the /v1 ones go to the
        // content API.
        if (path.startsWith(QStringLiteral("/api/user"))) {
            answerAccountCall(exchange); // runs on; answers when the password check is done
            return;
        }
        exchange->sendReply(m_content->handle(request));
        return;
    }
    if (path.startsWith(QStringLiteral("/media/"))) {
        m_mediaRoutes->handle(exchange);
        return;
    }
    if (path.startsWith(QStringLiteral("/assets/"))) {
        serveAsset(exchange);
        return;
    }
    if (path == QStringLiteral("/") && (request.method == "GET" || request.method == "HEAD")) {
        serveIndex(exchange);
        return;
    }
    if (path == QStringLiteral("/download") && (request.method == "GET" || request.method == "HEAD")) {
        exchange->sendText(200, "text/html; charset=utf-8",
                           DemoPages::render(QStringLiteral("download.html")));
        return;
    }
    exchange->sendText(404, "text/plain; charset=utf-8", "Not found\n");
}

// exchange is taken by value, so the shared pointer keeps the exchange alive across the suspension
// after handle has returned.
QCoro::Task<void> ReferenceBackend::answerAccountCall(ExchangePtr exchange) {
    try {
        const ApiReply reply = co_await m_accounts->handle(exchange->request());
        // The exchange may have finished while the password check ran, and then the reply is
        // dropped.
        if (!exchange->isOver()) {
            exchange->sendReply(reply);
        }
    } catch (...) {
        // A 500 can only be sent while no part of a response has gone out yet.
        if (!exchange->isStarted()) {
            exchange->sendReply(ApiReply::fail(500, QStringLiteral("The account service failed.")));
        }
    }
}

void ReferenceBackend::serveAsset(const ExchangePtr &exchange) {
    const http::HttpRequest &request = exchange->request();
    if (request.method != "GET" && request.method != "HEAD") {
        exchange->sendText(405, "text/plain; charset=utf-8", "Pictures are read with GET.\n");
        return;
    }
    // The path after "/assets/" names the picture; an empty result means the artwork library has
    // none by that name.
    const QString file = m_artwork->fileFor(request.path.mid(QStringLiteral("/assets/").size()));
    if (file.isEmpty()) {
        exchange->sendText(404, "text/plain; charset=utf-8", "No such picture\n");
        return;
    }
    // Fresh for an hour; after that a client asks again with the validators and, while the
    // drawing is the same, gets "not modified" without the picture.
    const QFileInfo info(file);
    // The tag is the size and the modification time in hex; for example, a 4096-byte file gives a
    // tag starting "1000-", and redrawing the picture changes the tag.
    const QByteArray tag = '"' + QByteArray::number(info.size(), 16) + '-' +
                           QByteArray::number(info.lastModified().toMSecsSinceEpoch(), 16) + '"';
    // Last-Modified is written with the C locale so that day and month names stay in English, as
    // HTTP dates require.
    http::HttpHeaders headers{
        {"Cache-Control", "public, max-age=3600"},
        {"Access-Control-Allow-Origin", "*"},
        {"ETag", tag},
        {"Last-Modified",
         QLocale::c()
             .toString(info.lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
             .toLatin1()}};
    // Only an exact match of this one tag gives a 304, which carries the same headers and no body.
    if (request.header("If-None-Match") == tag) {
        exchange->send(304, headers, {});
        return;
    }
    FileStreamer::stream(exchange, ByteSource{{}, file}, "image/png", std::move(headers));
}

void ReferenceBackend::serveIndex(const ExchangePtr &exchange) {
    QString state;
    switch (m_media->state()) {
    case MediaLibrary::State::Ready:
        state = QStringLiteral("ready.");
        break;
    case MediaLibrary::State::Failed:
        // The error text is escaped because it is inserted into the HTML page.
        state = QStringLiteral("failed (%1).").arg(m_media->error().toHtmlEscaped());
        break;
    // Any other state counts as still in progress.
    default:
        state = QStringLiteral("being made (about half a minute on the first start).");
        break;
    }
    exchange->sendText(
        200, "text/html; charset=utf-8",
        DemoPages::render(QStringLiteral("index.html"), {{QStringLiteral("MEDIA_STATE"), state}}));
}

} // namespace tarvo::backend
