/*
 * Tests DaddyApi, which resolves a stream LinkModel into a playlist URL. It fetches the link's
 * page, picks one iframe, fetches that frame, and finds an m3u8 address either as plain text or
 * inside an atob call. errorOf turns a failed resolve into its error text so the expected message
 * for each stage can be compared. The tests cover the headers both fetches send, which link fields
 * are trimmed or kept, a body cut short, very large pages and the size limit, and the static
 * helpers findIframeUrl, streamIdFromUrl and findM3u8 on their own.
 */
#include "await.h"
#include "fake_backend.h"

#include "shared/api/daddy_api.h"
#include "shared/util/errors.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// Returns the text of any std::exception from resolve, or "(resolved)" on success; callers compare
// against that marker to tell success from failure.
QString errorOf(DaddyApi &api, const LinkModel &link) {
    try {
        await(api.resolve(link));
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return QStringLiteral("(resolved)");
}

// Splits the Base64 into 16-character chunks, each followed by a newline and two spaces. A 40-byte
// URL encodes to 56 characters, giving chunks of 16, 16, 16 and 8. The breaks show that the
// decoder skips whitespace inside the argument.
QString base64Lines(const QByteArray &text) {
    const QByteArray encoded = text.toBase64();
    QString out;
    for (qsizetype i = 0; i < encoded.size(); i += 16) {
        out += QString::fromLatin1(encoded.mid(i, 16)) + QStringLiteral("\n  ");
    }
    return out;
}

} // namespace

