/*
 * Checks SessionController's start-up, sign-in, sign-up, sign-out and profile refresh against a
 * FakeBackend serving the device-profile, config, login, register and logout routes. Harness
 * builds DesktopServices over in-memory preferences and an in-memory secure store, then a
 * controller with a 20 ms closing pause, and spies on its changed signal. Tokens reach the
 * controller through the secure store or apiClient().saveTokens. Tests then check the reported
 * state, the error text and the notification count, plus the paths, headers and JSON bodies the
 * backend recorded. bootstrap is awaited to its end, except in outcomeShowsWhenThePauseEnds, which
 * inspects the controller between the answers and the end of the pause.
 */
#include "fake_backend.h"
#include "test_platform.h"

#include "desktop/app/desktop_services.h"
#include "desktop/app/session_controller.h"
#include "shared/api/api_session_expired_exception.h"

#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using OJ = nlohmann::ordered_json;

namespace {

// The account payload that the profile and login routes return. A numeric device_limit and an
// empty devices array make it a well-formed account, unlike the string "3" in
// startWithMalformedAccount.
const OJ kAccount{{"_id", "u1"}, {"name", "mya"}, {"device_limit", 3}, {"devices", OJ::array()}};

// Replaces the platform's backend reply policy only when one is given, so most tests keep
// testPlatform's default.
PlatformServices withReplies(PlatformServices platform, std::optional<BackendReplyPolicy> replies) {
    if (replies) {
        platform.backendReplies = *replies;
    }
    return platform;
}

struct Harness {
    // Members are built in declaration order: stores, then services over them, then session over
    // services, then the spy. Reordering the fields would hand DesktopServices stores that are not
    // yet constructed.
    explicit Harness(const QString &baseUrl, std::optional<BackendReplyPolicy> replies = std::nullopt)
        : preferences(std::make_shared<MemoryPreferences>())
        , secure(std::make_shared<platform::MemorySecureStore>())
        , services(await(
              DesktopServices::create(withReplies(testPlatform(baseUrl, preferences, secure), replies))))
        , session(*services, SessionTimings{20ms})
        , spy(&session, &SessionController::changed) {}

    std::shared_ptr<MemoryPreferences> preferences;
    std::shared_ptr<platform::MemorySecureStore> secure;
    std::unique_ptr<DesktopServices> services;
    SessionController session;
    // Counts changed from the moment the harness is built, so each test's count covers everything
    // the controller notified since then.
    QSignalSpy spy;
};

} // namespace

class SessionControllerTest : public QObject {
    Q_OBJECT

private slots:
    void startWithoutToken() {
        FakeBackend backend;
        // No token is stored, so the profile route answers 401 and the session settles as a guest
        // with no error. The request must carry no Authorization header, and the device id must be
        // in its body.
        backend.on("/api/user/device-profile", FakeReply::envelope(false, "Unauthorized", nullptr, 401));
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", OJ{{"assets_url", "http://a/"}}));
        Harness h(backend.baseUrl());
        QCOMPARE(h.session.state(), SessionState::booting);

        await(h.session.bootstrap());
        const QList<SeenRequest> profile = backend.requestsTo("/api/user/device-profile");
        QCOMPARE(profile.size(), 1);
        QVERIFY(!profile.at(0).headers.contains("Authorization"));
        QCOMPARE(profile.at(0).json()["device_id"], "GUID-1234");
        QCOMPARE(h.session.state(), SessionState::guest);
        QVERIFY(!h.session.error());
        QVERIFY(!h.session.account());
        QCOMPARE(h.services->config()->assetsUrl, QStringLiteral("http://a/"));
        QCOMPARE(backend.requestsTo("/v1/config/get").at(0).rawQuery, QByteArray("platform=linux"));
        // Notified when it starts and once more at the end, nothing in between.
        QCOMPARE(h.spy.count(), 2);
    }

