// The player server's lifecycle, routes, sessions, request safety and upstream header rules,
// over real loopback HTTP.
#include "media_fixtures.h"
#include "player_harness.h"
#include "test_origin.h"

#include "shared/util/errors.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Spins a private event loop until the socket either connects or reports an error, and returns
// true only if the connected signal fired; lifecycle uses it to prove that close released the
// listening port.
bool canConnect(quint16 port) {
    QTcpSocket socket;
    QEventLoop loop;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    return connected;
}

} // namespace

// Each slot builds its own server or PlayerHarness, so no slot depends on state left behind by
// another.
class RivexPlayerServerTest : public QObject {
    Q_OBJECT

private slots:
    // Checks the full lifecycle: close before start, session creation before start, a repeated
    // start, and a close followed by a new start.
    void lifecycle() {
        QTemporaryDir dir;
        RivexPlayerServer server(quickPolicy(), RivexPlayerLog(dir.filePath(QStringLiteral("log"))));
        // Closing a server that never started must resolve without throwing.
        await(server.close()); // harmless before any start
        try {
            // Session creation before start must throw StateError with this exact text.
            server.createSessionUri(json::OrderedJson::object());
            QFAIL("a session needs a started server");
        } catch (const StateError &error) {
            QCOMPARE(error.text(), QStringLiteral("Bad state: Rivex Player server is not ready"));
        }

        // The page URL carries whichever port was actually bound, so the expected text is built
        // from server.port().
        const QUrl first = await(server.start());
        QCOMPARE(first.toString(),
                 QStringLiteral("http://127.0.0.1:%1/external_player.html").arg(server.port()));
        // A second start while running resolves to the same URL rather than binding a second
        // socket.
        QCOMPARE(await(server.start()), first); // the same server, nothing new bound
        const quint16 firstPort = server.port();

        const QUrl session = server.createSessionUri(json::OrderedJson::object());
        // A session URI is the page URL plus a query, so removing the query must leave exactly the
        // page URL.
        QCOMPARE(session.toString(QUrl::RemoveQuery), first.toString());
        const QUrlQuery query(session);
        // The token must be the only query item.
        QCOMPARE(query.queryItems().size(), 1);
        const QString token = query.queryItemValue(QStringLiteral("token"));
        // A token is exactly 24 characters from A-Z, a-z, 0-9, underscore and hyphen.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{24}$")).match(token).hasMatch(),
                 qPrintable(token));
        QCOMPARE(server.tableSizes().sessions, 1);

