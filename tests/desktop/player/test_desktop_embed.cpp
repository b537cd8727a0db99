// The embedded page's rules and scripts that need no web view: where the main frame is pinned,
// which navigations are refused, which configured scripts apply and how they are decoded.
#include "desktop/features/player/desktop_embed_rules.h"
#include "desktop/features/player/desktop_embed_scripts.h"
#include "shared/util/json.h"

#include <QtTest>

using namespace tarvo;

namespace {

// Builds a configuration whose "custom_scripts" array has one object per pair; a null key or value
// leaves that member out, so entries lacking a key can be tested too.
ConfigModel configWith(std::initializer_list<std::pair<const char *, const char *>> scripts) {
    json::Json list = json::Json::array();
    for (const auto &[key, value] : scripts) {
        json::Json entry = json::Json::object();
        if (key) {
            entry["key"] = key;
        }
        if (value) {
            entry["value"] = value;
        }
        list.push_back(entry);
    }
    json::Json config = json::Json::object();
    config["custom_scripts"] = list;
    return ConfigModel::fromJson(config);
}

// Base64 output is plain ASCII, so Latin-1 is enough; options choose the standard or the URL-safe
// alphabet.
QString base64(const QByteArray &text, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
    return QString::fromLatin1(text.toBase64(options));
}

} // namespace

class DesktopEmbedTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs raw text with the address and host the rules are expected to infer from it.
    void initialUrlAndHost_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");  // "" for none
        QTest::addColumn<QString>("host"); // "" for none
        // Surrounding spaces and the fragment are dropped and the host is lower-cased, while the
        // path and query keep their case.
        QTest::newRow("a page") << " https://Live.Example.com/watch/1?x=2#top "
                                << "https://live.example.com/watch/1?x=2"
                                << "live.example.com";
        // The attribute name is matched in upper case, with spaces around "=" and single quotes,
        // and the fragment still goes.
        QTest::newRow("an iframe snippet")
            << R"(<div><IFRAME SRC = 'https://player.example/embed/9#autoplay' allow="autoplay"></iframe></div>)"
            << "https://player.example/embed/9"
            << "player.example";
        // The first address in the text is taken, even when it is an href in front of the iframe's
        // src.
        QTest::newRow("href before src")
            << R"(<a href="http://a.example/x">x</a><iframe src="https://b.example/">)"
            << "http://a.example/x"
            << "a.example";
        QTest::newRow("no address") << "<p>nothing to play</p>"
                                    << ""
                                    << "";
        // An ftp address yields neither an address nor a host.
        QTest::newRow("another scheme") << "ftp://files.example/x"
                                        << ""
                                        << "";
        QTest::newRow("blank") << "   "
                               << ""
                               << "";
    }

    // value_or turns nullopt into an empty string, which compares equal to the rows' "".
    void initialUrlAndHost() {
        QFETCH(QString, text);
        QTEST(inferDesktopEmbedInitialUrl(text).value_or(QString()), "url");
        QTEST(inferDesktopEmbedInitialHost(text).value_or(QString()), "host");
    }

    void normalising() {
        QCOMPARE(normalizeDesktopEmbedUrl(QStringLiteral(" https://a.example/p?q=1#frag ")),
                 std::optional<QString>(QStringLiteral("https://a.example/p?q=1")));
        QCOMPARE(normalizeDesktopEmbedUrl(QStringLiteral(" about:blank ")),
                 std::optional<QString>(QStringLiteral("about:blank")));
        // Both a missing value and whitespace-only text give nullopt, while about:blank survives
        // although it has no host.
        QCOMPARE(normalizeDesktopEmbedUrl(std::nullopt), std::nullopt);
        QCOMPARE(normalizeDesktopEmbedUrl(QStringLiteral("  ")), std::nullopt);
    }

    // The engine's form of an address: the link "https://player.example" is the page the
    // engine reports as "https://player.example/", default ports dropped.
    void canonicalForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("no path") << "https://Player.Example"
                                 << "https://player.example/";
        QTest::newRow("https default port") << "https://player.example:443/a?b=1"
                                            << "https://player.example/a?b=1";
        QTest::newRow("http default port") << "http://player.example:80"
                                           << "http://player.example/";
        QTest::newRow("another port stays") << "http://player.example:8080"
                                            << "http://player.example:8080/";
        // Only the scheme's own default port is dropped, so 80 stays on https.
        QTest::newRow("80 is no default for https") << "https://player.example:80/a"
                                                    << "https://player.example:80/a";
        // "/a/./b/../c" resolves to "/a/c" and the fragment is removed.
        QTest::newRow("dot segments") << "https://player.example/a/./b/../c#x"
                                      << "https://player.example/a/c";
    }

    void canonicalForms() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(normalizeDesktopEmbedUrl(text).value_or(QString()), canonical);
        // Either form of the link pins the page to the engine's form.
        const bool blocked =
            shouldBlockDesktopEmbedNavigation({true, canonical, false}, inferDesktopEmbedInitialUrl(text),
                                              inferDesktopEmbedInitialHost(text), false);
        // For every row, the engine's canonical form of the page, reached by a main-frame
        // navigation that is no link click and comes before the load ends, must not be blocked.
        QVERIFY(!blocked);
    }

    // The pinned page comes from a link carrying "#start", so the rows also show that the fragment
    // plays no part in pinning.
    void navigationGuard_data() {
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("linkActivation");
        QTest::addColumn<bool>("pageLoaded");
        QTest::addColumn<bool>("blocked");
        const QString page = QStringLiteral("https://player.example/embed/9");
        QTest::newRow("the page itself") << true << page << false << false << false;
        QTest::newRow("only the fragment differs") << true << page + "#live" << false << true << false;
        // Pinning covers the whole address, not only the host: another path on the same host is
        // refused.
        QTest::newRow("same host, another path")
            << true << "https://player.example/ads" << false << false << true;
        QTest::newRow("another host") << true << "https://ads.example/embed/9" << false << false << true;
        QTest::newRow("host in other letter case")
            << true << "https://PLAYER.example/embed/9" << false << false << false;
        // The same click on the same page is allowed while the page is still loading and refused
        // once pageLoaded is true.
        QTest::newRow("a link click before the load ended") << true << page << true << false << false;
        QTest::newRow("a link click after it, same page") << true << page << true << true << true;
        // Navigations outside the main frame stay allowed here even to another host, by link
        // click, after the load.
        QTest::newRow("a frame goes anywhere") << false << "https://ads.example/x" << true << true << false;
    }

    void navigationGuard() {
        QFETCH(bool, mainFrame);
        QFETCH(QString, target);
        QFETCH(bool, linkActivation);
        QFETCH(bool, pageLoaded);
        const QString link = QStringLiteral("https://player.example/embed/9#start");
        const bool blocked = shouldBlockDesktopEmbedNavigation(
            {mainFrame, target, linkActivation}, inferDesktopEmbedInitialUrl(link),
            inferDesktopEmbedInitialHost(link), pageLoaded);
        QTEST(blocked, "blocked");
    }

    void decoding_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("script");
        // Non-ASCII characters check that the decoded bytes are read as UTF-8.
        const QByteArray script = "document.title = 'ျမန်မာ ✓';";
        QTest::newRow("standard Base64 of UTF-8") << base64(script) << QString::fromUtf8(script);
        // Text whose standard encoding has "+": the URL-safe form has "-" there.
        const QByteArray tildes = "n = \"~~~\";";
        // If both encodings came out equal, the URL-safe row would only repeat the standard one.
        QVERIFY(base64(tildes, QByteArray::Base64UrlEncoding) != base64(tildes));
        QTest::newRow("URL-safe Base64")
            << base64(tildes, QByteArray::Base64UrlEncoding) << QString::fromUtf8(tildes);
        QTest::newRow("plain script") << "alert(1); // not base64"
                                      << "alert(1); // not base64";
        // "YWI=" loses its padding to "YWI", and the expected result is that same text, undecoded.
        QTest::newRow("not padded") << base64("ab").chopped(1) << base64("ab").chopped(1);
        // The bytes decode from Base64 but are not UTF-8, so the value is expected back as given.
        QTest::newRow("Base64 of bytes that are not UTF-8")
            << base64("\xff\xfe\xfd") << base64("\xff\xfe\xfd");
        QTest::newRow("valid Base64 by chance") << "abcd"
                                                << "abcd"; // decodes to bytes that are no UTF-8
    }

    void decoding() {
        QFETCH(QString, value);
        QTEST(DesktopEmbedScripts::decodeCustomScriptValue(value), "script");
    }

    // Keys are matched after trimming and regardless of case, and both the "embed_adblock" and
    // "desktop_embed_adblock" prefixes count. A ":host" suffix applies only to that exact host, so
    // sub.player.example does not match player.example. Blank values, keyless entries and other
    // keys are left out, and matches are joined in configuration order with "\n;\n".
    void adBlockScripts() {
        const ConfigModel config = configWith({
            {"EMBED_ADBLOCK ", qPrintable(base64("first();"))},
            {"other", "nope();"},
            {"desktop_embed_adblock:player.example", "second();"},
            {"embed_adblock:ads.example", "wrongHost();"},
            {"embed_adblock:sub.player.example", "subdomain();"},
            {"desktop_embed_adblock", "   "},
            {nullptr, "keyless();"},
        });
        QCOMPARE(DesktopEmbedScripts::adBlockScript(config, QStringLiteral("https://Player.Example/embed/9")),
                 std::optional<QString>(QStringLiteral("first();\n;\nsecond();")));
        // No host can be inferred from "<iframe>", so only the host-free entry applies.
        QCOMPARE(DesktopEmbedScripts::adBlockScript(config, QStringLiteral("<iframe>")),
                 std::optional<QString>(QStringLiteral("first();")));
        QCOMPARE(DesktopEmbedScripts::adBlockScript(std::nullopt, QStringLiteral("https://player.example/")),
                 std::nullopt);
        // A configuration without a matching key gives nullopt, not an empty string.
        QCOMPARE(
            DesktopEmbedScripts::adBlockScript(configWith({{"other", "x();"}}), QStringLiteral("https://a/")),
            std::nullopt);

        const QList<EmbedUserScript> scripts =
            DesktopEmbedScripts::initialUserScripts(config, QStringLiteral("https://player.example/embed/9"));
        // Three built-in scripts, each recognised by one marker it contains, come before the
        // configured ad-block script.
        QCOMPARE(scripts.size(), 4);
        QVERIFY(scripts.at(0).source.contains(QStringLiteral("desktop-embed-black-style")));
        QVERIFY(scripts.at(1).source.contains(QStringLiteral("'open'")));
        QVERIFY(scripts.at(2).source.contains(QStringLiteral("skip ad")));
        QCOMPARE(scripts.at(3).source, QStringLiteral("first();\n;\nsecond();"));
        // Without a configuration only the three built-ins remain.
        QCOMPARE(DesktopEmbedScripts::initialUserScripts(std::nullopt, QString()).size(), 3);
    }

    void linkScripts() {
        const ConfigModel config = configWith({
            {"goal-cam", qPrintable(base64(" play(); "))},
            {"Goal-Cam", "caseMatters();"},
            {"blank", "  "},
        });
        // The text is trimmed before lookup, and the stored value is Base64-decoded and trimmed,
        // so " play(); " becomes "play();".
        QCOMPARE(DesktopEmbedScripts::embedScript(config, QStringLiteral(" goal-cam ")),
                 std::optional<QString>(QStringLiteral("play();")));
        // Lookup is case-sensitive: "Goal-Cam" finds its own entry, not the one for "goal-cam".
        QCOMPARE(DesktopEmbedScripts::embedScript(config, QStringLiteral("Goal-Cam")),
                 std::optional<QString>(QStringLiteral("caseMatters();")));
        // A key with a blank value, an unknown key, no configuration: the text itself, undecoded.
        QCOMPARE(DesktopEmbedScripts::embedScript(config, QStringLiteral("blank")),
                 std::optional<QString>(QStringLiteral("blank")));
        const QString encoded = base64("hidden();");
        // Base64 text that is not a key comes back as it is; only configured values are decoded.
        QCOMPARE(DesktopEmbedScripts::embedScript(config, encoded), std::optional<QString>(encoded));
        QCOMPARE(DesktopEmbedScripts::embedScript(std::nullopt, QStringLiteral("run();")),
                 std::optional<QString>(QStringLiteral("run();")));
        // Whitespace-only text gives nullopt rather than a script.
        QCOMPARE(DesktopEmbedScripts::embedScript(config, QStringLiteral("   ")), std::nullopt);
    }

    // Each resource is checked only for one marker it must contain, except injectedCheck, which
    // must match in full.
    void resourcesShip() {
        QVERIFY(DesktopEmbedScripts::stopScript().contains(QStringLiteral("about:blank")));
        QCOMPARE(DesktopEmbedScripts::injectedCheck(),
                 QStringLiteral("document.getElementById('_injected') !== null"));
        QVERIFY(DesktopEmbedScripts::blankPage().contains(QStringLiteral("background:#000")));
    }
};

// The rules need no web view, so the test runs on a core application without a GUI.
QTEST_GUILESS_MAIN(DesktopEmbedTest)
#include "test_desktop_embed.moc"
