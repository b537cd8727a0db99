/*
 * Tests the account, config, match and channel services that sit on one TarvoApiClient, all driven
 * against a FakeBackend. Apis builds the client with in-memory stores and passes it by reference
 * to all four services, so they share its session tokens. run() drives each coroutine to its
 * result through await, letting exceptions escape into QVERIFY_THROWS_EXCEPTION. The tests check
 * the method, body and query each service sends, how payloads map to models, and which malformed
 * payloads throw TypeError or FormatException and which are kept as raw JSON.
 */
#include "fake_backend.h"
#include "test_platform.h"

#include "shared/api/account_api.h"
#include "shared/api/api_session_expired_exception.h"
#include "shared/api/channel_api.h"
#include "shared/api/config_api.h"
#include "shared/api/match_api.h"
#include "shared/util/errors.h"

#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;
using OJ = nlohmann::ordered_json;

namespace {

// Fields are built in declaration order: http and both stores come before client, which the four
// services then take by reference. The SessionStore is held only by the client, so tests read
// tokens through secure->peek.
struct Apis {
    explicit Apis(const FakeBackend &backend)
        : preferences(std::make_shared<MemoryPreferences>())
        , secure(std::make_shared<platform::MemorySecureStore>())
        , client(&http, std::make_shared<SessionStore>(preferences, secure),
                 TarvoEndpoints(backend.baseUrl() + "/", backend.baseUrl()), "tarvo_demo_k")
        , account(client)
        , config(client)
        , matches(client)
        , channels(client)
    {
    }

    QNetworkAccessManager http;
    std::shared_ptr<MemoryPreferences> preferences;
    std::shared_ptr<platform::MemorySecureStore> secure;
    TarvoApiClient client;
    AccountApi account;
    ConfigApiService config;
    MatchApi matches;
    ChannelApi channels;
};

// Deduces T from the task so each call site reads as one expression; exceptions from the task
// propagate.
template <class T>
T run(QCoro::Task<T> task)
{
    return await(std::move(task));
}

// The default auth is a well-formed account; signInFailures passes a malformed one to show what
// happens after the tokens are accepted.
OJ signInPayload(OJ auth = OJ{{"_id", "u1"}, {"name", "mya"}, {"device_limit", 3}, {"devices", OJ::array()}})
{
    return OJ{{"access_token", "acc"}, {"refresh_token", "ref"}, {"auth", std::move(auth)}};
}

// A channel with no name shows as "?" so it still takes its place in an order comparison.
QStringList names(const QList<ChannelModel> &channels)
{
    QStringList out;
    for (const ChannelModel &c : channels) {
        out.append(c.name.value_or("?"));
    }
    return out;
}

} // namespace

class BackendApisTest : public QObject {
    Q_OBJECT

private slots:
    void signInStoresTokensAndParsesAccount()
    {
        FakeBackend backend;
        backend.on("/api/user/login", FakeReply::envelope(true, "Welcome", signInPayload()));
        Apis apis(backend);
        const ResponseModel reply = run(apis.account.login("dev-1", "Box", "pw", "linux", "mya"));
        QVERIFY(reply.status);
        QCOMPARE(reply.message, QStringLiteral("Welcome"));
        QCOMPARE(reply.get<AccountModel>()->name, QStringLiteral("mya"));
        // The tokens land in the secure store under the keys ACCESS_TOKEN and REFRESH_TOKEN.
        QCOMPARE(apis.secure->peek("ACCESS_TOKEN"), QStringLiteral("acc"));
        QCOMPARE(apis.secure->peek("REFRESH_TOKEN"), QStringLiteral("ref"));

        const SeenRequest sent = backend.requests().at(0);
        QCOMPARE(sent.method, QByteArray("POST"));
        // The body's key order (name, password, device_model, device_id, platform) differs from
        // login's argument order (device id, model, password, platform, name).
        QCOMPARE(sent.body, QByteArray(R"({"name":"mya","password":"pw","device_model":"Box","device_id":"dev-1",)"
                                       R"("platform":"linux"})"));
    }

