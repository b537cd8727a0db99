// The views' picture cache: a picture already fetched is read from disk while it is fresh,
// whether or not the server said how long it keeps; no-store is never kept.
#include "fake_backend.h"

#include "desktop/app/image_cache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

Q_DECLARE_METATYPE(tarvo::test::FakeReply)

namespace {

struct Fetched {
    QByteArray body;
    bool fromCache = false;
};

Fetched fetch(QNetworkAccessManager &manager, const QString &url) {
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !done.wait(10000)) {
        qFatal("no answer from %s", qPrintable(url));
    }
    Fetched out{reply->readAll(), reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()};
    reply->deleteLater();
    return out;
}

} // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

private slots:
    void picturesAreReusedWhileFresh() {
        FakeBackend backend;
        const QByteArray png("\x89PNG\r\n\x1a\n-picture-bytes", 22);
        backend.on("/plain.png", FakeReply{200, "image/png", png});
        QTemporaryDir folder;
        QObject owner;
        QNetworkAccessManager *manager = ImageCacheNetworkFactory(folder.path()).create(&owner);

        // No cache headers at all: fetched once, then read from disk.
        QCOMPARE(fetch(*manager, backend.baseUrl() + "/plain.png").body, png);
        const Fetched again = fetch(*manager, backend.baseUrl() + "/plain.png");
        QCOMPARE(again.body, png);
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
        fetch(*manager, backend.baseUrl() + "/picture.png");
        QVERIFY(!fetch(*manager, backend.baseUrl() + "/picture.png").fromCache);
        QCOMPARE(backend.requestsTo("/picture.png").size(), 2);
    }
};

QTEST_GUILESS_MAIN(ImageCacheTest)
#include "test_image_cache.moc"
