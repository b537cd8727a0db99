// The embedded page's document-start scripts in the real web engine, on the reference
// backend's nuisance page: the overlays go, the video's container stays, window.open gives
// null and opens nothing, a target="_blank" link opens in place, the page turns black, and
// the stop script leaves no media playing.
#include "backend_process.h"

#include "desktop/features/player/desktop_embed_scripts.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// A page that counts the windows it was asked to open, and opens none.
class CountingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    int windowRequests = 0;

protected:
    QWebEnginePage *createWindow(WebWindowType) override {
        ++windowRequests;
        return nullptr;
    }
};

QVariant evaluate(QWebEnginePage &page, const QString &script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) {
        qFatal("the page did not answer a script");
    }
    return result;
}

void install(QWebEngineProfile &profile) {
    for (const EmbedUserScript &user : DesktopEmbedScripts::initialUserScripts(std::nullopt, std::nullopt)) {
        QWebEngineScript script;
        script.setName(user.name);
        script.setSourceCode(user.source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        profile.scripts()->insert(script);
    }
}

} // namespace

class EmbedScriptsTest : public QObject {
    Q_OBJECT

private slots:
    void nuisancePage() {
        BackendProcess backend;
        QVERIFY(backend.start());
        QWebEngineProfile profile; // off the record
        install(profile);
        CountingPage page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.load(QUrl(backend.baseUrl() + QStringLiteral("/media/embed/player.html")));
        QVERIFY(loaded.wait(20000));
        QVERIFY(loaded.first().first().toBool());

        // The overlays are gone by the first sweeps; the positioned stage with the video stays.
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(page, QStringLiteral("!document.getElementById('skip-ad') && "
                                                               "!document.getElementById('robot-check')"))
                                     .toBool(),
                                 5000);
        QVERIFY(evaluate(page, QStringLiteral("!!document.querySelector('.stage video')")).toBool());
        QCOMPARE(evaluate(page, QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(0, 0, 0)"));

        // A later overlay is swept too.
        evaluate(page, QStringLiteral("var d = document.createElement('div'); d.id = 'late';"
                                      "d.style.position = 'fixed'; d.textContent = 'CLOSE AD';"
                                      "document.body.appendChild(d); true"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !evaluate(page, QStringLiteral("!!document.getElementById('late')")).toBool(), 3000);

        // No new windows, from a script or from a link with a target: it opens in place.
        QCOMPARE(evaluate(page, QStringLiteral("window.open('/media/embed/ad.html') === null")).toBool(),
                 true);
        evaluate(page, QStringLiteral("document.querySelector('.links a').click(); true"));
        QTRY_VERIFY_WITH_TIMEOUT(page.url().path().endsWith(QStringLiteral("/media/embed/ad.html")), 10000);
        QCOMPARE(page.windowRequests, 0);
    }

    void stopScriptSilencesMedia() {
        QWebEngineProfile profile;
        install(profile);
        CountingPage page(&profile);
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<video id='v' src='data:video/mp4;base64,AAAA' muted></video>"
                                    "<iframe id='f' src='data:text/html,<p>x</p>'></iframe>"),
                     QUrl(QStringLiteral("about:blank")));
        QVERIFY(loaded.wait(10000));
        evaluate(page, DesktopEmbedScripts::stopScript() + QStringLiteral(";true"));
        QCOMPARE(evaluate(page, QStringLiteral("document.getElementById('v').hasAttribute('src')")).toBool(),
                 false);
        QCOMPARE(
            evaluate(page, QStringLiteral("document.getElementById('f').getAttribute('src')")).toString(),
            QStringLiteral("about:blank"));
    }
};

int main(int argc, char **argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // the web engine wants it before the app
    QApplication app(argc, argv);
    EmbedScriptsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_embed_scripts.moc"
