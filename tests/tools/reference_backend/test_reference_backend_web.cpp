// The sample web page and the ClearKey stream in the app's own web engine (Chromium):
// what the embedded player and the player page will meet.
#include "backend_process.h"

#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

using namespace tarvo::test;

namespace {

// Plays the ClearKey DASH video track by hand: Media Source Extensions for the segments,
// Encrypted Media Extensions with the demo key for the decryption. Reports through
// window.check = {state, detail}.
const char *kClearKeyPage = R"HTML(<!DOCTYPE html>
<html><body style="margin:0;background:#000">
<video id="v" muted autoplay playsinline width="640" height="360"></video>
<script>
window.check = {state: 'starting', detail: ''};
function fail(what) { window.check = {state: 'error', detail: String(what)}; }
function b64url(hex) {
  var bytes = hex.match(/../g).map(function (h) { return parseInt(h, 16); });
  return btoa(String.fromCharCode.apply(null, bytes)).replace(/\+/g, '-').replace(/\x2f/g, '_').replace(/=+$/, '');
}
var KID = 'a7e61c373e219033c21091fa607bf3b8', KEY = '76a6c65c5ea762046bd749a2e632ccbb';
var video = document.getElementById('v');
video.addEventListener('error', function () { fail('video error ' + (video.error && video.error.message)); });
video.addEventListener('encrypted', function (event) {
  window.check.detail = 'encrypted event';
  navigator.requestMediaKeySystemAccess('org.w3.clearkey', [{
    initDataTypes: ['cenc'],
    videoCapabilities: [{contentType: 'video/mp4; codecs="{{CODECS}}"'}]
  }]).then(function (access) { return access.createMediaKeys(); })
    .then(function (keys) { return video.setMediaKeys(keys).then(function () { return keys; }); })
    .then(function (keys) {
      var session = keys.createSession();
      session.addEventListener('message', function () {
        var license = JSON.stringify({keys: [{kty: 'oct', kid: b64url(KID), k: b64url(KEY)}], type: 'temporary'});
        session.update(new TextEncoder().encode(license)).catch(fail);
      });
      return session.generateRequest(event.initDataType, event.initData);
    }).catch(fail);
});
var media = new MediaSource();
video.src = URL.createObjectURL(media);
media.addEventListener('sourceopen', function () {
  var buffer = media.addSourceBuffer('video/mp4; codecs="{{CODECS}}"');
  var files = ['init_0.m4s', 'chunk_0_001.m4s', 'chunk_0_002.m4s', 'chunk_0_003.m4s'];
  (function next(i) {
    if (i === files.length) { return; }
    fetch('/media/dash-clearkey/' + files[i]).then(function (r) { return r.arrayBuffer(); }).then(function (data) {
      buffer.addEventListener('updateend', function once() { buffer.removeEventListener('updateend', once); next(i + 1); });
      buffer.appendBuffer(data);
    }).catch(fail);
  })(0);
});
video.addEventListener('timeupdate', function () {
  if (video.currentTime > 1.5 && window.check.state !== 'error') {
    window.check = {state: 'playing', detail: String(video.currentTime)};
  }
});
video.play().catch(function () {});
</script></body></html>)HTML";

} // namespace

// Starts the reference backend once, loads pages into real QWebEngineView windows, and polls page
// state through JavaScript until playback passes 1.5 s or an error appears.
class ReferenceBackendWebTest : public QObject {
    Q_OBJECT

private:
    // Shared by every test: started in initTestCase() and stopped in cleanupTestCase(), which
    // expects exit code 0.
    BackendProcess m_backend;
    // Root URL of the running backend; the page and media paths are appended to it.
    QString m_base;

    // runJavaScript() is asynchronous, so this spins the event loop in 20 ms steps until the
    // callback has stored the value. The callback captures locals by reference, which holds only
    // because the function does not return before `done` is set.
    static QVariant evaluate(QWebEnginePage *page, const QString &script) {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        while (!done) {
            QTest::qWait(20);
        }
        return result;
    }

