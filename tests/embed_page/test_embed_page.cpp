// The embedded web player page in the real web engine, opened the way the app opens it (a
// StackView route through EmbedNavigator): the hidden copy hands over to the visible one, the
// link's Referer and user agent reach the origin, the document-start scripts clean the
// reference backend's nuisance page and its video plays, a custom script's attempts, the
// navigation guard's single reload, Esc out of full screen, the black page after stopping,
// and hostile pages.
#include "await.h"
#include "backend_process.h"
#include "test_origin.h"
#include "test_platform.h"

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/desktop_embed_page.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

namespace {

// The screen that opened the page: counts how often it heard the page closed.
class Opener : public QObject {
    Q_OBJECT
public:
    int closed = 0;
    Q_INVOKABLE void embedPageClosed() { ++closed; }
};

const char kHarness[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Tarvo.App
Window {
    width: 1280
    height: 720
    visible: true
    property alias stack: stack
    property alias navigator: navigator
    StackView { id: stack; anchors.fill: parent; initialItem: Rectangle { color: "#07101F" } }
    EmbedNavigator { id: navigator }
    function popAll() { stack.pop(null) }
}
)";

QVariantMap link(const QString &url, const QString &referer = {}, const QString &customScript = {},
                 const QString &userAgent = {}) {
    QVariantMap map{{QStringLiteral("url"), url}, {QStringLiteral("type"), QStringLiteral("embed")}};
    if (!referer.isEmpty()) {
        map.insert(QStringLiteral("referer"), referer);
    }
    if (!customScript.isEmpty()) {
        map.insert(QStringLiteral("custom_script"), customScript);
    }
    if (!userAgent.isEmpty()) {
        map.insert(QStringLiteral("user_agent"), userAgent);
    }
    return map;
}

} // namespace

class EmbedPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;
    std::unique_ptr<DesktopServices> m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;

    QQuickItem *stack() const { return m_window->property("stack").value<QQuickItem *>(); }
    int depth() const { return stack()->property("depth").toInt(); }
    QQuickItem *top() const { return stack()->property("currentItem").value<QQuickItem *>(); }
    DesktopEmbedPage *state() const {
        QQuickItem *item = top();
        return item ? item->property("pageState").value<DesktopEmbedPage *>() : nullptr;
    }

    void describe(const char *what) const {
        DesktopEmbedPage *page = state();
        qWarning("%s: depth %d, page %s, visible copy %d, config %d, loading %d, loaded %d, error '%s'", what, depth(),
                 page ? "yes" : "no", page && page->skipWarmup(), page && page->configResolved(),
                 page && page->loading(), page && page->pageLoaded(), page ? qPrintable(page->error()) : "");
    }

    // Opens a page and waits for the visible copy's load to end.
    DesktopEmbedPage *open(const QVariantMap &map, Opener &opener, bool waitForLoad = true) {
        QObject *navigator = m_window->property("navigator").value<QObject *>();
        navigator->setProperty("services", QVariant::fromValue(m_services.get()));
        QVariant page;
        QMetaObject::invokeMethod(navigator, "open", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QVariant::fromValue(stack())), Q_ARG(QVariant, map),
                                  Q_ARG(QVariant, QStringLiteral("Fight Night")),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(&opener)));
        if (!page.value<QObject *>()) {
            return nullptr;
        }
        // Generous waits: the machine may be busy with other tests' web engines.
        if (!QTest::qWaitFor([&] { return state() && state()->skipWarmup(); }, 30000)) {
            describe("no visible copy");
            return nullptr;
        }
        if (waitForLoad && !QTest::qWaitFor([&] { return state() && state()->pageLoaded() && !state()->loading(); }, 60000)) {
            describe("no load");
            return nullptr;
        }
        return state();
    }

    // Runs a script in the current page through the page's own evaluation path.
    QVariant run(const QString &source) {
        DesktopEmbedPage *page = state();
        if (!page) {
            return {};
        }
        return await(page->evaluateJavascript(source)).value_or(QVariant());
    }

    // Pops back to the first page and waits until the opener heard the page close.
    void closeAll(Opener &opener) {
        const int before = opener.closed;
        QMetaObject::invokeMethod(m_window, "popAll");
        QTRY_COMPARE(depth(), 1);
        QTRY_COMPARE(opener.closed, before + 1);
        m_window->showNormal();
    }