    void signInFailures()
    {
        FakeBackend backend;
        Apis apis(backend);
        // A rejected sign-in comes back unchanged and stores nothing.
        backend.on("/api/user/login", FakeReply::envelope(false, "Wrong password"));
        ResponseModel reply = run(apis.account.login("d", "m", "pw", "linux", "n"));
        QCOMPARE(reply.status, false);
        QCOMPARE(reply.message, QStringLiteral("Wrong password"));
        QVERIFY(!apis.secure->peek("ACCESS_TOKEN"));

        // A payload that is not an object is left as it is.
        backend.on("/api/user/login", FakeReply::envelope(true, "ok", OJ::array({1})));
        reply = run(apis.account.login("d", "m", "pw", "linux", "n"));
        QVERIFY(reply.json() && reply.json()->is_array());

        // Tokens that are not texts fail before anything is stored.
        backend.on("/api/user/login", FakeReply::envelope(true, "ok", OJ{{"access_token", 1}, {"refresh_token", "r"}}));
        // A numeric access token throws TypeError before either token is saved.
        QVERIFY_THROWS_EXCEPTION(TypeError, run(apis.account.login("d", "m", "pw", "linux", "n")));
        QVERIFY(!apis.secure->peek("ACCESS_TOKEN"));

        // Valid tokens with a malformed account: the tokens stay, the call fails.
        backend.on("/api/user/login", FakeReply::envelope(true, "ok", signInPayload(OJ{{"device_limit", "3"}})));
        QVERIFY_THROWS_EXCEPTION(TypeError, run(apis.account.login("d", "m", "pw", "linux", "n")));
        QCOMPARE(apis.secure->peek("ACCESS_TOKEN"), QStringLiteral("acc"));

        // A 401 to the sign-in throws with the backend's message.
        backend.on("/api/user/login", FakeReply::envelope(false, "Device limit reached", nullptr, 401));
        try {
            run(apis.account.login("d", "m", "pw", "linux", "n"));
            QFAIL("401 must throw");
        } catch (const ApiSessionExpiredException &e) {
            QCOMPARE(e.message(), QStringLiteral("Device limit reached"));
        }
    }

