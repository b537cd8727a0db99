/*
 * Checks how desktop services handle stream links and HTTP state. The shared HTTP client must send
 * no cookies it was given, and only links whose type is "daddy" after trimming and lowercasing
 * pass through the resolver. A resolver failure must become an empty result, with the exception
 * handed to the error callback. The loading dialog must be open exactly while its task runs. Tests
 * build DesktopServices from testPlatform pointed at a FakeBackend, block on coroutines with
 * await, and check the requests the backend recorded.
 */
#include "fake_backend.h"
#include "test_platform.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/player_loading_dialog.h"
#include "shared/util/errors.h"

#include <QCoroTimer>
#include <QNetworkReply>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

namespace {

// Builds a link with a fixed page URL, a referer and the given type. std::nullopt leaves the type
// unset, which the "no type passes" row uses.
LinkModel linkOfType(std::optional<QString> type) {
    LinkModel link;
    link.url = QStringLiteral("https://site.example/stream-1.php");
    link.referer = QStringLiteral("https://r/");
    link.type = std::move(type);
    return link;
}

} // namespace

class LinkResolutionTest : public QObject {
    Q_OBJECT

private slots:
    // A page that sets a cookie gets nothing back on the next request, and neither does the
    // backend: the shared client carries no state of its own.
    void sharedClientKeepsNoCookies() {
        FakeBackend backend;
        // The page answers with a Set-Cookie header. The config route answers with an empty-object
        // envelope, so configApi().get succeeds.
        backend.on("/page", FakeReply{200, "text/html", "<p>", 0, {{"Set-Cookie", "visitor=abc; Path=/"}}});
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", nlohmann::ordered_json::object()));
        auto services = await(DesktopServices::create(testPlatform(backend.baseUrl())));
        // Fetches the page twice, because a client that kept the first cookie would send it on the
        // second request.
        for (int i = 0; i < 2; ++i) {
            QNetworkReply *reply = services->http()->get(QNetworkRequest(QUrl(backend.baseUrl() + "/page")));
            // The get is asynchronous, so QTRY_VERIFY spins the event loop until the reply
            // finishes. deleteLater frees each reply once control returns to the loop.
            QTRY_VERIFY(reply->isFinished());
            reply->deleteLater();
        }
        // A third request goes through configApi over the same client, which makes three in total.
        // None may carry a Cookie header, and a failing request's path is printed.
        await(services->configApi().get(QStringLiteral("linux")));
        QCOMPARE(backend.requests().size(), 3);
        for (const SeenRequest &seen : backend.requests()) {
            QVERIFY2(seen.headers.value("Cookie").isEmpty(), qPrintable(seen.path));
        }
    }

    void onlyPageLinksAreResolved_data() {
        QTest::addColumn<std::optional<QString>>("type");
        // resolvedType is the type the resolver puts on its result. For example, " DADDY "
        // resolves to "daddy" but comes out "normal", while a resolved " Embed " is kept as is.
        QTest::addColumn<std::optional<QString>>("resolvedType"); // none: the resolver is not called
        QTest::addColumn<std::optional<QString>>("expectedType");
        const std::optional<QString> none;
        QTest::newRow("daddy in capitals")
            << std::optional<QString>(" DADDY ") << std::optional<QString>("daddy")
            << std::optional<QString>("normal");
        QTest::newRow("resolved embed stays")
            << std::optional<QString>("daddy") << std::optional<QString>(" Embed ")
            << std::optional<QString>(" Embed ");
        QTest::newRow("resolved without type")
            << std::optional<QString>("daddy") << none << std::optional<QString>("normal");
        QTest::newRow("normal passes")
            << std::optional<QString>("normal") << none << std::optional<QString>("normal");
        QTest::newRow("no type passes") << none << none << none;
    }