    void startWithValidToken() {
        FakeBackend backend;
        // The profile succeeds only for the header "Bearer tok". An authenticated result therefore
        // proves the token written to the secure store below was read.
        backend.on("/api/user/device-profile", [](const SeenRequest &r) {
            return r.headers.value("Authorization") == "Bearer tok"
                       ? FakeReply::envelope(true, "ok", kAccount)
                       : FakeReply::envelope(false, "no", nullptr, 401);
        });
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", OJ::object()));
        Harness h(backend.baseUrl());
        await(h.secure->write("ACCESS_TOKEN", "tok"));

        // The splash stays up until both requests are done: no notification in between.
        QList<qsizetype> configRequestsSeen;
        // Records how many config requests had arrived at each notification. {0, 1} means the
        // first came before any request and the second after config, with nothing between.
        connect(&h.session, &SessionController::changed, &h.session,
                [&] { configRequestsSeen.append(backend.requestsTo("/v1/config/get").size()); });
        await(h.session.bootstrap());
        QCOMPARE(configRequestsSeen, (QList<qsizetype>{0, 1}));
        QCOMPARE(h.session.state(), SessionState::authenticated);
        QCOMPARE(h.session.account()->name, QStringLiteral("mya"));
        QVERIFY(h.services->config().has_value());
    }

    // Answered requests change nothing that shows until the closing pause ends: the session
    // still reads as booting, signed out and without error, and nothing was notified.
    void outcomeShowsWhenThePauseEnds() {
        FakeBackend backend;
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", kAccount));
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", OJ::object()));
        const auto preferences = std::make_shared<MemoryPreferences>();
        const auto secure = std::make_shared<platform::MemorySecureStore>();
        const std::unique_ptr<DesktopServices> services =
            await(DesktopServices::create(testPlatform(backend.baseUrl(), preferences, secure)));
        await(secure->write("ACCESS_TOKEN", "tok"));
        // A 300 ms pause leaves time to inspect the controller after both answers but before the
        // outcome is shown.
        SessionController session(*services, SessionTimings{300ms});
        QSignalSpy changed(&session, &SessionController::changed);
        QSignalSpy answered(&session, &SessionController::bootstrapRequestsAnswered);
        bool ended = false;
        // Calling run() starts bootstrap without awaiting it, so the test can inspect the
        // controller midway. ended turns true when bootstrap returns.
        const auto run = [&]() -> QCoro::Task<void> {
            co_await session.bootstrap();
            ended = true;
        };
        run();
        // Waits up to 10 s for the signal that both requests were answered.
        QVERIFY(answered.wait(10000));
        QVERIFY(session.bootstrapAnswered());
        QVERIFY(session.booting());
        QCOMPARE(session.state(), SessionState::booting);
        QVERIFY(!session.signedIn());
        QVERIFY(!session.hasError());
        QCOMPARE(changed.count(), 1); // the start only
        // Waits for the pause to end; only then do the state and the second notification appear.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        QCOMPARE(session.state(), SessionState::authenticated);
        QVERIFY(session.signedIn());
        QCOMPARE(changed.count(), 2);
    }

