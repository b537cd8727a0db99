// The embedded page's state object against a stand-in web view (scripts answered from a
// table): what loads first, the warm-up hand-over, the navigation guard and its recovery, the
// redirects of the page's own loads and what an aborted load means, the custom script loop
// and the scripts' time limit, the configuration wait, stopping, full screen and the
// controls' timer.
#include "await.h"
#include "test_platform.h"

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/desktop_embed_page.h"
#include "desktop/features/player/desktop_embed_scripts.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QWindow>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

namespace {

EmbedPageTimings quick() {
    EmbedPageTimings t;
    t.warmup = 300ms;
    t.reveal = 20ms;
    t.hideControls = 150ms;
    t.configWait = 200ms;
    t.recoveryDelay = 30ms;
    t.recoveryWindow = 400ms;
    t.injectSettle = 5ms;
    t.injectBackoffBase = 5ms;
    t.injectBackoffStep = 2ms;
    return t;
}

constexpr int kLink = EmbedNavigationPin::LinkClickedNavigation;
constexpr int kTyped = EmbedNavigationPin::TypedNavigation;
constexpr int kOther = EmbedNavigationPin::OtherNavigation;
constexpr int kRedirect = EmbedNavigationPin::RedirectNavigation;

LinkModel linkTo(const QString &url, const QString &customScript = {}) {
    LinkModel link;
    link.url = url;
    link.type = QStringLiteral("embed");
    if (!customScript.isEmpty()) {
        link.customScript = customScript;
    }
    return link;
}

// Answers the page's scripts like a web view would, a turn of the event loop later, and
// keeps what it was asked.
class StandInView : public QObject {
public:
    explicit StandInView(DesktopEmbedPage &page)
        : m_page(page) {
        connect(&page, &DesktopEmbedPage::scriptRequested, this, [this](int id, const QString &source) {
            scripts << source;
            if (silent) {
                return;
            }
            QTimer::singleShot(0, this, [this, id, source] {
                if (notImplemented) {
                    m_page.scriptFailed(id, true);
                } else {
                    m_page.scriptFinished(
                        id, source == DesktopEmbedScripts::injectedCheck() ? QVariant(confirms) : QVariant());
                }
            });
        });
        connect(&page, &DesktopEmbedPage::loadUrlRequested, this,
                [this](const QUrl &url) { loads << url.toString(); });
        connect(&page, &DesktopEmbedPage::loadHtmlRequested, this,
                [this](const QString &html, const QUrl &base) {
                    loads << QStringLiteral("html@") + base.toString() + u' ' + html.left(40);
                });
    }
    int count(const QString &source) const { return int(scripts.count(source)); }

    QStringList scripts;
    QStringList loads;
    bool confirms = false;
    bool notImplemented = false;
    // A hung renderer: scripts are taken and never answered.
    bool silent = false;

private:
    DesktopEmbedPage &m_page;
};

// A page started with quick timings and a stand-in view, its configuration given.
struct Screen {
    explicit Screen(LinkModel link, bool visible = true, std::optional<ConfigModel> config = ConfigModel{})
        : services(await(DesktopServices::create(testPlatform(QStringLiteral("http://127.0.0.1:9"))))) {
        services->setConfig(std::move(config));
        page.setTimings(quick());
        page.setServices(services.get());
        page.setLink(std::move(link));
        page.setTitle(QStringLiteral("  Match  "));
        page.setSkipWarmup(visible);
        page.start();
    }
    void create() {
        QTRY_VERIFY(page.configResolved());
        page.webViewCreated();
    }
    // The engine's side of one of the page's own loads: asked about as typed, started, and
    // redirected through `hops`.
    void engineLoads(const QString &url, const QStringList &hops = {}) {
        QVERIFY(page.navigationRequested(QUrl(url), true, kTyped));
        page.loadStarted(QUrl(url));
        for (const QString &hop : hops) {
            QVERIFY2(page.navigationRequested(QUrl(hop), true, kRedirect), qPrintable(hop));
        }
    }
    std::unique_ptr<DesktopServices> services;
    DesktopEmbedPage page;
    StandInView view{page};
};

} // namespace

