/*
 * Tests how TarvoApiClient turns each HTTP outcome into a ResponseModel and which headers it adds.
 * Client wires an in-memory preference store and secure store into a SessionStore, then builds the
 * API client over one QNetworkAccessManager; call() blocks on a request through await. Each test
 * registers canned replies by path on a FakeBackend, then checks the reply model and the requests
 * the backend recorded. A 401 must throw ApiSessionExpiredException and clear both stored tokens,
 * while other statuses come back as failed or successful models.
 */
#include "fake_backend.h"
#include "test_platform.h"

#include "shared/api/api_client.h"
#include "shared/api/api_session_expired_exception.h"

#include <QCoroNetworkReply>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Members are built in declaration order, so http and store already exist when api is built from
// their addresses; reordering the fields below would hand api an unbuilt manager or a null store.
struct Client {
    explicit Client(const QString &baseUrl)
        : preferences(std::make_shared<MemoryPreferences>())
        , secure(std::make_shared<platform::MemorySecureStore>())
        , store(std::make_shared<SessionStore>(preferences, secure))
        , api(&http, store, TarvoEndpoints(baseUrl, baseUrl), "tarvo_demo_k")
    {
    }

    ResponseModel call(const QString &url, RequestMethod method = RequestMethod::get,
                       std::optional<json::OrderedJson> body = std::nullopt,
                       std::optional<QueryParameters> query = std::nullopt)
    {
        // await runs the request to completion, and exceptions thrown by the request reach the
        // caller; unauthorizedEndsTheSession relies on this to catch the session expiry.
        return await(api.request(method, url, std::move(body), std::move(query)));
    }