    void startWithBackendDown() {
        // closedPort gives a port with nothing listening, so both requests fail to connect. The
        // session still ends as a guest with no error, no config and exactly two notifications.
        Harness h(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        await(h.session.bootstrap());
        QCOMPARE(h.session.state(), SessionState::guest);
        QVERIFY(!h.session.error());
        QVERIFY(!h.services->config());
        QCOMPARE(h.spy.count(), 2);
    }

    // A backend that never answers one of the two start-up requests: the bootstrap still
    // ends (as a guest, the configuration fetched when it answers), so the splash goes.
    void startWithStalledBackend_data() {
        QTest::addColumn<bool>("profileStalls");
        QTest::addColumn<bool>("configStalls");
        QTest::newRow("profile never answers") << true << false;
        QTest::newRow("configuration never answers") << false << true;
        QTest::newRow("neither answers") << true << true;
    }

    void startWithStalledBackend() {
        QFETCH(bool, profileStalls);
        QFETCH(bool, configStalls);
        // 600000 ms, far beyond the 1000 ms total timeout, so a stalled route ends only through
        // the reply policy's limits.
        const int never = 10 * 60 * 1000;
        FakeBackend backend;
        FakeReply profile = FakeReply::envelope(false, "Unauthorized", nullptr, 401);
        profile.delayMs = profileStalls ? never : 0;
        FakeReply config = FakeReply::envelope(true, "ok", OJ{{"assets_url", "http://a/"}});
        config.delayMs = configStalls ? never : 0;
        backend.on("/api/user/device-profile", profile);
        backend.on("/v1/config/get", config);
        BackendReplyPolicy replies;
        // Head and idle timeouts of 300 ms and a total of 1000 ms bound each request. withReplies
        // puts this policy in place of the default.
        replies.limits.headTimeout = 300ms;
        replies.limits.idleTimeout = 300ms;
        replies.limits.totalTimeout = 1000ms;
        Harness h(backend.baseUrl(), replies);

        await(h.session.bootstrap());
        QCOMPARE(h.session.state(), SessionState::guest);
        QVERIFY(!h.session.error());
        // Config is requested once even when it stalls, so nothing retries it.
        QCOMPARE(backend.requestsTo("/v1/config/get").size(), 1);
        // The configuration is present only when its route answered within the limits.
        QCOMPARE(h.services->config().has_value(), !configStalls);
        QCOMPARE(h.spy.count(), 2);
    }

    void startWithMalformedAccount() {
        FakeBackend backend;
        // device_limit as a string makes the profile fail to parse. The session stays a guest and
        // reports the parse error text, which is matched by prefix.
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", OJ{{"device_limit", "3"}}));
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", OJ{{"live_tabs", 5}}));
        Harness h(backend.baseUrl());
        await(h.session.bootstrap());
        QCOMPARE(h.session.state(), SessionState::guest);
        QVERIFY(h.session.errorText().startsWith("type 'String' is not a subtype of type 'int?'"));
        QVERIFY(!h.services->config()); // a malformed configuration is ignored
    }

    void signIn_data() {
        // Each row gives a login HTTP status and body, plus the expected success and error text.
        // For example, a 401 without a message must read "Sessions expired", and a 503 "Error ->
        // Error".
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << 200
                                  << QByteArray::fromStdString(OJ{
                                         {"status", true},
                                         {"message", "hi"},
                                         {"data",
                                          {{"access_token", "a"},
                                           {"refresh_token", "r"},
                                           {"auth", kAccount}}}}.dump())
                                  << true << "";
        QTest::newRow("rejected envelope")
            << 200 << QByteArray(R"({"status": false, "message": "Wrong password"})") << false
            << "Wrong password";
        QTest::newRow("401 with message")
            << 401 << QByteArray(R"({"status": false, "message": "Banned"})") << false << "Banned";
        QTest::newRow("401 without message") << 401 << QByteArray("{}") << false << "Sessions expired";
        QTest::newRow("server error") << 503 << QByteArray("{}") << false << "Error -> Error";
    }

    void signIn() {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, error);

        FakeBackend backend;
        backend.on("/api/user/login", FakeReply{httpStatus, "application/json", body});
        Harness h(backend.baseUrl());
        // bootstrap never runs in this test, so a failed login leaves the state at booting rather
        // than guest.
        await(h.services->apiClient().saveTokens("old", "old"));
        QCOMPARE(await(h.session.login("pw", "mya")), ok);
        QCOMPARE(h.spy.count(), 2); // busy, then the outcome
        QVERIFY(!h.session.busy());
        QCOMPARE(h.session.signedIn(), ok);
        QCOMPARE(h.session.errorText(), error);
        QCOMPARE(h.session.state(), ok ? SessionState::authenticated : SessionState::booting);
        // The login body must carry the device model and platform taken from testPlatform.
        const OJ sent = backend.requestsTo("/api/user/login").at(0).json();
        QCOMPARE(sent["device_model"], "Test Machine");
        QCOMPARE(sent["platform"], "linux");
    }

    void signUpSignsIn() {
        FakeBackend backend;
        backend.on("/api/user/register", FakeReply::envelope(true, "Created"));
        backend.on("/api/user/login",
                   FakeReply::envelope(
                       true, "hi", OJ{{"access_token", "a"}, {"refresh_token", "r"}, {"auth", kAccount}}));
        Harness h(backend.baseUrl());
        // Registration counts as done only after the login that follows it. That means one login
        // request, and the access token "a" in the secure store.
        QVERIFY(await(h.session.registerAccount("pw", "mya")));
        QCOMPARE(h.session.state(), SessionState::authenticated);
        QCOMPARE(backend.requestsTo("/api/user/login").size(), 1);
        QCOMPARE(h.secure->peek("ACCESS_TOKEN"), QStringLiteral("a"));

        // A later error is cleared by clearError, once.
        backend.on("/api/user/register", FakeReply::envelope(false, "Name taken"));
        // The register route now answers with a false envelope, so no login follows and its
        // message becomes the error text.
        QVERIFY(!await(h.session.registerAccount("pw", "mya")));
        QCOMPARE(h.session.errorText(), QStringLiteral("Name taken"));
        const int before = h.spy.count();
        // The second call finds no error and sends nothing, so the count rises by one.
        h.session.clearError();
        h.session.clearError();
        QCOMPARE(h.spy.count(), before + 1);
        QVERIFY(!h.session.hasError());
    }