class DaddyApiTest : public QObject {
    Q_OBJECT

private slots:
    void resolvesThroughThePlayerFrame() {
        FakeBackend site;
        const QString playlist = site.baseUrl() + "/hls/51/index.m3u8?token=abc";
        // Three frames: an ad banner, an upper-case IFRAME with id=50, and one with id=51; the
        // page is stream-51, so only the last one must be followed.
        site.on("/live/stream-51.php",
                FakeReply::text("<html><iframe src='" + site.baseUrl().toUtf8() +
                                    "/adbanner/x.html'></iframe>\n"
                                    "<IFRAME width=640 SRC=\"/embed/player.php?id=50\"></IFRAME>\n"
                                    "<iframe allow=autoplay src=\"/embed/player.php?id=51\"></iframe></html>",
                                200));
        site.on("/embed/player.php",
                FakeReply::text("<script>var s = atob(\"" + base64Lines(playlist.toUtf8()).toUtf8() +
                                    "\");</script>",
                                200));
        QNetworkAccessManager http;
        DaddyApi api(&http);

        LinkModel link;
        // The URL and referer are padded with spaces to show that both are trimmed before use.
        link.url = "  " + site.baseUrl() + "/live/stream-51.php ";
        link.referer = QStringLiteral(" https://referer.example/ ");
        link.type = QStringLiteral("daddy");
        link.name = QStringLiteral("HD");
        link.kid = QStringLiteral("k1");
        link.key = QStringLiteral("k2");
        link.customScript = QStringLiteral("js");
        const LinkModel out = await(api.resolve(link));

        QCOMPARE(out.url, playlist);
        QCOMPARE(out.referer, QStringLiteral("https://referer.example/"));
        QCOMPARE(out.userAgent, DaddyApi::kDefaultUserAgent);
        LinkModel expected = link;
        expected.url = playlist;
        expected.referer = out.referer;
        expected.userAgent = out.userAgent;
        QCOMPARE(out, expected); // type "daddy", name, kid, key, script kept

        // Exactly two requests, page and chosen frame, so neither the banner nor the id=50 frame
        // was fetched; the second request's id=51 query confirms the choice.
        QCOMPARE(site.requests().size(), 2);
        QCOMPARE(site.requests().at(1).rawQuery, QByteArray("id=51"));
        // Both fetches send the referer, user agent and a browser-style Accept header, and none of
        // the backend client's headers.
        for (const SeenRequest &r : site.requests()) {
            QCOMPARE(r.headers.value("Referer"), QByteArray("https://referer.example/"));
            QCOMPARE(r.headers.value("User-Agent"), DaddyApi::kDefaultUserAgent.toUtf8());
            QCOMPARE(r.headers.value("Accept"),
                     QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
            QVERIFY(!r.headers.contains("access-code"));
            QVERIFY(!r.headers.contains("Authorization"));
        }

        // A link's own user agent is trimmed and replaces the default, both in the result and on
        // the wire.
        link.userAgent = QStringLiteral(" Custom UA ");
        QCOMPARE(await(api.resolve(link)).userAgent, QStringLiteral("Custom UA"));
        QCOMPARE(site.requests().at(2).headers.value("User-Agent"), QByteArray("Custom UA"));
    }

    void failures() {
        FakeBackend site;
        const QByteArray longBody = "<p>" + QByteArray(400, 'x') + "</p>";
        site.on("/missing.php", FakeReply::text("gone", 404));
        site.on("/broken.php", FakeReply::text("boom", 503));
        site.on("/blank.php", FakeReply::text(" \n ", 200));
        site.on("/noframe.php", FakeReply::text("  <p>no\n\n frames   here</p> ", 200));
        site.on("/long.php", FakeReply::text(longBody, 200));
        site.on("/two.php",
                FakeReply::text("<iframe src='/a.php'></iframe><iframe src='/b.php'></iframe>", 200));
        site.on("/blankframe.php", FakeReply::text("<iframe src='/blankframe-inner.php'></iframe>", 200));
        site.on("/blankframe-inner.php", FakeReply::text("", 200));
        site.on("/nolist.php", FakeReply::text("<iframe src='/premiumtv/daddy.php?id=1'></iframe>", 200));
        site.on("/premiumtv/daddy.php", FakeReply::text("<video src='movie.mp4'>", 200));
        QNetworkAccessManager http;
        DaddyApi api(&http);
        const QString base = site.baseUrl();
        const auto link = [&](const QString &path) {
            LinkModel l;
            l.url = base + path;
            l.referer = QStringLiteral("https://r/");
            return l;
        };

        // An empty link fails on its URL first.
        QCOMPARE(errorOf(api, LinkModel{}), QStringLiteral("Invalid argument(s): link url is required."));
        LinkModel noReferer = link("/missing.php");
        // A referer of only spaces counts as missing.
        noReferer.referer = QStringLiteral("   ");
        QCOMPARE(errorOf(api, noReferer), QStringLiteral("Invalid argument(s): link referer is required."));
        // Both argument errors are raised before any request is sent.
        QVERIFY(site.requests().isEmpty());

        // A 404 names the status and the URL; a 503 fails by a different path whose text does not
        // start with "Bad state".
        QCOMPARE(errorOf(api, link("/missing.php")),
                 "Bad state: request failed HTTP 404: " + base + "/missing.php");
        const QString serverError = errorOf(api, link("/broken.php"));
        QVERIFY(!serverError.isEmpty() && !serverError.startsWith("Bad state"));
        QCOMPARE(errorOf(api, link("/blank.php")),
                 QStringLiteral("Bad state: stream page returned an empty response."));
        // The body excerpt collapses runs of whitespace to one space and trims the ends.
        QCOMPARE(errorOf(api, link("/noframe.php")),
                 QStringLiteral("Bad state: iframe URL was not found. Body: <p>no frames here</p>"));
        // The excerpt keeps the first 300 characters: of the 407-byte body, that is "<p>" plus 297
        // x's.
        QCOMPARE(errorOf(api, link("/long.php")),
                 "Bad state: iframe URL was not found. Body: " + QString::fromLatin1(longBody.left(300)));
        // Two usable frames with no stream number to choose between them give the not-found error.
        QVERIFY(
            errorOf(api, link("/two.php")).startsWith("Bad state: iframe URL was not found. Body: <iframe"));
        QCOMPARE(errorOf(api, link("/blankframe.php")),
                 QStringLiteral("Bad state: iframe page returned an empty response."));
        // A frame page with no playlist gives an error naming the embed URL and quoting that
        // frame's body.
        QCOMPARE(errorOf(api, link("/nolist.php")),
                 "Bad state: m3u8 URL was not found. Embed: " + base +
                     "/premiumtv/daddy.php?id=1 Body: <video src='movie.mp4'>");
        // A link pointing at a closed port must fail somehow; the exact text is not fixed.
        const QString refused = errorOf(
            api, link("/x.php").copyWith(QStringLiteral("http://127.0.0.1:%1/x.php").arg(closedPort())));
        QVERIFY(!refused.isEmpty() && refused != "(resolved)");
    }

    // A page whose body breaks off after a good status is a failed fetch, not a short page.
    void cutBodyIsAFailedFetch() {
        // Port 0 lets the system pick a free port, read back through serverPort().
        QTcpServer site;
        QVERIFY(site.listen(QHostAddress::LocalHost, 0));
        connect(&site, &QTcpServer::newConnection, this, [&site] {
            QTcpSocket *socket = site.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The header promises 5000 bytes, but far fewer are sent before the connection
                // closes. The partial body holds a plausible iframe, so accepting it as a short
                // page would move on to the frame and end in a "Bad state" error; the check below
                // proves the page fetch itself failed.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5000\r\n\r\n"
                              "<iframe src='/premiumtv/daddy.php?id=1'></iframe>");
                socket->flush();
                socket->disconnectFromHost();
            });
        });
        QNetworkAccessManager http;
        DaddyApi api(&http);
        LinkModel link;
        link.url = QStringLiteral("http://127.0.0.1:%1/cut.php").arg(site.serverPort());
        link.referer = QStringLiteral("https://r/");
        const QString error = errorOf(api, link);
        QVERIFY2(!error.startsWith(QStringLiteral("Bad state")) && error != QStringLiteral("(resolved)"),
                 qPrintable(error));
    }

    void largePages() {
        FakeBackend site;
        const QString playlist = site.baseUrl() + "/hls/7/index.m3u8";
        // Several megabytes of markup with nothing to find, the frame at the very end.
        QByteArray filler;
        // About 6 MiB of decoy markup that contains the words iframe, src and atob without a real
        // match, with the real frame or playlist only at the end.
        filler.reserve(6 * 1024 * 1024);
        while (filler.size() < 6 * 1024 * 1024) {
            filler += "<div class=\"ad\"><a href=\"#\">iframe src atob( </a></div>\n";
        }
        site.on("/big.php", FakeReply::text(filler + "<iframe src='/embed/player.php?id=7'></iframe>", 200));
        site.on("/embed/player.php", FakeReply::text(filler + "source: '" + playlist.toUtf8() + "'", 200));
        QNetworkAccessManager http;
        LinkModel link;
        link.url = site.baseUrl() + "/big.php";
        link.referer = QStringLiteral("https://r/");
        // The default fetch policy accepts these pages and still finds the playlist.
        QCOMPARE(await(DaddyApi(&http).resolve(link)).url, playlist);

        // Past the size limit the fetch stops with a clear error instead of reading on.
        DaddyFetchPolicy small;
        // The limit is 1 MiB, so the 6 MiB page is stopped and the error reports the limit as
        // 1048576 bytes.
        small.maxPageBytes = 1024 * 1024;
        DaddyApi limited(&http, small);
        QCOMPARE(errorOf(limited, link),
                 QStringLiteral("Bad state: page is larger than 1048576 bytes: ") + link.url.value());
    }

    // Each row gives a page URL, its markup, and the frame URL that must be chosen, or empty when
    // none is.
    void choosingTheFrame_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected"); // empty: none
        const QString page = "https://site.example/live/stream-51.php";
        QTest::newRow("ad frame and player") << page
                                             << "<iframe src='https://ads.example/adbanner.html'></iframe>"
                                                "<iframe src='https://p.example/watch.php'></iframe>"
                                             << "https://p.example/watch.php";
        // The page is stream-51, so id=51 is chosen even though id=7 comes first.
        QTest::newRow("stream number wins over order")
            << page
            << "<iframe src='https://p.example/e.php?id=7'></iframe><iframe "
               "src='https://p.example/e.php?id=51'>"
            << "https://p.example/e.php?id=51";
        // This page has no stream number, so the known premiumtv/daddy.php path is preferred over
        // the other frame.
        QTest::newRow("known player path")
            << "https://site.example/live/page.php"
            << "<iframe src='https://p.example/x.php'></iframe>"
               "<iframe src='https://p.example/premiumtv/daddy.php?x=1'></iframe>"
            << "https://p.example/premiumtv/daddy.php?x=1";
        QTest::newRow("two usable, no hint") << "https://site.example/live/page.php"
                                             << "<iframe src='https://p.example/a.php'></iframe>"
                                                "<iframe src='https://p.example/b.php'></iframe>"
                                             << "";
        // The relative src is resolved against the page, so ../embed from /live/ becomes /embed at
        // the site root.
        QTest::newRow("relative path") << page << "<iframe src=\"../embed/p.php?id=9\"></iframe>"
                                       << "https://site.example/embed/p.php?id=9";
        // Percent-escapes in the src are kept as written, not decoded.
        QTest::newRow("kept fully encoded")
            << page << "<iframe src='/embed/p.php?id=51&t=a%20b&n=%C3%A9'></iframe>"
            << "https://site.example/embed/p.php?id=51&t=a%20b&n=%C3%A9";
        QTest::newRow("only banners")
            << page << "<iframe src='/banner.html'></iframe><iframe src='/ads/x'></iframe>"
            << "";
        // An empty src is skipped, and the remaining frame is resolved against the page.
        QTest::newRow("empty src skipped") << page << "<iframe src=''></iframe><iframe src='/p.php'></iframe>"
                                           << "https://site.example/p.php";
        QTest::newRow("no frames") << page << "<div>nothing</div>"
                                   << "";
    }

    void choosingTheFrame() {
        QFETCH(QString, page);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // streamIdFromUrl supplies the stream-number hint, and an empty optional compares as an
        // empty string.
        const std::optional<QString> frame =
            DaddyApi::findIframeUrl(page, body, DaddyApi::streamIdFromUrl(page));
        QCOMPARE(frame.value_or(QString()), expected);
    }

    void findingThePlaylist_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray url = "https://cdn.example/live/a.m3u8?e=1&s=23"; // 40 bytes: Base64 ends in "=="
        // A plain URL ends at the closing quote, so its query string is kept.
        QTest::newRow("plain with query")
            << "src: '" + QString::fromLatin1(url) + "' ok" << QString::fromLatin1(url);
        QTest::newRow("upper case") << "HTTPS://CDN.EXAMPLE/A.M3U8 x"
                                    << "HTTPS://CDN.EXAMPLE/A.M3U8";
        QTest::newRow("atob with breaks")
            << "x = atob('" + base64Lines(url) + "');" << QString::fromLatin1(url);
        QTest::newRow("window.atob") << "window.atob( \"" + QString::fromLatin1(url.toBase64()) + "\" )"
                                     << QString::fromLatin1(url);
        // Arguments that are not valid Base64 or do not decode to a URL are skipped, and the first
        // usable one wins.
        QTest::newRow("bad first argument skipped")
            << "atob('!!!!') atob('YWJj=') atob('" + QString::fromLatin1(url.toBase64()) + "')"
            << QString::fromLatin1(url);
        // Base64 without its trailing = padding is rejected, not repaired.
        QTest::newRow("missing fill is not base64")
            << "atob('" + QString::fromLatin1(url.toBase64()).remove('=') + "')"
            << "";
        // Decoded bytes that are not valid UTF-8 are rejected.
        QTest::newRow("not utf-8") << "atob('" + QString::fromLatin1(QByteArray("\xff\xfe").toBase64()) + "')"
                                   << "";
        // Only lower-case atob is matched.
        QTest::newRow("case of atob matters") << "ATOB('" + QString::fromLatin1(url.toBase64()) + "')"
                                              << "";
        QTest::newRow("ends at a no-break space")
            << QString::fromUtf8("src: " + url + "\xc2\xa0next") << QString::fromLatin1(url);
        // Spaces a page's script would skip: inside the argument and around it.
        const QByteArray encoded = url.toBase64();
        // The encoding is split halfway (28 of 56 characters) by a no-break space, with other
        // Unicode spaces before the quote and around the call.
        QTest::newRow("atob around Unicode spaces")
            << QString::fromUtf8("atob(\xe2\x80\xa8'" + encoded.left(28) + "\xc2\xa0" + encoded.mid(28) +
                                 "\xef\xbb\xbf'\xe3\x80\x80)")
            << QString::fromLatin1(url);
        QTest::newRow("nothing") << "<video src=a.mp4>"
                                 << "";
    }

    void findingThePlaylist() {
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // An empty optional compares as an empty string, which matches the rows that expect no
        // playlist.
        QCOMPARE(DaddyApi::findM3u8(body).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(DaddyApiTest)
#include "test_daddy_api.moc"