private slots:
    void initTestCase() {
        EmbedPageTimings timings;
        timings.injectSettle = 100ms;
        timings.injectBackoffBase = 50ms;
        timings.injectBackoffStep = 10ms;
        DesktopEmbedPage::setDefaultTimings(timings);

        m_backend = std::make_unique<BackendProcess>(QString(), QString(),
                                                     QStringList{QStringLiteral("--data"),
                                                                 QStringLiteral(TARVO_REFERENCE_BACKEND_DATA)});
        QVERIFY(m_backend->start());
        QVERIFY(m_backend->waitForMedia());
        m_services = await(DesktopServices::create(testPlatform(m_backend->baseUrl())));
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->addImportPath(QStringLiteral(TARVO_QML_DIR));
        QQmlComponent component(m_engine.get());
        component.setData(kHarness, QUrl(QStringLiteral("qrc:/Tarvo/App/EmbedHarness.qml")));
        QObject *root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        m_window = qobject_cast<QQuickWindow *>(root);
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    // A test that failed half-way leaves no page behind for the next one.
    void cleanup() {
        QMetaObject::invokeMethod(m_window, "popAll");
        QTRY_COMPARE(depth(), 1);
        m_window->showNormal();
    }

    void cleanupTestCase() {
        delete m_window;
        m_engine.reset();
    }

    // The backend's nuisance page: the configuration's scripts apply, the overlays go, the
    // video's positioned container stays, popups give null and open nothing, and it plays.
    void nuisancePagePlays() {
        Opener opener;
        const QString url = m_backend->baseUrl() + QStringLiteral("/media/embed/player.html");
        DesktopEmbedPage *page = open(link(url, m_backend->baseUrl() + u'/', QStringLiteral("tarvo_embed_fit")), opener);
        QVERIFY(page);
        QCOMPARE(depth(), 2);
        QVERIFY(page->config()); // looked up from the backend (nothing was cached)
        QCOMPARE(page->userScripts().size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("!document.getElementById('skip-ad') && "
                                                    "!document.getElementById('robot-check') && "
                                                    "!!document.querySelector('.stage video')"))
                                     .toBool(),
                                 10000);
        QCOMPARE(run(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(0, 0, 0)"));
        QCOMPARE(run(QStringLiteral("window.open('/media/embed/ad.html') === null")).toBool(), true);
        run(QStringLiteral("document.body.click()")); // the page's own click handler opens a popup
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("document.querySelector('video').currentTime > 3")).toBool(),
                                 30000);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
        QCOMPARE(opener.closed, 0);
        closeAll(opener);
        QCOMPARE(opener.closed, 1);
    }

    // The origin sees the link's Referer on the page's loads, and the link's user agent; a
    // custom script that confirms itself runs once, one that does not runs six times.
    void headersAndCustomScript() {
        TestOrigin origin;
        OriginReply reply;
        reply.contentType = "text/html";
        reply.body = "<!DOCTYPE html><html><body><p>player</p></body></html>";
        origin.on(QStringLiteral("/page.html"), reply);
        Opener opener;
        const QString counter = QStringLiteral("window.__runs = (window.__runs || 0) + 1");
        DesktopEmbedPage *page = open(link(origin.url(QStringLiteral("/page.html")), QStringLiteral("http://site.example/"),
                                           counter, QStringLiteral("TarvoTest/1.0")),
                                      opener);
        QVERIFY(page);
        const QList<OriginRequest> loads = origin.requestsTo(QStringLiteral("/page.html"));
        QCOMPARE(loads.size(), 2); // the hidden copy and the visible one
        for (const OriginRequest &request : loads) {
            QCOMPARE(request.headers.value("Referer"), QByteArray("http://site.example/"));
            QCOMPARE(request.headers.value("User-Agent"), QByteArray("TarvoTest/1.0"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("window.__runs")).toInt(), 6, 10000);
        QTest::qWait(500);
        QCOMPARE(run(QStringLiteral("window.__runs")).toInt(), 6);
        closeAll(opener);

        const QString confirming =
            counter + QStringLiteral("; if (!document.getElementById('_injected')) { var d = document.createElement('div');"
                                     " d.id = '_injected'; document.body.appendChild(d); }");
        page = open(link(origin.url(QStringLiteral("/page.html")), {}, confirming), opener);
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("window.__runs")).toInt(), 1, 10000);
        QTest::qWait(800);
        QCOMPARE(run(QStringLiteral("window.__runs")).toInt(), 1);
        // Without a Referer of its own, the page's load carries none from the app.
        QVERIFY(!origin.requestsTo(QStringLiteral("/page.html")).last().headers.contains("Referer"));
        closeAll(opener);
    }

    // A main-frame navigation to another page is refused and the link's page loads again,
    // once, however often the page tries within the recovery window.
    void navigationGuardReloadsOnce() {
        Opener opener;
        const QString url = m_backend->baseUrl() + QStringLiteral("/media/embed/player.html");
        DesktopEmbedPage *page = open(link(url), opener);
        QVERIFY(page);
        QSignalSpy reloads(page, &DesktopEmbedPage::loadUrlRequested);
        run(QStringLiteral("location.href = '/media/embed/ad.html'; setTimeout(function () { location.href = '/media/embed/ad.html'; }, 100);"));
        QTRY_COMPARE_WITH_TIMEOUT(reloads.count(), 1, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(page->pageLoaded() && !page->loading(), 10000);
        QTest::qWait(700);
        QCOMPARE(reloads.count(), 1);
        QVERIFY(run(QStringLiteral("location.pathname")).toString().endsWith(u"/media/embed/player.html"));
        QCOMPARE(state(), page);
        closeAll(opener);
    }

    // Esc leaves the page from full screen and the window leaves full screen with it.
    void escapeFromFullscreen() {
        Opener opener;
        DesktopEmbedPage *page = open(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener);
        QVERIFY(page);
        QQuickItem *button = top()->findChild<QQuickItem *>(QStringLiteral("embedFullscreenButton"));
        QVERIFY(button);
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_COMPARE(m_window->visibility(), QWindow::FullScreen);
        QVERIFY(page->fullscreen());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(depth(), 1);
        QTRY_VERIFY(m_window->visibility() != QWindow::FullScreen);
        QTRY_COMPARE(opener.closed, 1);
    }

    // Stopping runs the stop script and leaves a black, empty page with nothing playing.
    void stopLeavesBlackPage() {
        Opener opener;
        DesktopEmbedPage *page = open(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener);
        QVERIFY(page);
        await(page->stopWebViewPlayback(true));
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("document.body !== null && document.body.children.length === 0 && "
                                                    "getComputedStyle(document.body).backgroundColor === 'rgb(0, 0, 0)' && "
                                                    "document.querySelectorAll('video,iframe').length === 0"))
                                     .toBool(),
                                 10000);
        closeAll(opener);
    }

    // A link that is an HTML snippet loads as a document of its own, its main frame pinned to
    // the snippet's frame address; the frame itself may load what it likes.
    void htmlSnippet() {
        Opener opener;
        const QString frame = m_backend->baseUrl() + QStringLiteral("/media/embed/player.html");
        DesktopEmbedPage *page = open(
            link(QStringLiteral("<iframe src=\"%1#start\" style=\"width:100%;height:100%;border:0\"></iframe>").arg(frame)),
            opener);
        QVERIFY(page);
        QCOMPARE(page->initialUrl().value_or(QString()), frame);
        QCOMPARE(page->initialHost().value_or(QString()), QStringLiteral("127.0.0.1"));
        QVERIFY(!page->showErrorCard());
        QCOMPARE(run(QStringLiteral("document.querySelectorAll('iframe').length")).toInt(), 1);
        QCOMPARE(run(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(0, 0, 0)"));
        closeAll(opener);
    }

    // Hostile and broken links: each ends in the error card or plays on, never a second
    // window or a stuck screen.
    void badLinks() {
        Opener opener;
        // Not a web address: an error card on the visible copy, with Back.
        DesktopEmbedPage *page = open(link(QStringLiteral("http://")), opener, false);
        QVERIFY(page);
        QVERIFY(page->showErrorCard());
        QCOMPARE(page->error(), QStringLiteral("Invalid URL"));
        QQuickItem *card = top()->findChild<QQuickItem *>(QStringLiteral("embedErrorCard"));
        QVERIFY(card && card->isVisible());
        closeAll(opener);

        // An origin that never answers: the load fails or hangs; either way the visible copy
        // shows and Back still works.
        TestOrigin origin;
        OriginReply silent;
        silent.neverAnswer = true;
        origin.on(QStringLiteral("/never.html"), silent);
        page = open(link(origin.url(QStringLiteral("/never.html"))), opener, false);
        QVERIFY(page);
        QVERIFY(page->showSpinner());
        closeAll(opener);

        // Popups in a loop, main-frame navigations in a loop, and scripts that throw.
        OriginReply hostile;
        hostile.contentType = "text/html";
        hostile.body = "<!DOCTYPE html><html><body><script>"
                       "setInterval(function () { window.open('/x', '_blank'); location.href = '/elsewhere'; }, 30);"
                       "setInterval(function () { throw new Error('boom'); }, 20);"
                       "</script></body></html>";
        origin.on(QStringLiteral("/hostile.html"), hostile);
        const int before = opener.closed;
        page = open(link(origin.url(QStringLiteral("/hostile.html")), {}, QStringLiteral("throw new Error('x')")), opener);
        QVERIFY(page);
        QSignalSpy reloads(page, &DesktopEmbedPage::loadUrlRequested);
        QTest::qWait(3000);
        QVERIFY2(reloads.count() <= 2, qPrintable(QString::number(reloads.count())));
        QCOMPARE(origin.count(QStringLiteral("/elsewhere")), 0);
        QCOMPARE(origin.count(QStringLiteral("/x")), 0);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), 1);
        closeAll(opener);
        QCOMPARE(opener.closed, before + 1);
    }
};

int main(int argc, char *argv[]) {
    // What the web engine needs before the application exists (the app's own start does the same).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    EmbedPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_embed_page.moc"