    QNetworkAccessManager http;
    std::shared_ptr<MemoryPreferences> preferences;
    std::shared_ptr<platform::MemorySecureStore> secure;
    std::shared_ptr<SessionStore> store;
    TarvoApiClient api;
};

} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a canned status, content type and body, and the status, message and compact
    // JSON data the model must end with.
    void replies_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("data"); // JSON text of data, empty for none

        QTest::newRow("success") << 200 << QByteArray("application/json")
                                 << QByteArray(R"({"status": true, "message": "ok", "data": [1]})") << true << "ok"
                                 << QByteArray("[1]");
        // A text "true" is not taken as success, yet the message is still read from the envelope.
        QTest::newRow("status as text") << 200 << QByteArray("application/json")
                                        << QByteArray(R"({"status": "true", "message": "m"})") << false << "m"
                                        << QByteArray();
        // When the message is missing, the fallback is "Error -> " plus the HTTP code, while
        // status and data still come from the envelope.
        QTest::newRow("no message") << 200 << QByteArray("application/json")
                                    << QByteArray(R"({"status": true, "data": [{"a": 1}]})") << true << "Error -> 200"
                                    << QByteArray(R"([{"a":1}])");
        QTest::newRow("null message") << 200 << QByteArray("application/json; charset=utf-8")
                                      << QByteArray(R"({"status": true, "message": null})") << true << "Error -> 200"
                                      << QByteArray();
        // A message of the wrong type fails the whole envelope, giving "Error -> Error" rather
        // than the code-based fallback.
        QTest::newRow("numeric message") << 200 << QByteArray("application/json")
                                         << QByteArray(R"({"status": true, "message": 5})") << false
                                         << "Error -> Error" << QByteArray();
        QTest::newRow("404 envelope") << 404 << QByteArray("application/json")
                                      << QByteArray(R"({"status": false, "message": "Not here"})") << false
                                      << "Not here" << QByteArray();
        // Unlike a 401, a 403 envelope is read exactly as a 200 one, and nothing throws.
        QTest::newRow("403 read like 200") << 403 << QByteArray("application/json")
                                           << QByteArray(R"({"status": true, "message": "fine"})") << true << "fine"
                                           << QByteArray();
        // A non-JSON body is kept as data in the form of a JSON string, and the message names the
        // HTTP code.
        QTest::newRow("html 500") << 500 << QByteArray("text/html") << QByteArray("<html>oops</html>") << false
                                  << "Error -> 500" << QByteArray("\"<html>oops</html>\"");
        // A 502 gives the generic error even though its envelope says true, unlike the 404 row
        // whose envelope is used.
        QTest::newRow("502") << 502 << QByteArray("application/json")
                             << QByteArray(R"({"status": true, "message": "no"})") << false << "Error -> Error"
                             << QByteArray();
        QTest::newRow("malformed json") << 200 << QByteArray("application/json") << QByteArray(R"({"status": tr)")
                                        << false << "Error -> Error" << QByteArray();
        // An empty body under a JSON type gives the code fallback with no data, not the
        // parse-failure message of the row above.
        QTest::newRow("empty json body") << 200 << QByteArray("application/json") << QByteArray() << false
                                         << "Error -> 200" << QByteArray();
        // Content-type matching accepts a +json suffix, ignores parameters such as charset, and
        // ignores case, as the next row shows.
        QTest::newRow("+json type") << 200 << QByteArray("application/vnd.tarvo+json")
                                    << QByteArray(R"({"status": true, "message": "x"})") << true << "x" << QByteArray();
        QTest::newRow("text/json type") << 200 << QByteArray("Text/JSON")
                                        << QByteArray(R"({"status": true, "message": "x"})") << true << "x"
                                        << QByteArray();
        // JSON text under a text/plain type is not parsed; the whole body becomes one JSON string
        // with its quotes escaped.
        QTest::newRow("json sent as text") << 200 << QByteArray("text/plain")
                                           << QByteArray(R"({"status": true, "message": "x"})") << false
                                           << "Error -> 200" << QByteArray("\"{\\\"status\\\": true, \\\"message\\\": \\\"x\\\"}\"");
        // A top-level array is not an envelope, so status is false, but the array survives as
        // data.
        QTest::newRow("json list") << 200 << QByteArray("application/json") << QByteArray("[1, 2]") << false
                                   << "Error -> 200" << QByteArray("[1,2]");
        // An invalid byte in a text body does not fail the reply; it is replaced when the body
        // becomes a string.
        QTest::newRow("bad utf-8 text") << 200 << QByteArray("text/plain") << QByteArray("a\xff" "b") << false
                                        << "Error -> 200" << QByteArray("\"a\xef\xbf\xbd" "b\"");
    }

    void replies()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, status);
        QFETCH(QString, message);
        QFETCH(QByteArray, data);

        // A fresh backend and client per row, so no recorded request or saved token leaks between
        // rows.
        FakeBackend backend;
        backend.on("/v1/x", FakeReply{httpStatus, contentType, body});
        Client client(backend.baseUrl());
        const ResponseModel reply = client.call(backend.baseUrl() + "/v1/x");
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message, message);
        // An empty data column means the model holds no data at all; otherwise the compact dump
        // must match, e.g. input "[1, 2]" dumps as "[1,2]".
        if (data.isEmpty()) {
            QVERIFY(!reply.hasData());
        } else {
            QVERIFY(reply.json());
            QCOMPARE(json::dump(*reply.json()), data);
        }
    }

    void unreachableBackend()
    {
        // closedPort() names a local port with nothing listening, so the connection fails and the
        // client must report it as a failed model rather than throw.
        Client client(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const ResponseModel reply = client.call(client.api.endpoints().workerApiUrl() + "/config/get");
        QCOMPARE(reply.status, false);
        QCOMPARE(reply.message, QStringLiteral("Error -> Error"));
        QVERIFY(!reply.hasData());
        // A string that is not a URL fails the same way, also without throwing.
        QCOMPARE(client.call("not a url").message, QStringLiteral("Error -> Error"));
    }

    void oversizedReplyIsRefused()
    {
        FakeBackend backend;
        // The body is the default policy's listBytes plus 1024 spaces, just over the limit, and it
        // is refused with the generic error rather than parsed.
        backend.on("/big", FakeReply{200, "application/json", QByteArray(BackendReplyPolicy{}.listBytes + 1024, ' ')});
        Client client(backend.baseUrl());
        QCOMPARE(client.call(backend.baseUrl() + "/big").message, QStringLiteral("Error -> Error"));
    }

    // Only a JSON envelope with a text message passes its message into the exception; a missing
    // body, HTML, broken JSON or a numeric message all give "Sessions expired".
    void unauthorizedEndsTheSession_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("message") << QByteArray("application/json")
                                 << QByteArray(R"({"status": false, "message": "Logged in elsewhere"})")
                                 << "Logged in elsewhere";
        QTest::newRow("no body") << QByteArray() << QByteArray() << "Sessions expired";
        QTest::newRow("html") << QByteArray("text/html") << QByteArray("<b>401</b>") << "Sessions expired";
        QTest::newRow("malformed json") << QByteArray("application/json") << QByteArray("{") << "Sessions expired";
        QTest::newRow("numeric message") << QByteArray("application/json") << QByteArray(R"({"message": 1})")
                                         << "Sessions expired";
    }

    void unauthorizedEndsTheSession()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);

        FakeBackend backend;
        backend.on("/api/user/device-profile", FakeReply{401, contentType, body});
        Client client(backend.baseUrl());
        // Tokens are saved first so the test can show that the 401 removes both of them.
        await(client.store->saveTokens("access-1", "refresh-1"));
        try {
            client.call(backend.baseUrl() + "/api/user/device-profile", RequestMethod::post, json::OrderedJson::object());
            QFAIL("a 401 reply must throw");
        } catch (const ApiSessionExpiredException &e) {
            QCOMPARE(e.message(), message);
        }
        // peek reads the secure store directly, bypassing SessionStore, so these checks see what
        // is really stored.
        QVERIFY(!client.secure->peek(SessionStore::kAccessTokenKey));
        QVERIFY(!client.secure->peek(SessionStore::kRefreshTokenKey));
        // The next request goes out without a token.
        backend.on("/v1/next", FakeReply::envelope(true, "ok"));
        client.call(backend.baseUrl() + "/v1/next");
        // The token is gone from the store, so the next request carries no Authorization header.
        QVERIFY(!backend.requestsTo("/v1/next").at(0).headers.contains("Authorization"));
    }

    void headers()
    {
        FakeBackend backend;
        backend.on("/v1/h", FakeReply::envelope(true, "ok"));
        Client client(backend.baseUrl());
        const QString url = backend.baseUrl() + "/v1/h";

        // The query value holds a space, &, =, / and a non-ASCII letter, so a wrong encoding would
        // split or corrupt it.
        client.call(url, RequestMethod::post, json::OrderedJson{{"b", 1}, {"a", "x"}},
                    QueryParameters{{"platform", "mac"}, {"q", "a b&c=d/é"}});
        const SeenRequest first = backend.requests().at(0);
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.headers.value("access-code"), QByteArray("tarvo_demo_k"));
        QCOMPARE(first.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!first.headers.contains("authorization"));
        // Keys keep insertion order ("b" before "a") because the body is an OrderedJson.
        QCOMPARE(first.body, QByteArray(R"({"b":1,"a":"x"})"));
        // Decoding through QUrlQuery with FullyDecoded keeps the test independent of the exact
        // percent-encoding the client picks.
        const QUrlQuery query(QString::fromLatin1(first.rawQuery));
        QCOMPARE(query.queryItemValue("platform", QUrl::FullyDecoded), QStringLiteral("mac"));
        QCOMPARE(query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a b&c=d/é"));

        // The token is read when each request is sent.
        await(client.store->saveTokens("tok-1", "ref-1"));
        client.call(url, RequestMethod::patch, json::OrderedJson::object());
        QCOMPARE(backend.requests().at(1).method, QByteArray("PATCH"));
        QCOMPARE(backend.requests().at(1).headers.value("Authorization"), QByteArray("Bearer tok-1"));
        await(client.store->saveTokens("tok-2", "ref-2"));
        client.call(url);
        QCOMPARE(backend.requests().at(2).method, QByteArray("GET"));
        QCOMPARE(backend.requests().at(2).headers.value("Authorization"), QByteArray("Bearer tok-2"));

        // Other requests through the same HTTP client carry none of the backend's headers.
        QNetworkReply *plain = client.http.get(QNetworkRequest(QUrl(url)));
        await(qCoro(plain).waitForFinished());
        // The caller owns the reply, and deleteLater frees it once the event loop runs.
        plain->deleteLater();
        const SeenRequest other = backend.requests().at(3);
        QVERIFY(!other.headers.contains("access-code"));
        QVERIFY(!other.headers.contains("Authorization"));
    }
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "test_api_client.moc"