    // Turns off the user-gesture requirement so the pages' autoplay and play() run without a
    // click. The caller owns the returned view, and both tests put it in a unique_ptr.
    static QWebEngineView *makeView() {
        auto *view = new QWebEngineView;
        view->page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        view->resize(640, 360);
        view->show();
        return view;
    }

private slots:
    // Waits for the backend's media before any test loads a page that fetches it.
    void initTestCase() {
        QVERIFY(m_backend.start());
        m_base = m_backend.baseUrl();
        QVERIFY(m_backend.waitForMedia());
    }

    // Checks that player.html loads, that hls.js is present and reports support, and that the
    // element with id "player" plays past 1.5 s without an error.
    void theEmbedPagePlaysTheLiveStreamWithHlsJs() {
        std::unique_ptr<QWebEngineView> view(makeView());
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        view->load(QUrl(m_base + QStringLiteral("/media/embed/player.html")));
        // The isEmpty() test also accepts a loadFinished that was recorded before the wait began.
        QVERIFY(loaded.wait(-1) || !loaded.isEmpty());
        // The first argument of the first loadFinished emission is its success flag.
        QVERIFY(loaded.constFirst().constFirst().toBool());
        QVERIFY(evaluate(view->page(), QStringLiteral("typeof Hls === 'function' && Hls.isSupported()"))
                    .toBool());
        // Until the video runs or reports an error.
        for (;;) {
            // Reads the current time and error state in one call; an error with an empty message
            // is reported as 'error'.
            const QVariantMap state =
                evaluate(view->page(),
                         QStringLiteral("(function () { var v = document.getElementById('player');"
                                        " return {time: v.currentTime, error: v.error ? "
                                        "v.error.message || 'error' : ''}; })()"))
                    .toMap();
            // Fails at once, with the page's message, on any media error.
            QVERIFY2(state.value("error").toString().isEmpty(), qPrintable(state.value("error").toString()));
            // 1.5 s is the same bar the ClearKey page uses; playback must progress past its first
            // moments.
            if (state.value("time").toDouble() > 1.5) {
                break;
            }
            QTest::qWait(200);
        }
    }

    // Takes the video codec string from the live manifest so the page requests exactly what the
    // stream contains.
    void theClearKeyStreamPlaysWithTheDemoKey() {
        const HttpResult manifest = httpGet(m_base + QStringLiteral("/media/dash-clearkey/manifest.mpd"));
        // Captures the codecs attribute of the first video/mp4 representation.
        const QRegularExpression codecs(QStringLiteral("mimeType=\"video/mp4\" codecs=\"([^\"]+)\""));
        const QString videoCodecs = codecs.match(QString::fromUtf8(manifest.body)).captured(1);
        // Also fails when the manifest has no match, since an empty capture does not start with
        // "avc1.".
        QVERIFY(videoCodecs.startsWith(QStringLiteral("avc1.")));

        std::unique_ptr<QWebEngineView> view(makeView());
        QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
        // The base URL makes the page's fetch('/media/dash-clearkey/...') resolve against the
        // backend. Both {{CODECS}} placeholders, in the key-system request and in
        // addSourceBuffer(), get the same codec string.
        view->setHtml(QString::fromLatin1(kClearKeyPage).replace(QStringLiteral("{{CODECS}}"), videoCodecs),
                      QUrl(m_base + QStringLiteral("/")));
        QVERIFY(loaded.wait(-1) || !loaded.isEmpty());
        QVariantMap check;
        // Until the video runs or reports an error.
        for (;;) {
            // The page leaves 'starting' only for 'error' or 'playing'; the 'encrypted event' step
            // changes just the detail.
            check = evaluate(view->page(), QStringLiteral("window.check")).toMap();
            if (check.value("state") != QStringLiteral("starting")) {
                break;
            }
            QTest::qWait(200);
        }
        // On failure the page's detail, such as the error text, becomes the test message.
        QVERIFY2(check.value("state") == QStringLiteral("playing"),
                 qPrintable(check.value("detail").toString()));
    }

    void cleanupTestCase() { QCOMPARE(m_backend.terminate(), 0); }
};

QTEST_MAIN(ReferenceBackendWebTest)
#include "test_reference_backend_web.moc"
