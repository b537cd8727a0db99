// The embedded web player page in the real web engine, opened the way the app opens it (a
// StackView route through EmbedNavigator): the hidden copy hands over to the visible one, the
// link's Referer and user agent reach the origin, the document-start scripts clean the
// reference backend's nuisance page and its video plays, a custom script's attempts, the
// navigation guard's single reload, redirects of the link, links that give no page, Esc out of
// full screen and a dialog's Esc first, plain outside texts, the black page after stopping, a
// page that cannot be made, and hostile pages.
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
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

namespace {

// The screen that opened the page: counts how often it heard the page closed, and takes
// notices as a screen state does.
class Opener : public QObject {
    Q_OBJECT
public:
    int closed = 0;
    Q_INVOKABLE void embedPageClosed() { ++closed; }
signals:
    void notice(const QString &text);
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
    property alias shortcuts: shortcuts
    StackView { id: stack; anchors.fill: parent; initialItem: Rectangle { color: "#07101F" } }
    EmbedNavigator { id: navigator }
    ShortcutsDialog { id: shortcuts }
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

    QObject *navigator() const { return m_window->property("navigator").value<QObject *>(); }

    // Asks the navigator to open a page; the page item, or null.
    QObject *push(const QVariantMap &map, Opener &opener, const QString &title) {
        navigator()->setProperty("services", QVariant::fromValue(m_services.get()));
        QVariant page;
        QMetaObject::invokeMethod(navigator(), "open", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QVariant::fromValue(stack())), Q_ARG(QVariant, map),
                                  Q_ARG(QVariant, title),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject *>(&opener)));
        return page.value<QObject *>();
    }

    // Opens a page and waits for the visible copy's load to end.
    DesktopEmbedPage *open(const QVariantMap &map, Opener &opener, bool waitForLoad = true,
                           const QString &title = QStringLiteral("Fight Night")) {
        if (!push(map, opener, title)) {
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

    // A dialog over the page (the shortcuts list) takes Esc first; the next Esc leaves.
    void escapeGoesToADialogFirst() {
        Opener opener;
        DesktopEmbedPage *page =
            open(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener);
        QVERIFY(page);
        QObject *dialog = m_window->property("shortcuts").value<QObject *>();
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(depth(), 2);
        QCOMPARE(state(), page);
        QVERIFY(!page->stopped());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_COMPARE(depth(), 1);
        QTRY_COMPARE(opener.closed, 1);
    }

    // F5 reloads the page as the Reload button does: a new visible copy takes its place.
    void reloadKey() {
        Opener opener;
        DesktopEmbedPage *page =
            open(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener);
        QVERIFY(page);
        QPointer<DesktopEmbedPage> before(page);
        QTest::keyClick(m_window, Qt::Key_F5);
        QTRY_VERIFY(state() && state() != before && state()->skipWarmup());
        QCOMPARE(depth(), 2);
        QCOMPARE(opener.closed, 0);
        closeAll(opener);
    }

    // A link without a path, as the backend writes them, still carries its Referer: the
    // engine asks for "/".
    void refererOnABareAddress() {
        TestOrigin origin;
        OriginReply page;
        page.contentType = "text/html";
        page.body = "<!DOCTYPE html><html><body><p>player</p></body></html>";
        origin.on(QStringLiteral("/"), page);
        Opener opener;
        const QString bare = QStringLiteral("http://127.0.0.1:%1").arg(origin.port());
        QVERIFY(open(link(bare, QStringLiteral("http://site.example/")), opener));
        const QList<OriginRequest> loads = origin.requestsTo(QStringLiteral("/"));
        QCOMPARE(loads.size(), 2); // the hidden copy and the visible one
        for (const OriginRequest &request : loads) {
            QCOMPARE(request.headers.value("Referer"), QByteArray("http://site.example/"));
        }
        closeAll(opener);
    }

    // The link's server redirects (another path, a trailing slash, another host): the page
    // plays at the final address, pinned there, with its custom script, and no error.
    void redirectsOfTheLink() {
        TestOrigin origin;
        OriginReply page;
        page.contentType = "text/html";
        page.body = "<!DOCTYPE html><html><body><p>player</p></body></html>";
        origin.on(QStringLiteral("/final/"), page);
        const auto redirect = [&](const QString &path, const QString &to) {
            OriginReply moved;
            moved.status = 302;
            moved.headers = {{"Location", to.toUtf8()}};
            origin.on(path, moved);
        };
        const QString otherHost = QStringLiteral("http://localhost:%1/final/").arg(origin.port());
        redirect(QStringLiteral("/start"), QStringLiteral("/final"));
        redirect(QStringLiteral("/final"), QStringLiteral("/final/"));
        redirect(QStringLiteral("/hop"), otherHost);
        const QString confirming = QStringLiteral(
            "window.__runs = (window.__runs || 0) + 1; if (!document.getElementById('_injected')) {"
            " var d = document.createElement('div'); d.id = '_injected'; document.body.appendChild(d); }");
        const QList<std::pair<QString, QString>> cases{
            {QStringLiteral("/start"), origin.url(QStringLiteral("/final/"))},
            {QStringLiteral("/hop"), otherHost},
        };
        for (const auto &[path, pinned] : cases) {
            Opener opener;
            DesktopEmbedPage *opened =
                open(link(origin.url(path), QStringLiteral("http://site.example/"), confirming), opener);
            QVERIFY2(opened, qPrintable(path));
            QVERIFY(!opened->showErrorCard());
            QCOMPARE(opened->initialUrlText(), pinned);
            QCOMPARE(run(QStringLiteral("location.href")).toString(), pinned);
            QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("window.__runs")).toInt(), 1, 10000);
            QCOMPARE(origin.requestsTo(path).last().headers.value("Referer"),
                     QByteArray("http://site.example/"));
            QCOMPARE(origin.requestsTo(QStringLiteral("/final/")).last().headers.value("Referer"),
                     QByteArray("http://site.example/"));
            closeAll(opener);
        }
    }

    // A link whose address answers with a download or with nothing (204): the error card,
    // not a black box.
    void linkWithoutAPage() {
        TestOrigin origin;
        OriginReply file = reply(QByteArray(4096, 'x'), "application/octet-stream");
        file.headers = {{"Content-Disposition", "attachment; filename=stream.bin"}};
        origin.on(QStringLiteral("/stream.bin"), file);
        origin.on(QStringLiteral("/empty"), reply({}, {}, 204));
        for (const QString &path : {QStringLiteral("/stream.bin"), QStringLiteral("/empty")}) {
            Opener opener;
            DesktopEmbedPage *page = open(link(origin.url(path)), opener, false);
            QVERIFY2(page, qPrintable(path));
            QTRY_VERIFY_WITH_TIMEOUT(page->showErrorCard(), 30000);
            QCOMPARE(page->error(), DesktopEmbedPage::kNothingToShow);
            QVERIFY(!page->showSpinner());
            QQuickItem *card = top()->findChild<QQuickItem *>(QStringLiteral("embedErrorCard"));
            QVERIFY(card && card->isVisible());
            closeAll(opener);
        }
    }

    // Titles and error texts come from outside: shown as typed, never as markup (an image in a
    // name would be fetched).
    void outsideTextIsPlain() {
        TestOrigin origin;
        origin.on(QStringLiteral("/logo.png"), reply(QByteArray("not really a picture"), "image/png"));
        OriginReply page;
        page.contentType = "text/html";
        page.body = "<!DOCTYPE html><html><body><p>player</p></body></html>";
        origin.on(QStringLiteral("/page.html"), page);
        const QString markup = QStringLiteral("<img src=\"%1\"> Lions <b>vs</b> Tigers")
                                   .arg(origin.url(QStringLiteral("/logo.png")));
        Opener opener;
        DesktopEmbedPage *opened = open(link(origin.url(QStringLiteral("/page.html"))), opener, true, markup);
        QVERIFY(opened);
        QQuickItem *title = top()->findChild<QQuickItem *>(QStringLiteral("embedTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), markup);
        opened->mainFrameError(markup);
        QQuickItem *message = top()->findChild<QQuickItem *>(QStringLiteral("embedErrorText"));
        QTRY_VERIFY(message && message->isVisible());
        QCOMPARE(message->property("text").toString(), markup);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTest::qWait(500); // frames drawn with both texts on screen
        QCOMPARE(origin.count(QStringLiteral("/logo.png")), 0);
        closeAll(opener);
    }

    // A view without run-time scripts says so, and the page sends it none from then on.
    void viewWithoutRuntimeScripts() {
        Opener opener;
        DesktopEmbedPage *page =
            open(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener);
        QVERIFY(page);
        QVERIFY(page->runtimeScriptsAvailable());
        QSignalSpy requested(page, &DesktopEmbedPage::scriptRequested);
        QMetaObject::invokeMethod(top(), "runScript", Q_ARG(QVariant, QVariant(QVariantMap{})),
                                  Q_ARG(QVariant, -1), Q_ARG(QVariant, QStringLiteral("1")));
        QVERIFY(!page->runtimeScriptsAvailable());
        QCOMPARE(run(QStringLiteral("1 + 1")), QVariant());
        QCOMPARE(requested.count(), 0);
        closeAll(opener);
    }

    // When the page cannot be made (the web engine's modules missing), the opening screen
    // hears why through its notices and that the page is gone; nothing is pushed.
    void pageThatCannotLoad() {
        QTemporaryDir dir;
        QFile broken(dir.filePath(QStringLiteral("BrokenEmbedPage.qml")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("import QtQuick\nimport Tarvo.NoSuchModule\nItem {}\n");
        broken.close();
        const QVariant pageUrl = navigator()->property("pageUrl");
        navigator()->setProperty("pageUrl", QUrl::fromLocalFile(broken.fileName()));
        Opener opener;
        QSignalSpy notices(&opener, &Opener::notice);
        QObject *page = push(link(m_backend->baseUrl() + QStringLiteral("/media/embed/player.html")), opener,
                             QStringLiteral("Fight Night"));
        navigator()->setProperty("pageUrl", pageUrl);
        QVERIFY(!page);
        QCOMPARE(depth(), 1);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("Embedded player unavailable: the web engine could not be loaded"));
        QCOMPARE(opener.closed, 1);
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