class EmbedPageStateTest : public QObject {
    Q_OBJECT

private slots:
    void firstLoad_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("firstLoad");
        QTest::addColumn<QString>("pinnedUrl");
        QTest::addColumn<QString>("pinnedHost");
        QTest::addColumn<QString>("error");
        QTest::newRow("page") << "  https://Player.Example/live?id=3#top "
                              << "https://player.example/live?id=3#top"
                              << "https://player.example/live?id=3"
                              << "player.example"
                              << "";
        QTest::newRow("html snippet") << "<iframe src=\"https://cdn.example/e/9#x\"></iframe>"
                                      << "html@about:blank <iframe src=\"https://cdn.example/e/9#x\">"
                                      << "https://cdn.example/e/9"
                                      << "cdn.example"
                                      << "";
        QTest::newRow("other scheme as text") << "ftp://files.example/a"
                                              << "html@about:blank ftp://files.example/a"
                                              << ""
                                              << ""
                                              << "";
        QTest::newRow("empty") << "   "
                               << ""
                               << ""
                               << ""
                               << "Invalid URL";
        QTest::newRow("starts with http, no web address") << "httpfoo:bar"
                                                          << ""
                                                          << ""
                                                          << ""
                                                          << "Invalid URL";
        QTest::newRow("http without host") << "http://"
                                           << ""
                                           << ""
                                           << ""
                                           << "Invalid URL";
    }
    void firstLoad() {
        QFETCH(QString, url);
        QFETCH(QString, firstLoad);
        QFETCH(QString, pinnedUrl);
        QFETCH(QString, pinnedHost);
        QFETCH(QString, error);
        Screen screen(linkTo(url));
        QCOMPARE(screen.page.error(), error);
        if (!error.isEmpty()) {
            QVERIFY(!screen.page.loading());
            QVERIFY(screen.page.showErrorCard());
            QVERIFY(!screen.page.showWebView());
            return;
        }
        screen.create();
        QCOMPARE(screen.view.loads, QStringList{firstLoad});
        QCOMPARE(screen.page.initialUrlText(), pinnedUrl);
        QCOMPARE(screen.page.initialHostText(), pinnedHost);
        QCOMPARE(screen.page.barTitle(), QStringLiteral("Match"));
    }

    // The hidden copy hands over once, after its load ended or its timer ran out, to a visible
    // copy with the same link and the current full-screen state; it is stopped without the stop
    // script.
    void warmupHandsOver() {
        for (const bool loadEnds : {true, false}) {
            Screen screen(linkTo(QStringLiteral("https://player.example/a")), /*visible=*/false);
            QSignalSpy replace(&screen.page, &DesktopEmbedPage::replaceRequested);
            screen.create();
            QVERIFY(screen.page.showSpinner());
            QVERIFY(!screen.page.showControls());
            if (loadEnds) {
                screen.page.loadStarted(QUrl(QStringLiteral("https://player.example/a")));
                screen.page.loadStopped();
                QVERIFY(screen.page.loading()); // the hidden copy keeps its spinner
                screen.page.progressChanged(100);
            }
            QVERIFY(replace.wait(2000));
            QTest::qWait(400); // past the warm-up timer: no second hand-over
            QCOMPARE(replace.count(), 1);
            const QVariantMap next = replace.first().first().toMap();
            QCOMPARE(next.value(QStringLiteral("skipWarmup")).toBool(), true);
            QCOMPARE(next.value(QStringLiteral("startFullscreen")).toBool(), false);
            QCOMPARE(next.value(QStringLiteral("link")).toMap().value(QStringLiteral("url")).toString(),
                     QStringLiteral("https://player.example/a"));
            QVERIFY(screen.page.stopped());
            QVERIFY(screen.page.replacingRoute());
            QCOMPARE(screen.view.count(DesktopEmbedScripts::stopScript()), 0);
            QVERIFY(screen.view.loads.last().startsWith(u"html@about:blank"));
        }
    }

    void navigationGuard() {
        Screen screen(linkTo(QStringLiteral("https://player.example/live")));
        screen.create();
        auto &page = screen.page;
        QVERIFY(
            page.navigationRequested(QUrl(QStringLiteral("https://player.example/live#t=3")), true, kOther));
        QVERIFY(page.navigationRequested(QUrl(QStringLiteral("https://ads.example/x")), false, kLink));
        QVERIFY(!page.newWindowRequested());

        // Another page of the same host: refused, and the link's page loads again shortly after;
        // a second refusal within the recovery window adds no second reload.
        QVERIFY(
            !page.navigationRequested(QUrl(QStringLiteral("https://player.example/other")), true, kOther));
        QVERIFY(!page.navigationRequested(QUrl(QStringLiteral("https://ads.example/")), true, kOther));
        QTRY_COMPARE(screen.view.loads.size(), 2);
        QCOMPARE(screen.view.loads.last(), QStringLiteral("https://player.example/live"));
        QTest::qWait(150);
        QCOMPARE(screen.view.loads.size(), 2);
        QVERIFY(page.loading());

        // Once loaded, even a click on the same page is refused.
        page.loadStopped();
        QVERIFY(page.pageLoaded());
        QVERIFY(!page.loading());
        QVERIFY(!page.navigationRequested(QUrl(QStringLiteral("https://player.example/live")), true, kLink));
        QVERIFY(page.navigationRequested(QUrl(QStringLiteral("https://player.example/live")), true, kOther));
    }

    // The app's own load follows its server's redirects (http to https, a trailing slash, a CDN
    // hop) and the pin moves with it; the page's own navigations are then held to the new pin.
    void ownLoadRedirects() {
        const QString link = QStringLiteral("http://player.example/live");
        Screen screen(linkTo(link));
        screen.create();
        auto &page = screen.page;
        QSignalSpy pin(&page, &DesktopEmbedPage::pinChanged);
        screen.engineLoads(link, {QStringLiteral("https://player.example/live"),
                                  QStringLiteral("https://player.example/live/"),
                                  QStringLiteral("https://cdn.example:443/p/live/")});
        QCOMPARE(page.initialUrlText(), QStringLiteral("https://cdn.example/p/live/"));
        QCOMPARE(page.initialHostText(), QStringLiteral("cdn.example"));
        QVERIFY(pin.count() > 0);
        page.progressChanged(100);
        page.loadStopped();
        QVERIFY(page.pageLoaded());
        QVERIFY(!page.loading());
        QVERIFY(!page.showErrorCard());
        QTest::qWait(100); // past the recovery delay: nothing was refused
        QCOMPARE(screen.view.loads, QStringList{link});

        QVERIFY(!page.navigationRequested(QUrl(link), true, kOther));
        QVERIFY(page.navigationRequested(QUrl(QStringLiteral("https://cdn.example/p/live/")), true, kOther));
        QVERIFY(!page.navigationRequested(QUrl(QStringLiteral("https://ads.example/")), true, kRedirect));
    }

    // A link without a path or with a default port is pinned in the form the engine reports.
    void pinIsCanonical() {
        Screen screen(linkTo(QStringLiteral("https://Player.Example:443")));
        screen.create();
        QCOMPARE(screen.page.initialUrlText(), QStringLiteral("https://player.example/"));
        QVERIFY(
            screen.page.navigationRequested(QUrl(QStringLiteral("https://player.example/")), true, kOther));
    }

    // What an "aborted" load means depends on whose it was: the link's own load ending without
    // a page (a download, a 204) is an error (on the hidden copy it ends the warm-up); the echo
    // of a refused navigation, a load the app replaced, or a page navigation that came to
    // nothing change nothing on screen. The engine reports progress 100 just before an abort.
    void abortedLoads() {
        const QString link = QStringLiteral("https://player.example/file");
        const QString script = QStringLiteral("window.fit && fit()");
        {
            Screen screen(linkTo(link, script));
            screen.create();
            screen.engineLoads(link);
            screen.page.progressChanged(100);
            screen.page.loadAborted(QUrl(link));
            QTest::qWait(50);
            QVERIFY(screen.page.showErrorCard());
            QCOMPARE(screen.page.error(), DesktopEmbedPage::kNothingToShow);
            QVERIFY(!screen.page.loading());
            QVERIFY(!screen.page.pageLoaded());
            QCOMPARE(screen.view.count(script), 0);
        }
        {
            Screen hidden(linkTo(link), /*visible=*/false);
            QSignalSpy replace(&hidden.page, &DesktopEmbedPage::replaceRequested);
            hidden.create();
            hidden.engineLoads(link);
            hidden.page.loadAborted(QUrl(link));
            QVERIFY(replace.wait(1000)); // long before the warm-up limit
        }
        const QString page = QStringLiteral("https://player.example/live");
        {
            Screen screen(linkTo(page));
            screen.create();
            screen.engineLoads(page);
            screen.page.loadStopped();
            const QUrl ads(QStringLiteral("https://ads.example/"));
            QVERIFY(!screen.page.navigationRequested(ads, true, kLink));
            screen.page.loadStarted(ads);
            QVERIFY(!screen.page.loading());
            screen.page.progressChanged(100);
            screen.page.loadAborted(ads);
            QVERIFY(!screen.page.showErrorCard());
            QVERIFY(!screen.page.loading());
            QVERIFY(screen.page.pageLoaded());
            QTRY_COMPARE(screen.view.loads.size(), 2); // the recovery reload
            QVERIFY(screen.page.loading());
        }
        {
            Screen screen(linkTo(page));
            screen.create();
            screen.engineLoads(page);
            screen.page.reloadOriginalContent(); // before the first load ended
            screen.page.loadAborted(QUrl(page));
            QVERIFY(!screen.page.showErrorCard());
            QVERIFY(screen.page.loading());
        }
        {
            Screen screen(linkTo(page));
            screen.create();
            screen.engineLoads(page);
            screen.page.loadStopped();
            QVERIFY(screen.page.navigationRequested(QUrl(page), true, kOther));
            screen.page.loadStarted(QUrl(page));
            QVERIFY(screen.page.loading());
            screen.page.loadAborted(QUrl(page));
            QVERIFY(!screen.page.showErrorCard());
            QVERIFY(!screen.page.loading());
        }
    }

    // A renderer that never answers stalls nothing: each script has a time limit, so the
    // custom script still gets its attempts and Back still leaves.
    void unansweredScripts() {
        const QString script = QStringLiteral("window.fit && fit()");
        Screen screen(linkTo(QStringLiteral("https://player.example/a"), script));
        EmbedPageTimings timings = quick();
        timings.scriptTimeout = std::chrono::milliseconds(20);
        screen.page.setTimings(timings);
        screen.view.silent = true;
        screen.create();
        screen.page.loadStopped();
        QTRY_COMPARE(screen.view.count(script), 6);
        QSignalSpy close(&screen.page, &DesktopEmbedPage::closeRequested);
        screen.page.stopAndPop();
        QVERIFY(close.wait(2000));
        QCOMPARE(screen.view.count(DesktopEmbedScripts::stopScript()), 1);
        QVERIFY(screen.page.runtimeScriptsAvailable()); // silence is not "cannot"
    }

    // A script that confirms itself runs once; one that never does runs six times; without
    // run-time scripts none runs.
    void customScriptAttempts() {
        const QString script = QStringLiteral("window.fit && fit()");
        for (const auto &[confirms, notImplemented, expected] :
             {std::tuple{true, false, 1}, std::tuple{false, false, 6}, std::tuple{false, true, 0}}) {
            Screen screen(linkTo(QStringLiteral("https://player.example/a"), script));
            screen.view.confirms = confirms;
            screen.view.notImplemented = notImplemented;
            screen.create();
            screen.page.loadStopped();
            QTest::qWait(300);
            QCOMPARE(screen.view.count(script), expected);
            QCOMPARE(screen.page.runtimeScriptsAvailable(), !notImplemented);
        }
        // The view may say so outside any one script's answer.
        Screen told(linkTo(QStringLiteral("https://player.example/a"), script));
        QSignalSpy available(&told.page, &DesktopEmbedPage::runtimeScriptsAvailableChanged);
        told.create();
        told.page.scriptFailed(-1, true);
        QCOMPARE(available.count(), 1);
        QVERIFY(!told.page.runtimeScriptsAvailable());
        told.page.loadStopped();
        QTest::qWait(100);
        QVERIFY(told.view.scripts.isEmpty());

        // A configured key names the script to run, decoded.
        ConfigModel config;
        config.customScripts = QList<CustomScript>{
            {QStringLiteral("fit"), QString::fromLatin1(QByteArray("document.title='fit'").toBase64())}};
        Screen keyed(linkTo(QStringLiteral("https://player.example/a"), QStringLiteral("fit")), true, config);
        keyed.view.confirms = true;
        keyed.create();
        keyed.page.progressChanged(100);
        QTRY_COMPARE(keyed.view.count(QStringLiteral("document.title='fit'")), 1);
        // The same load's end starts no second loop; the next load's end does.
        keyed.page.loadStopped();
        QTest::qWait(100);
        QCOMPARE(keyed.view.count(QStringLiteral("document.title='fit'")), 1);
        keyed.page.loadStarted(QUrl(QStringLiteral("https://player.example/a")));
        keyed.page.loadStopped();
        QTRY_COMPARE(keyed.view.count(QStringLiteral("document.title='fit'")), 2);
    }

    // With nothing cached and a configuration request that never answers, the web view waits
    // for the configuration wait and then comes without configured scripts.
    void configurationWait() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        auto services = await(DesktopServices::create(
            testPlatform(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()))));
        DesktopEmbedPage page;
        page.setTimings(quick());
        page.setServices(services.get());
        page.setLink(linkTo(QStringLiteral("https://player.example/a")));
        page.setSkipWarmup(true);
        page.start();
        QVERIFY(!page.configResolved());
        QVERIFY(!page.showWebView());
        QTRY_VERIFY(page.configResolved());
        QVERIFY(!page.config());
        QCOMPARE(page.userScripts().size(), 3);
    }

    // Back runs the stop script, loads the black page and asks to close; the window leaves
    // full screen when the page ends, unless a new copy takes its place.
    void stopAndFullscreen() {
        QWindow window;
        window.show();
        {
            Screen screen(linkTo(QStringLiteral("https://player.example/a")));
            screen.page.setWindow(&window);
            screen.create();
            screen.page.toggleFullscreen();
            QVERIFY(screen.page.fullscreen());
            QCOMPARE(window.visibility(), QWindow::FullScreen);
            QSignalSpy close(&screen.page, &DesktopEmbedPage::closeRequested);
            screen.page.stopAndPop();
            QVERIFY(close.wait(2000));
            const int stop = int(screen.view.scripts.indexOf(DesktopEmbedScripts::stopScript()));
            QVERIFY(stop >= 0);
            QVERIFY(screen.view.loads.last().startsWith(u"html@about:blank <!DOCTYPE html>"));
            screen.page.stopAndPop(); // stopping again does nothing more
            QCOMPARE(screen.view.count(DesktopEmbedScripts::stopScript()), 1);
            screen.page.dispose();
            QVERIFY(window.visibility() != QWindow::FullScreen);
        }
        {
            Screen screen(linkTo(QStringLiteral("https://player.example/a")));
            screen.page.setWindow(&window);
            screen.create();
            screen.page.toggleFullscreen();
            QSignalSpy replace(&screen.page, &DesktopEmbedPage::replaceRequested);
            screen.page.hardReload();
            QCOMPARE(replace.count(), 1);
            QVERIFY(replace.first().first().toMap().value(QStringLiteral("startFullscreen")).toBool());
            screen.page.dispose();
            QCOMPARE(window.visibility(), QWindow::FullScreen);
        }
        // Changes made elsewhere reach the page's state.
        Screen screen(linkTo(QStringLiteral("https://player.example/a")));
        screen.page.setWindow(&window);
        QVERIFY(!screen.page.startFullscreen());
        window.showNormal();
        QTRY_VERIFY(!screen.page.fullscreen());
        window.showFullScreen();
        QTRY_VERIFY(screen.page.fullscreen());
        window.showNormal();
    }

    void controlsFade() {
        Screen screen(linkTo(QStringLiteral("https://player.example/a")));
        QVERIFY(screen.page.controlsVisible());
        QTRY_VERIFY(!screen.page.controlsVisible());
        screen.page.pointerActivity();
        QVERIFY(screen.page.controlsVisible());
        QTRY_VERIFY(!screen.page.controlsVisible());
    }

    void videoBox_data() {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("wide") << QSizeF(1920, 800) << QRectF(4480.0 / 18, 0, 12800.0 / 9, 800);
        QTest::newRow("tall") << QSizeF(800, 900) << QRectF(0, 225, 800, 450);
        QTest::newRow("exact") << QSizeF(1280, 720) << QRectF(0, 0, 1280, 720);
        QTest::newRow("none") << QSizeF(0, 0) << QRectF(0, 0, 0, 0);
    }
    void videoBox() {
        QFETCH(QSizeF, area);
        QFETCH(QRectF, box);
        const QRectF got = DesktopEmbedPage::videoBox(area.width(), area.height());
        QVERIFY2(
            qAbs(got.x() - box.x()) < 0.01 && qAbs(got.y() - box.y()) < 0.01 &&
                qAbs(got.width() - box.width()) < 0.01 && qAbs(got.height() - box.height()) < 0.01,
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }
};

QTEST_MAIN(EmbedPageStateTest)
#include "test_embed_page_state.moc"
