// The views' picture cache: a picture already fetched is read from disk while it is fresh,
// whether or not the server said how long it keeps, also after a restart; no-store is never
// kept; and a picture asked for several times at once is downloaded once.
#include "fake_backend.h"
#include "hostile_server.h"

#include "desktop/app/image_cache.h"
#include "http_server/http_server.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tarvo::test::FakeReply)
Q_DECLARE_METATYPE(tarvo::test::HostileServer::Answer)

namespace {

const QByteArray kPng("\x89PNG\r\n\x1a\n-picture-bytes", 22);

struct Fetched {
    QByteArray body;
    bool fromCache = false;
    int status = 0;
    QByteArray contentType;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Waits for the reply's end on the event loop and reads it.
Fetched finish(QNetworkReply *reply) {
    if (!reply->isFinished()) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!done.wait(10000)) {
            qFatal("no answer from %s", qPrintable(reply->url().toString()));
        }
    }
    Fetched out{reply->readAll(), reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool(),
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->error()};
    reply->deleteLater();
    return out;
}

Fetched fetch(QNetworkAccessManager &manager, const QString &url) {
    return finish(manager.get(QNetworkRequest(QUrl(url))));
}

// A real PNG of about 50 KB (noise does not compress), so that an answer can be held half
// sent.
QByteArray noisePng() {
    static const QByteArray bytes = [] {
        QImage image(128, 128, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.setPixel(x, y, seed >> 8);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

// A picture server that counts requests and can hold an answer half sent until told to end
// it, so that askers can join a transfer already under way.
class PictureServer {
public:
    PictureServer()
        : m_server([this](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
            ++m_requests[request.path];
            const QByteArray body = noisePng();
            if (request.path == u"/held.png") {
                response->begin(200, {{"Content-Type", "image/png"}}, body.size());
                response->write(body.left(body.size() / 2));
                m_held = response;
                m_rest = body.mid(body.size() / 2);
                return;
            }
            response->send(200, {{"Content-Type", "image/png"}}, body);
        }) {
        QVERIFY(m_server.listen());
    }

    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path);
    }
    int requests(const QString &path) const { return m_requests.value(path); }
    bool holding() const { return m_held != nullptr; }
    void release() {
        m_held->write(m_rest);
        m_held->end();
        m_held.reset();
    }
    static QByteArray body() { return noisePng(); }

private:
    http::HttpServer m_server;
    QHash<QString, int> m_requests;
    std::shared_ptr<http::HttpResponse> m_held;
    QByteArray m_rest;
};

} // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