    void logout() {
        FakeBackend backend;
        backend.on("/api/user/logout", FakeReply::envelope(false, "whatever", nullptr, 500));
        Harness h(backend.baseUrl());
        await(h.services->apiClient().saveTokens("a", "r"));

        // With true, logout sends nothing to the backend. It still removes both tokens, ends as a
        // guest and notifies twice.
        await(h.session.logout(true));
        QVERIFY(backend.requests().isEmpty());
        QCOMPARE(h.spy.count(), 2);
        QVERIFY(!h.secure->peek("ACCESS_TOKEN"));
        QVERIFY(!h.secure->peek("REFRESH_TOKEN"));
        QCOMPARE(h.session.state(), SessionState::guest);

        // A failing logout request does not stop signing out.
        await(h.services->apiClient().saveTokens("a", "r"));
        // The default logout posts the device id to the logout route. The route's 500 answer does
        // not stop the tokens from being cleared.
        await(h.session.logout());
        QCOMPARE(backend.requestsTo("/api/user/logout").size(), 1);
        QCOMPARE(backend.requestsTo("/api/user/logout").at(0).json()["device_id"], "GUID-1234");
        QVERIFY(!h.secure->peek("ACCESS_TOKEN"));
        QCOMPARE(h.spy.count(), 4);

        // And neither does an unreachable backend.
        Harness down(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // A harness on a closed port: the logout request cannot connect, yet the session still
        // ends as a guest.
        await(down.session.logout());
        QCOMPARE(down.session.state(), SessionState::guest);
    }

    void refreshProfile() {
        FakeBackend backend;
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", kAccount));
        Harness h(backend.baseUrl());
        // A successful refresh sets the account and notifies exactly once.
        await(h.session.refreshProfile());
        QCOMPARE(h.session.account()->name, QStringLiteral("mya"));
        QCOMPARE(h.spy.count(), 1);

        backend.on("/api/user/device-profile", FakeReply::envelope(false, "nope"));
        // A false envelope without a 401 leaves the account in place and sends no signal.
        await(h.session.refreshProfile());
        QCOMPARE(h.spy.count(), 1);
        QVERIFY(h.session.account());

        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", OJ{{"is_banned", "no"}}));
        // is_banned as a string makes refreshProfile throw TypeError, and the earlier account
        // stays.
        QVERIFY_THROWS_EXCEPTION(TypeError, await(h.session.refreshProfile()));
        QVERIFY(h.session.account());

        backend.on("/api/user/device-profile", FakeReply::envelope(false, "gone", nullptr, 401));
        // A 401 signs out locally, leaving a guest with no account.
        await(h.session.refreshProfile());
        QCOMPARE(h.session.state(), SessionState::guest);
        QVERIFY(!h.session.account());
        QVERIFY(backend.requestsTo("/api/user/logout").isEmpty()); // local only
    }

    void containerCreation() {
        FakeBackend backend;
        auto preferences = std::make_shared<MemoryPreferences>();
        const std::unique_ptr<DesktopServices> services =
            await(DesktopServices::create(testPlatform(backend.baseUrl(), preferences)));
        // Creation reads preferences and identity but must send no request.
        QVERIFY(backend.requests().isEmpty()); // nothing sent while creating
        QCOMPARE(&services->preferences(), preferences.get());
        QCOMPARE(services->identity().deviceId(), QStringLiteral("GUID-1234"));
        QVERIFY(services->http());
        QVERIFY(!services->config());
        QCOMPARE(services->apiClient().http(), services->http());
        // The worker API URL is the backend base URL with "/v1" appended.
        QCOMPARE(services->apiClient().endpoints().workerApiUrl(), backend.baseUrl() + "/v1");

        PlatformServices broken = testPlatform(backend.baseUrl());
        // The preferences factory throws, and create must pass the exception on. Its text is the
        // bare message, with no prefix added.
        broken.preferences = []() -> std::shared_ptr<platform::Preferences> {
            throw platform::PreferencesError("preferences unavailable");
        };
        try {
            await(DesktopServices::create(broken));
            QFAIL("creation must fail without preferences");
        } catch (const std::exception &e) {
            QCOMPARE(errorText(e), QStringLiteral("preferences unavailable"));
        }
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, whose event loop the network requests and the
// controller's pause need.
QTEST_GUILESS_MAIN(SessionControllerTest)
#include "test_session_controller.moc"
