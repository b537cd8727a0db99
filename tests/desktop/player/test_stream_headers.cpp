// Pipe headers of stream URLs, the stream media source and the Rivex Player session.
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "desktop/features/player/stream_headers.h"
#include "shared/util/errors.h"

#include <QtTest>

using namespace tarvo;

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Builds a LinkModel whose referer and userAgent stay unset unless passed, so in most rows only
// the pipe part of the URL and the default-agent flag decide the headers.
LinkModel link(const QString &url, std::optional<QString> referer = std::nullopt,
               std::optional<QString> userAgent = std::nullopt) {
    LinkModel l;
    l.url = url;
    l.referer = std::move(referer);
    l.userAgent = std::move(userAgent);
    return l;
}

} // namespace

class StreamHeadersTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a link, whether the default User-Agent is asked for, and the URL and ordered
    // header pairs expected back; the pairs are compared as a list, so both order and exact name
    // spelling count.
    void mediaSource_data() {
        QTest::addColumn<LinkModel>("link");
        QTest::addColumn<bool>("defaultUserAgent");
        QTest::addColumn<QString>("url");
        QTest::addColumn<Pairs>("headers");

        const QString ua = kDefaultStreamUserAgent;
        // Blanks around the URL are trimmed, and with no pipe the only header is User-Agent, set
        // to kDefaultStreamUserAgent because the flag is true.
        QTest::newRow("no pipe, default agent") << link(" https://a.example/x.m3u8 ") << true
                                                << "https://a.example/x.m3u8" << Pairs{{"User-Agent", ua}};
        // With the flag false and no pipe, no header is made at all.
        QTest::newRow("no pipe, no agent")
            << link("https://a.example/x.m3u8") << false << "https://a.example/x.m3u8" << Pairs{};
        // Traced: the blank before the pipe is dropped, "referrer" becomes "Referer", "USER_AGENT"
        // becomes "User-Agent", "Box+1" decodes to "Box 1" and "a%3Db" to "a=b", while the unknown
        // name X-Token is kept as written.
        QTest::newRow("names normalised, others kept")
            << link("https://a.example/x.m3u8 |referrer=https://r.example/&USER_AGENT=Box+1&X-Token=a%3Db")
            << true << "https://a.example/x.m3u8"
            << Pairs{{"Referer", "https://r.example/"}, {"User-Agent", "Box 1"}, {"X-Token", "a=b"}};
        // Pairs with an empty name, no '=', an empty value, or a name that is blank after decoding
        // "%20" are dropped, leaving only A=1.
        QTest::newRow("malformed pairs skipped")
            << link("u|=x&novalue&Empty=&%20=v&A=1") << false << "u" << Pairs{{"A", "1"}};
        // Only the first '|' splits off the headers and only the first '=' splits each pair, so
        // the value "a=b|c" survives whole.
        QTest::newRow("value keeps later equals and pipes")
            << link("u|Cookie=a=b|c&Origin=https://o.example") << false << "u"
            << Pairs{{"Cookie", "a=b|c"}, {"Origin", "https://o.example"}};
        // Both '+' and "%20" become spaces before the value is trimmed: "+a%20b+" gives " a b ",
        // then "a b".
        QTest::newRow("plus and %20 decode to blanks, trimmed")
            << link("u|X-A=+a%20b+") << false << "u" << Pairs{{"X-A", "a b"}};
        // Percent escapes are decoded as UTF-8 bytes, so these three bytes form a single
        // character.
        QTest::newRow("utf-8 escapes") << link("u|X-Name=%E1%80%80") << false << "u"
                                       << Pairs{{"X-Name", QString::fromUtf8("\xe1\x80\x80")}};
        // A later pair with the very same name replaces the value in the earlier slot (x-a ends as
        // 3 in first place); "X-A" differs in case and stays separate, while both referer
        // spellings normalise to "Referer" and the last one wins.
        QTest::newRow("later pair replaces, case of other names kept")
            << link("u|x-a=1&X-A=2&x-a=3&referer=one&Referer=two") << false << "u"
            << Pairs{{"x-a", "3"}, {"X-A", "2"}, {"Referer", "two"}};
        // Non-blank link fields override the pipe, and the link referer is trimmed; no default
        // agent is added since a User-Agent is already present.
        QTest::newRow("link fields win over pipe")
            << link("u|Referer=pipe&User-Agent=pipe-agent", QStringLiteral(" https://link.example/ "),
                    QStringLiteral("link-agent"))
            << true << "u" << Pairs{{"Referer", "https://link.example/"}, {"User-Agent", "link-agent"}};
        // A link referer of only blanks is ignored, so the pipe value stays.
        QTest::newRow("blank link referer does not override")
            << link("u|Referer=pipe", QStringLiteral("  ")) << false << "u" << Pairs{{"Referer", "pipe"}};
        // A lowercase "user-agent" in the pipe is normalised and counts as present, so the default
        // agent is not added.
        QTest::newRow("pipe user-agent counts as present")
            << link("u|user-agent=mine") << true << "u" << Pairs{{"User-Agent", "mine"}};
        // A default LinkModel gives an empty URL and no headers.
        QTest::newRow("missing url") << LinkModel{} << false << "" << Pairs{};
    }
    void mediaSource() {
        QFETCH(LinkModel, link);
        QFETCH(bool, defaultUserAgent);
        QFETCH(QString, url);
        QFETCH(Pairs, headers);
        const StreamMediaSource source = streamMediaSourceFor(link, defaultUserAgent);
        QCOMPARE(source.url, url);
        QCOMPARE(source.headers.entries(), headers);
    }

    // Each row is a kept pair whose name or value holds a bad percent escape, a non-ASCII letter,
    // or bytes that are not valid UTF-8.
    void malformedEncodingFails_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("lone percent at the end") << "u|Referer=abc%";
        QTest::newRow("percent with one digit") << "u|Referer=%4";
        QTest::newRow("percent with non-hex") << "u|Referer=%zz";
        QTest::newRow("letter outside ASCII") << QString::fromUtf8("u|Referer=caf\xc3\xa9");
        QTest::newRow("bytes that are not UTF-8") << "u|Referer=%C3%28";
        QTest::newRow("in a name") << "u|Re%fer=x";
    }
    void malformedEncodingFails() {
        QFETCH(QString, url);
        // Called with the default second argument; decoding failure must surface as a TarvoError
        // rather than a silently dropped pair.
        QVERIFY_THROWS_EXCEPTION(TarvoError, streamMediaSourceFor(link(url)));
        // A pair skipped for other reasons is not decoded, so it cannot fail.
        QCOMPARE(streamMediaSourceFor(link(QStringLiteral("u|novalue%")), false).headers.size(), 0);
    }

    void youtubeIds_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("id"); // empty: none
        QTest::newRow("watch with ampersand") << "https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ&t=1"
                                              << "dQw4w9WgXcQ";
        QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ?si=1"
                                    << "dQw4w9WgXcQ";
        QTest::newRow("embed") << "https://www.youtube.com/embed/a_b-c_d-e_f"
                               << "a_b-c_d-e_f";
        QTest::newRow("shorts") << "https://youtube.com/shorts/AAAAAAAAAAA"
                                << "AAAAAAAAAAA";
        QTest::newRow("v path") << "https://youtube.com/v/BBBBBBBBBBB"
                                << "BBBBBBBBBBB";
        // An id shorter than eleven characters yields no id.
        QTest::newRow("ten characters") << "https://www.youtube.com/watch?v=dQw4w9WgXc"
                                        << "";
        // The dot in "youtu.be" must match only a literal dot, so "youtuxbe" gives no id.
        QTest::newRow("dot not escaped would match") << "https://youtuxbe/dQw4w9WgXcQ"
                                                     << "";
    }
    void youtubeIds() {
        QFETCH(QString, url);
        QFETCH(QString, id);
        // value_or maps "no id" to an empty string, matching the empty expected column.
        QCOMPARE(extractYoutubeVideoId(url).value_or(QString()), id);
    }

    void sessions() {
        // The stream session output below shows the URL trimmed with its pipe removed, the pipe
        // pairs as a headers object, and no default User-Agent added.
        LinkModel stream =
            link(QStringLiteral(" https://a.example/x.m3u8|Referer=https://r.example/&X-A=1 "));
        stream.type = QStringLiteral("hls");
        // kid is trimmed in the output ("kid1") while key is passed as given.
        stream.kid = QStringLiteral(" kid1 ");
        stream.key = QStringLiteral("key1");
        // The dumped JSON keeps a fixed key order, so the expected text must list keys exactly as
        // the session builder inserts them.
        QCOMPARE(
            QString::fromUtf8(json::dump(rivexPlayerSessionFor(stream, RivexPlayerLiveMode::auto_, "Match"))),
            QStringLiteral("{\"playerType\":\"stream\",\"manifestUrl\":\"https://a.example/x.m3u8\","
                           "\"title\":\"Match\",\"league\":\"\",\"logoUrl\":\"\",\"liveMode\":\"auto\","
                           "\"kid\":\"kid1\",\"key\":\"key1\","
                           "\"headers\":{\"Referer\":\"https://r.example/\",\"X-A\":\"1\"}}"));

        LinkModel youtube = link(QStringLiteral("https://youtu.be/dQw4w9WgXcQ|Referer=x"));
        // The type is matched after trimming and regardless of case, so "  YouTube " selects the
        // youtube player.
        youtube.type = QStringLiteral("  YouTube ");
        youtube.kid = QStringLiteral("ignored");
        // For the youtube player, manifestUrl, kid, key and headers are emptied and the id is
        // taken from the URL even with a pipe after it.
        QCOMPARE(
            QString::fromUtf8(json::dump(rivexPlayerSessionFor(youtube, RivexPlayerLiveMode::live, "T"))),
            QStringLiteral(
                "{\"playerType\":\"youtube\",\"manifestUrl\":\"\",\"videoId\":\"dQw4w9WgXcQ\","
                "\"title\":\"T\",\"league\":\"\",\"logoUrl\":\"\",\"liveMode\":\"live\",\"kid\":\"\","
                "\"key\":\"\",\"headers\":{}}"));

        // "short" is not an eleven-character id, so building the session throws an ArgumentError
        // with the exact text checked below.
        youtube.url = QStringLiteral("https://youtu.be/short");
        try {
            rivexPlayerSessionFor(youtube, RivexPlayerLiveMode::live, "T");
            QFAIL("a YouTube link without an id must fail");
        } catch (const ArgumentError &error) {
            QCOMPARE(error.text(), QStringLiteral("Invalid argument(s): Cannot extract YouTube video ID"));
        }
        // A stream link with a malformed pipe escape makes session building throw, as
        // streamMediaSourceFor does.
        QVERIFY_THROWS_EXCEPTION(
            TarvoError, rivexPlayerSessionFor(link(QStringLiteral("u|A=%")), RivexPlayerLiveMode::live, "T"));
    }

    // The league and logo go to the desktop's media controls: the league as given (trimmed),
    // the logo only as a plain web address.
    void sessionMeta_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("league");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("expectedLeague");
        QTest::addColumn<QString>("expectedLogo");

        const QString stream = QStringLiteral("https://a.example/x.m3u8");
        const QString youtube = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
        const QString logo = QStringLiteral("https://img.example/l/pl.png");
        // The league is trimmed; the logo, already a plain https address, is passed through
        // unchanged.
        QTest::newRow("both given") << stream << " Premier League " << logo << "Premier League" << logo;
        // Blanks around the logo address are trimmed as well.
        QTest::newRow("both given, youtube") << youtube << "Serie A"
                                             << " " + logo + " "
                                             << "Serie A" << logo;
        // The scheme is matched regardless of case and written lower-case in the result.
        QTest::newRow("plain http, upper-case scheme") << stream << ""
                                                       << "HTTP://img.example/a.png"
                                                       << ""
                                                       << "http://img.example/a.png";
        QTest::newRow("unknown") << stream << ""
                                 << ""
                                 << ""
                                 << "";
        // From here on each logo is refused and becomes empty, while the league "L" passes
        // untouched.
        QTest::newRow("a local file") << stream << "L"
                                      << "file:///etc/passwd"
                                      << "L"
                                      << "";
        QTest::newRow("a relative path") << stream << "L"
                                         << "/uploads/logo.png"
                                         << "L"
                                         << "";
        QTest::newRow("no scheme") << stream << "L"
                                   << "img.example/logo.png"
                                   << "L"
                                   << "";
        QTest::newRow("script") << stream << "L"
                                << "javascript:alert(1)"
                                << "L"
                                << "";
        QTest::newRow("data") << stream << "L"
                              << "data:image/png;base64,AAAA"
                              << "L"
                              << "";
        QTest::newRow("another scheme") << stream << "L"
                                        << "ftp://img.example/logo.png"
                                        << "L"
                                        << "";
        // An https address with no host is refused.
        QTest::newRow("no host") << stream << "L"
                                 << "https:///logo.png"
                                 << "L"
                                 << "";
        // An address carrying a user name and password is refused.
        QTest::newRow("user and password") << stream << "L"
                                           << "https://u:p@img.example/logo.png"
                                           << "L"
                                           << "";
    }
    void sessionMeta() {
        QFETCH(QString, url);
        QFETCH(QString, league);
        QFETCH(QString, logo);
        QFETCH(QString, expectedLeague);
        QFETCH(QString, expectedLogo);
        // PlayMeta carries the league and logo as the fourth argument.
        const json::OrderedJson session =
            rivexPlayerSessionFor(link(url), RivexPlayerLiveMode::live, "T", PlayMeta{league, logo});
        QCOMPARE(QString::fromStdString(session.at("league").get<std::string>()), expectedLeague);
        QCOMPARE(QString::fromStdString(session.at("logoUrl").get<std::string>()), expectedLogo);
        // The standalone logo helper must give the same result as the session's logoUrl field.
        QCOMPARE(rivexPlayerLogoUrl(logo), expectedLogo);
        // Right after the title, before the play mode.
        QStringList keys;
        // OrderedJson iterates in insertion order, so the collected keys reflect the output order.
        for (auto it = session.begin(); it != session.end(); ++it)
            keys << QString::fromStdString(it.key());
        const qsizetype title = keys.indexOf(QStringLiteral("title"));
        QCOMPARE(keys.mid(title, 4), (QStringList{"title", "league", "logoUrl", "liveMode"}));
    }
};

// QTEST_GUILESS_MAIN runs every slot without a GUI application; the moc include after it is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(StreamHeadersTest)
#include "test_stream_headers.moc"