private slots:
    void picturesAreReusedWhileFresh() {
        FakeBackend backend;
        backend.on("/plain.png", FakeReply{200, "image/png", kPng});
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);

        // No cache headers at all: fetched once, then read from disk.
        QCOMPARE(fetch(*manager, backend.baseUrl() + "/plain.png").body, kPng);
        const Fetched again = fetch(*manager, backend.baseUrl() + "/plain.png");
        QCOMPARE(again.body, kPng);
        QVERIFY(again.fromCache);
        QCOMPARE(backend.requestsTo("/plain.png").size(), 1);

        // Another manager on the same folder (the engine makes one per loader thread, and
        // one per run): still from disk.
        QNetworkAccessManager *second = ImageCacheNetworkFactory(folder.path()).create(&owner);
        QVERIFY(fetch(*second, backend.baseUrl() + "/plain.png").fromCache);
        QCOMPARE(backend.requestsTo("/plain.png").size(), 1);
    }

    // What the server says wins: no-store is never kept, an expiry already reached is asked
    // for again, and failures are not kept.
    void serverRulesWin_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::newRow("no-store") << FakeReply{200, "image/png", "x", 0, {{"Cache-Control", "no-store"}}};
        QTest::newRow("max-age=0") << FakeReply{200, "image/png", "x", 0, {{"Cache-Control", "max-age=0"}}};
        QTest::newRow("not found") << FakeReply{404, "text/plain", "no"};
    }

    void serverRulesWin() {
        QFETCH(FakeReply, reply);
        FakeBackend backend;
        backend.on("/picture.png", reply);
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);
        const Fetched first = fetch(*manager, backend.baseUrl() + "/picture.png");
        QCOMPARE(first.status, reply.status);
        QCOMPARE(first.body, reply.body);
        QVERIFY(!fetch(*manager, backend.baseUrl() + "/picture.png").fromCache);
        QCOMPARE(backend.requestsTo("/picture.png").size(), 2);
    }

    // A stale picture with a validator is asked for again with it; "not modified" serves
    // the kept bytes.
    void stalePicturesAreRevalidated() {
        FakeBackend backend;
        backend.on("/tagged.png", [](const SeenRequest &request) {
            if (request.headers.value("If-None-Match") == "\"v1\"") {
                return FakeReply{304, "", "", 0, {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}};
            }
            return FakeReply{200, "image/png", kPng, 0, {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}}};
        });
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);
        QCOMPARE(fetch(*manager, backend.baseUrl() + "/tagged.png").body, kPng);
        const Fetched again = fetch(*manager, backend.baseUrl() + "/tagged.png");
        QCOMPARE(again.body, kPng);
        QCOMPARE(again.status, 200);
        QVERIFY(again.fromCache);
        const QList<SeenRequest> seen = backend.requestsTo("/tagged.png");
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).headers.value("If-None-Match"), QByteArray("\"v1\""));
    }

    // Askers of one address at the same time share one download: each gets the whole
    // answer (status, type, bytes, or the same failure); one that gives up early does not
    // end it for the others, nor take the picture out of the cache, so the next run reads
    // it from disk.
    void concurrentAsksShareOneDownload_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<bool>("oneGivesUp");
        const FakeReply picture{200, "image/png", kPng};
        QTest::newRow("a picture") << picture << false;
        QTest::newRow("one asker gives up") << picture << true;
        QTest::newRow("not found") << FakeReply{404, "text/plain", "no"} << false;
    }

    void concurrentAsksShareOneDownload() {
        QFETCH(FakeReply, reply);
        QFETCH(bool, oneGivesUp);
        FakeBackend backend;
        backend.on("/logo.png", reply);
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);
        const QUrl url(backend.baseUrl() + "/logo.png");

        QList<QNetworkReply *> replies;
        for (int i = 0; i < 3; ++i) {
            replies.append(manager->get(QNetworkRequest(url)));
        }
        if (oneGivesUp) {
            QSignalSpy finished(replies[1], &QNetworkReply::finished);
            replies[1]->close(); // what a view does with a picture it no longer shows
            QCOMPARE(finished.size(), 1);
            QCOMPARE(replies[1]->error(), QNetworkReply::OperationCanceledError);
            delete replies.takeAt(1);
        }
        for (QNetworkReply *each : replies) {
            const Fetched got = finish(each);
            QCOMPARE(got.status, reply.status);
            QCOMPARE(got.contentType, reply.contentType);
            QCOMPARE(got.body, reply.body);
            QCOMPARE(got.error == QNetworkReply::NoError, reply.status == 200);
        }
        QCOMPARE(backend.requestsTo("/logo.png").size(), 1);

        // The next run: a failure is asked for again, a picture is not.
        QNetworkAccessManager *nextRun = ImageCacheNetworkFactory(folder.path()).create(&owner);
        const Fetched again = fetch(*nextRun, url.toString());
        QCOMPARE(again.body, reply.body);
        QCOMPARE(again.fromCache, reply.status == 200);
        QCOMPARE(backend.requestsTo("/logo.png").size(), reply.status == 200 ? 1 : 2);
    }

    // An asker that comes while the download is half done gets the bytes that came before
    // it; when every asker gave up, the download is cancelled and a later ask starts anew.
    void askersJoinAndLeaveARunningDownload() {
        PictureServer server;
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);

        QNetworkReply *first = manager->get(QNetworkRequest(QUrl(server.url("/held.png"))));
        QSignalSpy firstBytes(first, &QNetworkReply::readyRead);
        QVERIFY(firstBytes.wait(10000));
        QNetworkReply *late = manager->get(QNetworkRequest(QUrl(server.url("/held.png"))));
        QSignalSpy lateMeta(late, &QNetworkReply::metaDataChanged);
        QVERIFY(lateMeta.wait(10000));
        QCOMPARE(late->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(late->bytesAvailable() > 0);
        QVERIFY(server.holding());
        server.release();
        QCOMPARE(finish(late).body, PictureServer::body());
        QCOMPARE(finish(first).body, PictureServer::body());
        QCOMPARE(server.requests("/held.png"), 1);

        // Everyone gives up: the download stops and is not kept.
        QNetworkReply *gone = manager->get(QNetworkRequest(QUrl(server.url("/held-too.png"))));
        gone->abort();
        QCOMPARE(gone->error(), QNetworkReply::OperationCanceledError);
        delete gone;
        QCOMPARE(fetch(*manager, server.url("/held-too.png")).body, PictureServer::body());
        QVERIFY(server.requests("/held-too.png") >= 1);
    }

    // The views themselves: one picture at three sizes (a card's logo, a larger one, and a
    // view that resized) is downloaded once, and the next run shows it (at sizes of its own,
    // so the toolkit's in-memory pictures cannot serve it) without asking again.
    void viewsDownloadAPictureOnceAcrossRuns() {
        PictureServer server;
        QTemporaryDir folder;
        const QByteArray qml =
            "import QtQuick\n"
            "Item {\n"
            "  property string url\n"
            "  property int step\n"
            "  Image { id: a; source: url; asynchronous: true; sourceSize: Qt.size(40 + step, 40) }\n"
            "  Image { id: b; source: url; asynchronous: true; sourceSize: Qt.size(120 + step, 120) }\n"
            "  Image { id: c; source: url; asynchronous: true; sourceSize: Qt.size(240 + step, 240) }\n"
            "}\n";
        for (int run = 0; run < 2; ++run) {
            ImageCacheNetworkFactory factory(folder.path());
            QQmlEngine engine;
            engine.setNetworkAccessManagerFactory(&factory);
            QQmlComponent component(&engine);
            component.setData(qml, QUrl());
            std::unique_ptr<QObject> root(component.createWithInitialProperties(
                {{QStringLiteral("url"), server.url("/crest.png")}, {QStringLiteral("step"), run}}));
            QVERIFY2(root, qPrintable(component.errorString()));
            const QList<QQuickItem *> images = root->findChildren<QQuickItem *>();
            QCOMPARE(images.size(), 3);
            const auto settled = [&images] {
                return std::all_of(images.cbegin(), images.cend(), [](QQuickItem *image) {
                    const int status = image->property("status").toInt();
                    return status == 1 /* Ready */ || status == 3 /* Error */;
                });
            };
            QTRY_VERIFY_WITH_TIMEOUT(settled(), 10000);
            for (QQuickItem *image : images) {
                QCOMPARE(image->property("status").toInt(), 1);
            }
            QCOMPARE(server.requests("/crest.png"), 1);
        }
    }

    // A picture that never ends, never starts or is announced huge is cut at the picture
    // limits, and the view's image ends in its error state (the placeholder), the same as
    // for a picture that does not exist. A well-behaved one still shows.
    void hostilePicturesEndAsFailedImages_data() {
        using Answer = HostileServer::Answer;
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("status"); // Image.status: 1 Ready, 3 Error
        QTest::newRow("picture") << Answer::steady << 1;
        QTest::newRow("endless picture") << Answer::endlessBody << 3;
        QTest::newRow("picture that never starts") << Answer::silent << 3;
        QTest::newRow("huge picture announced") << Answer::announcedHuge << 3;
        QTest::newRow("picture stops halfway") << Answer::halfThenSilence << 3;
    }

    void hostilePicturesEndAsFailedImages() {
        QFETCH(HostileServer::Answer, answer);
        QFETCH(int, status);
        HostileServer server(answer, "image/png", noisePng());
        QTemporaryDir folder;
        ReplyLimits limits;
        limits.headTimeout = 500ms;
        limits.idleTimeout = 500ms;
        limits.totalTimeout = 3000ms;
        limits.maxBytes = 256 * 1024;
        ImageCacheNetworkFactory factory(folder.path(), 10 * 1024 * 1024, limits);
        QQmlEngine engine;
        engine.setNetworkAccessManagerFactory(&factory);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { asynchronous: true }\n", QUrl());
        std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{"source", server.url("/cover.png")}}));
        QVERIFY2(image, qPrintable(component.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            image->property("status").toInt() == 1 || image->property("status").toInt() == 3, 30000);
        QCOMPARE(image->property("status").toInt(), status);
        if (status == 3) {
            // The download was stopped, not left running behind the placeholder.
            QTRY_VERIFY_WITH_TIMEOUT(server.hangUps() > 0, 30000);
        }
    }
};

QTEST_MAIN(ImageCacheTest)
#include "test_image_cache.moc"