    void signUpIsFollowedByExactlyOneSignIn()
    {
        FakeBackend backend;
        backend.on("/api/user/register", FakeReply::envelope(true, "Created"));
        backend.on("/api/user/login", FakeReply::envelope(true, "Welcome", signInPayload()));
        Apis apis(backend);
        // Registration succeeds, then login runs with the same device id, name and password, and
        // its reply is what registerAccount returns.
        const ResponseModel reply = run(apis.account.registerAccount("dev-9", "Box", "pw", "linux", "new"));
        QVERIFY(reply.status);
        QCOMPARE(reply.message, QStringLiteral("Welcome"));
        QVERIFY(reply.get<AccountModel>());
        // The registration body carries only name and password; device details go only to the
        // sign-in.
        QCOMPARE(backend.requestsTo("/api/user/register").at(0).body, QByteArray(R"({"name":"new","password":"pw"})"));
        const QList<SeenRequest> logins = backend.requestsTo("/api/user/login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.at(0).json()["device_id"], "dev-9");
        QCOMPARE(logins.at(0).json()["name"], "new");
        QCOMPARE(logins.at(0).json()["password"], "pw");

        // The login route stays registered, so any unwanted sign-in after the rejected
        // registration would be recorded and fail the isEmpty check.
        backend.clearRequests();
        backend.on("/api/user/register", FakeReply::envelope(false, "Name taken"));
        const ResponseModel rejected = run(apis.account.registerAccount("dev-9", "Box", "pw", "linux", "new"));
        QCOMPARE(rejected.message, QStringLiteral("Name taken"));
        QVERIFY(backend.requestsTo("/api/user/login").isEmpty());
    }

    void deviceCalls()
    {
        FakeBackend backend;
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", OJ{{"name", "mya"}, {"devices", nullptr}}));
        backend.on("/api/user/logout", FakeReply::envelope(true, "bye"));
        backend.on("/api/user/remove-device", FakeReply::envelope(true, "removed"));
        Apis apis(backend);

        const ResponseModel profile = run(apis.account.deviceProfile("dev-1"));
        QCOMPARE(profile.get<AccountModel>()->name, QStringLiteral("mya"));
        // A null devices field gives an empty optional rather than an error.
        QVERIFY(!profile.get<AccountModel>()->devices);
        QCOMPARE(backend.requests().at(0).body, QByteArray(R"({"device_id":"dev-1"})"));

        // An array payload is not parsed as an account; the success is kept with the raw array.
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", OJ::array({1})));
        const ResponseModel list = run(apis.account.deviceProfile("dev-1"));
        QVERIFY(list.status);
        QVERIFY(list.json() && list.json()->is_array());

        QCOMPARE(run(apis.account.logout("dev-1")).message, QStringLiteral("bye"));
        QCOMPARE(backend.requestsTo("/api/user/logout").at(0).method, QByteArray("POST"));
        QCOMPARE(run(apis.account.removeDevice("dev-2")).message, QStringLiteral("removed"));
        const SeenRequest removal = backend.requestsTo("/api/user/remove-device").at(0);
        // Device removal goes out as PATCH with the device id in the body, while logout uses POST.
        QCOMPARE(removal.method, QByteArray("PATCH"));
        QCOMPARE(removal.body, QByteArray(R"({"device_id":"dev-2"})"));
    }

    void configuration()
    {
        FakeBackend backend;
        backend.on("/v1/config/get", FakeReply::envelope(true, "ok", OJ{{"assets_url", "http://a/"}}));
        Apis apis(backend);
        const ResponseModel reply = run(apis.config.get("linux"));
        QCOMPARE(reply.get<ConfigModel>()->assetsUrl, QStringLiteral("http://a/"));
        QCOMPARE(backend.requests().at(0).method, QByteArray("GET"));
        // The platform goes in the GET query, not in a body.
        QCOMPARE(backend.requests().at(0).rawQuery, QByteArray("platform=linux"));

        // A slider whose createdAt is "x" makes parsing throw FormatException rather than
        // TypeError.
        backend.on("/v1/config/get",
                   FakeReply::envelope(true, "ok", OJ{{"carousel_sliders", OJ::array({OJ{{"createdAt", "x"}}})}}));
        QVERIFY_THROWS_EXCEPTION(FormatException, run(apis.config.get("linux")));
        // A failed envelope is returned with its message instead of throwing.
        backend.on("/v1/config/get", FakeReply::envelope(false, "maintenance"));
        QCOMPARE(run(apis.config.get("linux")).message, QStringLiteral("maintenance"));
    }

    void matchLists()
    {
        FakeBackend backend;
        Apis apis(backend);
        // today is replaced with a fixed day, so the request body's date field is predictable.
        apis.matches.today = [] { return QDate(2026, 3, 7); };
        const OJ matches = OJ::array({OJ{{"id", "m1"}, {"home_team", "A"}}, OJ{{"id", "m2"}}});
        const QString tab = backend.baseUrl() + "/v1/tab/live";

        // Matches may come wrapped under a "matches" key or as a bare array; both give the same
        // two models.
        for (const OJ &data : {OJ{{"matches", matches}}, matches}) {
            backend.on("/v1/tab/live", FakeReply::envelope(true, "ok", data));
            const ResponseModel reply = run(apis.matches.get(tab));
            QCOMPARE(reply.get<QList<MatchModel>>()->size(), 2);
            QCOMPARE(reply.get<QList<MatchModel>>()->at(1).id, QStringLiteral("m2"));
        }
        // The date is sent in year-month-day form in a POST body.
        QCOMPARE(backend.requests().at(0).body, QByteArray(R"({"date":"2026-03-07"})"));

        // An empty object, a non-array "matches" and a null payload each give an empty list rather
        // than an error.
        for (const OJ &data : {OJ::object(), OJ{{"matches", "none"}}, OJ(nullptr)}) {
            backend.on("/v1/tab/live", FakeReply::envelope(true, "ok", data));
            QVERIFY(run(apis.matches.get(tab)).get<QList<MatchModel>>()->isEmpty());
        }
        // A live_now given as text throws TypeError.
        backend.on("/v1/tab/live", FakeReply::envelope(true, "ok", OJ::array({OJ{{"live_now", "yes"}}})));
        QVERIFY_THROWS_EXCEPTION(TypeError, run(apis.matches.get(tab)));
        // When status is false the array is not turned into models, but it stays available as raw
        // JSON.
        backend.on("/v1/tab/live", FakeReply::envelope(false, "closed", matches));
        const ResponseModel failed = run(apis.matches.get(tab));
        QVERIFY(failed.json() && failed.json()->is_array());
    }

    void streamLinks()
    {
        FakeBackend backend;
        const OJ links = OJ::array({OJ{{"url", "https://s/1.m3u8"}, {"type", "normal"}}});
        backend.on("/v1/match/streams", FakeReply::envelope(true, "ok", links));
        backend.on("/v1/highlight/streams", FakeReply::envelope(true, "ok", OJ{{"links", links}}));
        backend.on("/v1/auto/streams", FakeReply::envelope(true, "ok", links));
        Apis apis(backend);

        // false selects the match route, and the body carries match_id.
        const ResponseModel live = run(apis.matches.mainStreams("m1", false));
        QCOMPARE(live.get<QList<LinkModel>>()->at(0).url, QStringLiteral("https://s/1.m3u8"));
        QCOMPARE(backend.requestsTo("/v1/match/streams").at(0).body, QByteArray(R"({"match_id":"m1"})"));
        // An object payload stays an object.
        const ResponseModel highlight = run(apis.matches.mainStreams("h1", true));
        QVERIFY(highlight.json() && highlight.json()->is_object());

        const ResponseModel automatic = run(apis.matches.streams("m9", {"s1", "s2"}, "football"));
        QCOMPARE(automatic.get<QList<LinkModel>>()->size(), 1);
        // The body keys come out in the order type, streamers, id.
        QCOMPARE(backend.requestsTo("/v1/auto/streams").at(0).body,
                 QByteArray(R"({"type":"football","streamers":["s1","s2"],"id":"m9"})"));
    }

    void channelOrderAndAddress()
    {
        FakeBackend backend;
        // A and C have no sort, so each takes its list position (0 and 2), while D's sort of 1
        // places it between them. Ascending keys give E, A, D, C, B.
        const OJ channels = OJ::array({OJ{{"name", "A"}}, OJ{{"name", "B"}, {"sort", 5}}, OJ{{"name", "C"}},
                                       OJ{{"name", "D"}, {"sort", 1}}, OJ{{"name", "E"}, {"sort", -1}}});
        backend.on("/v1/channel/get", FakeReply::envelope(true, "ok", OJ{{"channels", channels}}));
        backend.on("/v1/channel/sports", FakeReply::envelope(true, "ok", channels));
        Apis apis(backend);

        // Keys: A 0, B 5, C 2, D 1, E -1.
        const QStringList expected{"E", "A", "D", "C", "B"};
        // A blank address falls back to the default channel route and is fetched with GET.
        QCOMPARE(names(*run(apis.channels.get("   ")).get<QList<ChannelModel>>()), expected);
        QCOMPARE(backend.requests().at(0).path, QStringLiteral("/v1/channel/get"));
        QCOMPARE(backend.requests().at(0).method, QByteArray("GET"));
        // Spaces around a full URL are trimmed, and a bare array sorts the same as the wrapped
        // form.
        QCOMPARE(names(*run(apis.channels.get(" " + backend.baseUrl() + "/v1/channel/sports ")).get<QList<ChannelModel>>()),
                 expected);

        // A null channels field gives an empty list.
        backend.on("/v1/channel/get", FakeReply::envelope(true, "ok", OJ{{"channels", nullptr}}));
        QVERIFY(run(apis.channels.get("")).get<QList<ChannelModel>>()->isEmpty());
        // A numeric _id throws TypeError.
        backend.on("/v1/channel/get", FakeReply::envelope(true, "ok", OJ::array({OJ{{"_id", 7}}})));
        QVERIFY_THROWS_EXCEPTION(TypeError, run(apis.channels.get("")));
    }
};

QTEST_GUILESS_MAIN(BackendApisTest)
#include "test_backend_apis.moc"