    void onlyPageLinksAreResolved() {
        QFETCH(std::optional<QString>, type);
        QFETCH(std::optional<QString>, resolvedType);
        QFETCH(std::optional<QString>, expectedType);
        int calls = 0;
        const LinkModel input = linkOfType(type);
        const std::optional<LinkModel> out = await(resolveDesktopPlayerLink(
            input, [](std::exception_ptr) { QFAIL("no error expected"); },
            [&](LinkModel link) -> QCoro::Task<LinkModel> {
                ++calls;
                co_return link.copyWith(QStringLiteral("https://cdn/x.m3u8"))
                    .copyWith(std::nullopt, resolvedType);
            }));
        QVERIFY(out);
        // Mirrors the rule under test: only a type equal to "daddy" after trimming and lowercasing
        // calls the resolver. " DADDY " does, while "normal" and an absent type do not.
        const bool resolves = type && type->trimmed().toLower() == "daddy";
        QCOMPARE(calls, resolves ? 1 : 0);
        // A resolved link that comes back without a type must read "normal". Every other case must
        // equal the row's expectedType.
        QCOMPARE(out->type, resolves && !resolvedType ? std::optional<QString>("normal") : expectedType);
        QCOMPARE(out->url, resolves ? QStringLiteral("https://cdn/x.m3u8") : *input.url);
    }

    void failuresAnswerNone() {
        std::exception_ptr seen;
        // The resolver throws a StateError. The result must be empty, and that same error must
        // reach the callback.
        const std::optional<LinkModel> out = await(resolveDesktopPlayerLink(
            linkOfType("daddy"), [&](std::exception_ptr e) { seen = e; },
            [](LinkModel) -> QCoro::Task<LinkModel> {
                throw StateError("iframe URL was not found. Body: x");
            }));
        QVERIFY(!out);
        // The expected text puts "Bad state: " before the StateError's message.
        QCOMPARE(errorText(seen), QStringLiteral("Bad state: iframe URL was not found. Body: x"));

        // Through the container: the page resolver fails against a real server, the answer is none.
        FakeBackend site;
        // The page has no iframe, so the container's own resolver fails on it. Exactly one
        // recorded request shows it fetched the page once and sent nothing else.
        site.on("/stream-1.php", FakeReply::text("<p>nothing</p>", 200));
        const std::unique_ptr<DesktopServices> services =
            await(DesktopServices::create(testPlatform(site.baseUrl())));
        LinkModel page = linkOfType("daddy");
        page.url = site.baseUrl() + "/stream-1.php";
        QVERIFY(!await(services->resolvePlayerLink(page)));
        QCOMPARE(site.requests().size(), 1);
    }

    void loadingDialogWrapsTheTask() {
        PlayerLoadingDialog dialog;
        QSignalSpy changes(&dialog, &PlayerLoadingDialog::openChanged);
        bool openDuringTask = false;
        // The task sleeps 10 ms so that it is still running when it reads isOpen. Opening before
        // the task and closing after it give two openChanged signals.
        const int result = await(dialog.run([&]() -> QCoro::Task<int> {
            co_await QCoro::sleepFor(10ms);
            openDuringTask = dialog.isOpen();
            co_return 7;
        }()));
        QCOMPARE(result, 7);
        QVERIFY(openDuringTask);
        QVERIFY(!dialog.isOpen());
        QCOMPARE(changes.count(), 2);
        QCOMPARE(dialog.text(), QStringLiteral("Preparing stream..."));

        // Closed on failure too, and the error passes on.
        QVERIFY_THROWS_EXCEPTION(StateError, await(dialog.run([]() -> QCoro::Task<int> {
                                     co_await QCoro::sleepFor(1ms);
                                     throw StateError("nope");
                                 }())));
        // A throwing task still closes the dialog. closedByRunner counts 2, one for each run whose
        // dialog the runner closed itself.
        QVERIFY(!dialog.isOpen());
        QCOMPARE(dialog.closedByRunner(), 2);

        // Closed some other way while the task runs: the runner leaves it alone.
        await(dialog.run([&]() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            // markClosed closes the dialog from inside the task. The runner must then not close it
            // again, so closedByRunner stays at 2.
            dialog.markClosed();
        }()));
        QCOMPARE(dialog.closedByRunner(), 2);
        QVERIFY(!dialog.isOpen());
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, which the network replies and coroutine timers
// need for their event loop.
QTEST_GUILESS_MAIN(LinkResolutionTest)
#include "test_link_resolution.moc"