        await(server.close());
        // After close, nothing must listen on the old port any longer.
        QVERIFY(!canConnect(firstPort));
        // Closing also empties the session table.
        QCOMPARE(server.tableSizes().sessions, 0);
        const QUrl second = await(server.start());
        // The path is fixed, so a different URL means the restarted server took a different port.
        QVERIFY(second != first);
        const QUrl old = QUrl(QStringLiteral("http://127.0.0.1:%1/session/%2").arg(server.port()).arg(token));
        // A token created before the restart is unknown afterwards, so sessions do not survive
        // close.
        QCOMPARE(fetch(old).body, QByteArray("Session not found"));
    }

    // The harness has already made one session (h.token), and 200 more are added, so 201 distinct
    // tokens are expected; any collision would leave the set smaller.
    void tokensAreDistinct() {
        PlayerHarness h;
        QSet<QString> tokens{h.token};
        for (int i = 0; i < 200; ++i) {
            const QString token = QUrlQuery(h.server.createSessionUri(json::OrderedJson::object()))
                                      .queryItemValue(QStringLiteral("token"));
            QCOMPARE(token.size(), 24);
            tokens.insert(token);
        }
        QCOMPARE(tokens.size(), 201);
    }

    // An empty contentType or body in a row means that value is not compared.
    void routes_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body"); // empty: not compared
        QTest::newRow("root page") << "/" << 200 << QByteArray("text/html; charset=utf-8") << QByteArray();
        QTest::newRow("page") << "/external_player.html" << 200 << QByteArray("text/html; charset=utf-8")
                              << QByteArray();
        QTest::newRow("style") << "/player.css" << 200 << QByteArray("text/css; charset=utf-8")
                               << QByteArray();
        QTest::newRow("script with a query")
            << "/player.js?v=2&x" << 200 << QByteArray("application/javascript; charset=utf-8")
            << QByteArray();
        // "/session" with no second segment gets the generic "Not found". "/session/" has an empty
        // token, reaches session lookup and answers "Session not found".
        QTest::newRow("session path without token")
            << "/session" << 404 << QByteArray() << QByteArray("Not found");
        QTest::newRow("session with empty token")
            << "/session/" << 404 << QByteArray() << QByteArray("Session not found");
        QTest::newRow("unknown session")
            << "/session/AAAAAAAAAAAAAAAAAAAAAAAA" << 404 << QByteArray() << QByteArray("Session not found");
        // A third segment takes the path out of the session route entirely.
        QTest::newRow("three segments") << "/session/a/b" << 404 << QByteArray() << QByteArray("Not found");
        // The decoded %2F is not treated as a separator: "a/b" stays one segment, so the hls_media
        // route answers rather than the generic fallback.
        QTest::newRow("escaped slash stays in the segment")
            << "/hls_media/a%2Fb" << 404 << QByteArray() << QByteArray("HLS media not found");
        QTest::newRow("unknown media") << "/hls_media/AAAAAAAAAAAAAAAAAAAAAAAA.ts" << 404 << QByteArray()
                                       << QByteArray("HLS media not found");
        QTest::newRow("unknown playlist") << "/hls_manifest/AAAAAAAAAAAAAAAAAAAAAAAA.m3u8" << 404
                                          << QByteArray() << QByteArray("HLS manifest not found");
        QTest::newRow("unknown frame") << "/hls_image/AAAAAAAAAAAAAAAAAAAAAAAA.png" << 404 << QByteArray()
                                       << QByteArray("Image frame not found");
        // The probe answers only at its own path, so anything below it falls through to "Not
        // found".
        QTest::newRow("probe below a folder")
            << "/hls_probe/x" << 404 << QByteArray() << QByteArray("Not found");
        QTest::newRow("anything else") << "/favicon.ico" << 404 << QByteArray() << QByteArray("Not found");
    }
    void routes() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        PlayerHarness h;
        const Fetched answer = fetch(h.at(path));
        QCOMPARE(answer.status, status);
        if (!contentType.isEmpty())
            QCOMPARE(answer.header("Content-Type"), contentType);
        if (!body.isEmpty())
            QCOMPARE(answer.body, body);
        // No route, found or not, sends an Access-Control-Allow-Origin header.
        QVERIFY(!answer.headers.contains("access-control-allow-origin"));
    }

    void assetsAndSession() {
        PlayerHarness h;
        const Fetched root = fetch(h.at(QStringLiteral("/")));
        const Fetched page = fetch(h.page);
        // "/" serves the same bytes as the named page.
        QCOMPARE(root.body, page.body);
        QVERIFY(page.body.contains("/player.js"));
        QVERIFY(page.body.contains("/player.css"));

        // OrderedJson keeps insertion order, so the byte comparison below also checks that the
        // session JSON comes back with its keys in the same order, with the non-ASCII characters
        // and escaped quotes intact.
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "stream";
        session["manifestUrl"] = "https://a.example/x.m3u8";
        session["title"] = "Ünïcode \"title\"";
        session["liveMode"] = "auto";
        // The logged line shows that a kid with surrounding spaces counts as present, while a key
        // of spaces only counts as absent.
        session["kid"] = " k ";
        session["key"] = "   ";
        session["headers"] = {{"Referer", "https://r.example/"},
                              {"Authorization", "Bearer 0123456789abcdef"}};
        const QString token =
            QUrlQuery(h.server.createSessionUri(session)).queryItemValue(QStringLiteral("token"));
        const Fetched answer = fetch(h.at(QStringLiteral("/session/") + token));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(answer.body, json::dump(session));

        const QStringList created = h.logLines(QStringLiteral("session-create"));
        // Two create lines are expected: the harness's own session first, then this one at index
        // 1.
        QCOMPARE(created.size(), 2);
        // The log masks a token as its first 4 characters, "..." and its last 4, so a 24-character
        // token becomes 11 characters.
        const QString masked = token.left(4) + QStringLiteral("...") + token.right(4);
        QCOMPARE(masked.size(), 11);
        // The Referer is logged in full, but the Authorization value "Bearer 0123456789abcdef" is
        // cut the same way, 4 + "..." + 4, into "Bear...cdef". The title and liveMode do not
        // appear in the line.
        QCOMPARE(created[1],
                 QStringLiteral("session-create token=") + masked +
                     QStringLiteral(" manifestUrl=https://a.example/x.m3u8 headers={Referer:https://"
                                    "r.example/, Authorization:Bear...cdef} kidPresent=true "
                                    "keyPresent=false"));
        QVERIFY(!created[1].contains(token));

        // The wrong token is 24 characters long, so the miss line masks it to "Wron...Wron".
        fetch(h.at(QStringLiteral("/session/WrongWrongWrongWrongWron")));
        QCOMPARE(h.logLines(QStringLiteral("session-miss")),
                 QStringList{QStringLiteral("session-miss token=Wron...Wron")});
        QCOMPARE(h.logLines(QStringLiteral("server-start")),
                 QStringList{QStringLiteral("server-start uri=") + h.page.toString()});
    }

    // {port} and {token} are placeholders that requestSafety replaces, because the port and token
    // exist only once the harness has started.
    void requestSafety_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<int>("status");
        const QByteArray own = "http://127.0.0.1:{port}";
        QTest::newRow("plain") << "/player.js" << QByteArray("GET") << HeaderList{} << 200;
        // The host name check ignores letter case, as long as the port is the server's own.
        QTest::newRow("localhost name")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Host", "LOCALHOST:{port}"}} << 200;
        QTest::newRow("rebinding host")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Host", "evil.example:{port}"}} << 403;
        // A Host header without the port is refused, as is one naming another port.
        QTest::newRow("host without port")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Host", "127.0.0.1"}} << 403;
        QTest::newRow("other port") << "/player.js" << QByteArray("GET")
                                    << HeaderList{{"Host", "127.0.0.1:1"}} << 403;
        // Only the exact http origin on the server's own port passes; "null" and https on the same
        // port are refused.
        QTest::newRow("own origin") << "/player.js" << QByteArray("GET") << HeaderList{{"Origin", own}}
                                    << 200;
        QTest::newRow("foreign origin")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Origin", "https://evil.example"}} << 403;
        QTest::newRow("opaque origin")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Origin", "null"}} << 403;
        QTest::newRow("https origin on our port")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Origin", "https://127.0.0.1:{port}"}} << 403;
        QTest::newRow("same-origin fetch")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Sec-Fetch-Site", "same-origin"}} << 200;
        // A Sec-Fetch-Site of "none" (an address typed by the user) passes like same-origin;
        // same-site and cross-site are both refused.
        QTest::newRow("typed address")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Sec-Fetch-Site", "none"}} << 200;
        QTest::newRow("cross-site fetch")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Sec-Fetch-Site", "cross-site"}} << 403;
        QTest::newRow("same-site fetch")
            << "/player.js" << QByteArray("GET") << HeaderList{{"Sec-Fetch-Site", "same-site"}} << 403;
        QTest::newRow("head") << "/player.js" << QByteArray("HEAD") << HeaderList{} << 200;
        // Only GET and HEAD are served. Other known methods get 405, which requestSafety checks
        // together with the Allow header.
        QTest::newRow("post") << "/player.js" << QByteArray("POST") << HeaderList{} << 405;
        QTest::newRow("delete session") << "/session/x" << QByteArray("DELETE") << HeaderList{} << 405;
        // The probe needs the token of a live session; a missing or unknown token is refused with
        // 403 rather than 404.
        QTest::newRow("probe without token")
            << "/hls_probe?url=http%3A%2F%2Fa.example%2Fx.m3u8" << QByteArray("GET") << HeaderList{} << 403;
        QTest::newRow("probe with unknown token")
            << "/hls_probe?token=AAAAAAAAAAAAAAAAAAAAAAAA&url=http%3A%2F%2Fa.example%2Fx.m3u8"
            << QByteArray("GET") << HeaderList{} << 403;
        // Only the status is checked here: a live token lets the probe run even for a relative
        // url.
        QTest::newRow("probe with live token")
            << "/hls_probe?token={token}&url=relative.m3u8" << QByteArray("GET") << HeaderList{} << 200;
    }
    void requestSafety() {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(HeaderList, headers);
        QFETCH(int, status);
        PlayerHarness h;
        const QByteArray port = QByteArray::number(h.server.port());
        // The binding is by reference, so it rewrites this row's own copy of the header values
        // before the fetch.
        for (auto &[name, value] : headers)
            value.replace("{port}", port);
        path.replace(QStringLiteral("{token}"), h.token);
        const Fetched answer = fetch(h.at(path), headers, method);
        QCOMPARE(answer.status, status);
        if (status == 403)
            QCOMPARE(answer.body, QByteArray("Forbidden"));
        if (status == 405)
            QCOMPARE(answer.header("Allow"), QByteArray("GET, HEAD"));
        // A HEAD answer carries no body, even though the matching GET answers with the script.
        if (method == "HEAD")
            QVERIFY(answer.body.isEmpty());
        QVERIFY(!answer.headers.contains("access-control-allow-origin"));
    }

    // rawExchange sends these bytes as they are, without the Host header fetch would add.
    void malformedRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        // A missing Host is refused with 403, also under HTTP/1.0, and the reply is always written
        // as HTTP/1.1.
        QTest::newRow("no host") << QByteArray("GET /player.js HTTP/1.1\r\nConnection: close\r\n\r\n")
                                 << QByteArray("HTTP/1.1 403");
        QTest::newRow("http/1.0 without host")
            << QByteArray("GET /player.js HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 403");
        QTest::newRow("bad request line") << QByteArray("GARBAGE\r\n\r\n") << QByteArray("HTTP/1.1 400");
        // An unrecognised method token is treated as a malformed request (400), not answered with
        // the 405 given to POST and DELETE.
        QTest::newRow("unknown method")
            << QByteArray("BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("HTTP/1.1 400");
        // A single header line of 64 KiB must be rejected with 431.
        QTest::newRow("huge header") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ") +
                                            QByteArray(64 * 1024, 'a') + "\r\n\r\n"
                                     << QByteArray("HTTP/1.1 431");
        // Eleven bytes that are not an HTTP request line get 400.
        QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
                                << QByteArray("HTTP/1.1 400");
    }
    void malformedRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        PlayerHarness h;
        const QByteArray answer = rawExchange(h.server.port(), request);
        // On failure, the first 80 bytes of the reply are shown.
        QVERIFY2(answer.startsWith(statusLine), answer.left(80).constData());
        // The server goes on serving.
        QCOMPARE(fetch(h.at(QStringLiteral("/player.css"))).status, 200);
    }

    void upstreamHeaderRules_data() {
        QTest::addColumn<QByteArray>("headersJson");
        // The Referer row also checks a lowercase key, and non-string JSON values (1, 1.5, true)
        // arriving as their JSON text.
        QTest::addColumn<HeaderList>("expected"); // value "" : header must be absent
        const QByteArray fallback =
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
            "Gecko) Chrome/126.0.0.0 Safari/537.36";
        // A Referer with no User-Agent gains the fixed fallback agent.
        QTest::newRow("referer gains a user agent")
            << QByteArray("{\"Referer\":\"https://r.example/\",\"n\":1,\"f\":1.5,\"b\":true}")
            << HeaderList{{"Referer", "https://r.example/"},
                          {"n", "1"},
                          {"f", "1.5"},
                          {"b", "true"},
                          {"User-Agent", fallback}};
        // A User-Agent given in any letter case counts as present, so no fallback replaces it.
        QTest::newRow("own agent in capitals kept")
            << QByteArray("{\"referer\":\"x\",\"USER-AGENT\":\"mine\"}")
            << HeaderList{{"Referer", "x"}, {"User-Agent", "mine"}};
        // A User-Agent on its own stays unchanged, and no Referer is added.
        QTest::newRow("agent alone unchanged")
            << QByteArray("{\"User-Agent\":\"only\"}") << HeaderList{{"User-Agent", "only"}, {"Referer", ""}};
        // A value containing CR LF drops that header completely, so no second header can appear; a
        // name containing a space is dropped too, while valid headers in the same object are still
        // sent.
        QTest::newRow("line breaks cannot add headers")
            << QByteArray("{\"X-A\":\"1\\r\\nX-Injected: yes\",\"Bad Name\":\"v\",\"X-B\":\"ok\"}")
            << HeaderList{{"X-A", ""}, {"X-Injected", ""}, {"Bad Name", ""}, {"X-B", "ok"}};
        // A name made only of whitespace is skipped.
        QTest::newRow("blank name skipped")
            << QByteArray("{\" \":\"v\",\"X-C\":\"c\"}") << HeaderList{{"X-C", "c"}};
    }
    void upstreamHeaderRules() {
        QFETCH(QByteArray, headersJson);
        QFETCH(HeaderList, expected);
        TestOrigin origin;
        origin.serve(QStringLiteral("/x.m3u8"), mediaPlaylist({"s.ts"}), "application/vnd.apple.mpegurl");
        origin.serve(QStringLiteral("/s.ts"), tsPackets(30), "video/mp2t");
        PlayerHarness h;
        // The origin serves a one-segment playlist; the probe fetches it with the given headers
        // JSON, and the answer must not report an error.
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/x.m3u8")), headersJson);
        QVERIFY2(!answer.contains("error"), answer.dump().c_str());
        const QList<OriginRequest> seen = origin.requestsTo(QStringLiteral("/x.m3u8"));
        // The probe requests the playlist exactly once, so seen[0] is the only request to inspect.
        QCOMPARE(seen.size(), 1);
        for (const auto &[name, value] : expected) {
            if (value.isEmpty())
                QVERIFY2(!seen[0].headers.contains(name), name.constData());
            else
                QCOMPARE(seen[0].headers.value(name), value);
        }
        QVERIFY(!seen[0].headers.contains("Bad Name"));
    }

    // Headers that are not a JSON object give no headers rather than an error. This covers an
    // array, non-JSON text, a blank string and a 300-level nested array.
    void headersThatAreNoObjectGiveNone_data() {
        QTest::addColumn<QByteArray>("headersJson");
        QTest::newRow("array") << QByteArray("[[\"Referer\",\"x\"]]");
        QTest::newRow("not json") << QByteArray("Referer: x");
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("deeply nested") << QByteArray(300, '[') + QByteArray(300, ']');
    }
    void headersThatAreNoObjectGiveNone() {
        // No headers: a plain TS stream then needs no proxy at all.
        QFETCH(QByteArray, headersJson);
        TestOrigin origin;
        origin.serve(QStringLiteral("/x.m3u8"), mediaPlaylist({"s.ts"}), "application/vnd.apple.mpegurl");
        origin.serve(QStringLiteral("/s.ts"), tsPackets(30), "video/mp2t");
        PlayerHarness h;
        const json::Json answer = h.probeJson(origin.url(QStringLiteral("/x.m3u8")), headersJson);
        // With no headers, the answer must still be an object, with a null manifestUrl.
        QVERIFY2(answer.is_object() && answer["manifestUrl"].is_null(), answer.dump().c_str());
        QCOMPARE(answer["kind"], "video-hls");
        // No Referer reaches the origin.
        QVERIFY(!origin.requestsTo(QStringLiteral("/x.m3u8"))[0].headers.contains("Referer"));
    }
};

QTEST_GUILESS_MAIN(RivexPlayerServerTest)
#include "test_rivex_player_server.moc"
