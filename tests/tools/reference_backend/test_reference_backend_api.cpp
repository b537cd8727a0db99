// The client library against the real reference backend over HTTP: the account rules, the
// sample accounts, the access code, bad bodies, content that parses into the client's
// records, and the choice of app message.
#include "backend_process.h"
#include "test_platform.h"

#include "shared/api/account_api.h"
#include "shared/api/api_session_expired_exception.h"
#include "shared/api/channel_api.h"
#include "shared/api/config_api.h"
#include "shared/api/match_api.h"
#include "shared/util/iso_date_time.h"

#include <QFile>
#include <QJsonArray>
#include <QUrlQuery>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// The access code each Device and call() sends unless told otherwise; theAccessCodeIsRequired
// shows the backend refusing anything else.
const QByteArray kAccessCode = "tarvo_demo_k";

// One installation of the app: its own token store and client.
struct Device {
    // Each Device gets fresh in-memory preferences and a fresh secure store, so tokens never pass
    // between devices. client takes the address of http, which is constructed first because it is
    // declared first; reordering the members would hand client an unconstructed manager.
    Device(const QString &baseUrl, QByteArray accessCode = kAccessCode)
        : secure(std::make_shared<platform::MemorySecureStore>())
        , client(&http, std::make_shared<SessionStore>(std::make_shared<MemoryPreferences>(), secure),
                 TarvoEndpoints(baseUrl, baseUrl), std::move(accessCode))
        , account(client)
        , config(client)
        , matches(client)
        , channels(client) {}

    QNetworkAccessManager http;
    std::shared_ptr<platform::MemorySecureStore> secure;
    TarvoApiClient client;
    AccountApi account;
    ConfigApiService config;
    MatchApi matches;
    ChannelApi channels;
};

// A missing device list gives an empty result. A device without an id adds an empty string, so
// positions still line up with the account's list.
QStringList deviceIds(const AccountModel &account) {
    QStringList out;
    for (const Devices &device : account.devices.value_or(QList<Devices>())) {
        out.append(device.deviceId.value_or(QString()));
    }
    return out;
}

// The channel address of a tab, with "source" added for admin-sourced tabs (the home page's rule).
QString channelUrlFor(const TabModel &tab) {
    QUrl url(tab.url.value_or(QString()).trimmed());
    // The source kind is compared trimmed and case-insensitively; a blank source key leaves the
    // address as it is.
    if (tab.sourceType.value_or(QString()).trimmed().toLower() == QStringLiteral("admin") &&
        !tab.sourceKey.value_or(QString()).trimmed().isEmpty()) {
        QUrlQuery query(url);
        // A source already in the query wins. For example, ".../v1/channels/picks" with sourceType
        // " Admin " and sourceKey "team" becomes ".../v1/channels/picks?source=team".
        if (!query.hasQueryItem(QStringLiteral("source"))) {
            query.addQueryItem(QStringLiteral("source"), tab.sourceKey->trimmed());
            url.setQuery(query);
        }
    }
    return url.toString();
}

// A link's address and headers: the pipe part decoded, then the link's own fields.
QPair<QString, QList<QPair<QByteArray, QByteArray>>> requestFor(const LinkModel &link) {
    // Everything after the first '|' is treated as '&'-joined, URL-encoded header pairs.
    const QString text = link.url.value_or(QString()).trimmed();
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    QList<QPair<QByteArray, QByteArray>> headers;
    if (bar >= 0) {
        for (const QString &pair : text.mid(bar + 1).split(QLatin1Char('&'))) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            const auto decode = [](QString part) {
                // '+' turns into a space before percent-decoding, as in form encoding:
                // "User-Agent=Mozilla%2F5.0+X" gives the value "Mozilla/5.0 X".
                return QUrl::fromPercentEncoding(part.replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1())
                    .toUtf8();
            };
            headers.append(qMakePair(decode(pair.left(eq)), decode(pair.mid(eq + 1))));
        }
    }
    // The link's own Referer and User-Agent come after any pipe headers, so the same name can
    // appear twice.
    if (!link.referer.value_or(QString()).trimmed().isEmpty()) {
        headers.append(QPair<QByteArray, QByteArray>("Referer", link.referer->trimmed().toUtf8()));
    }
    if (!link.userAgent.value_or(QString()).trimmed().isEmpty()) {
        headers.append(QPair<QByteArray, QByteArray>("User-Agent", link.userAgent->trimmed().toUtf8()));
    }
    // Without a bar, the whole trimmed text is the address and the header list holds only the
    // link's own fields.
    return {bar >= 0 ? text.left(bar).trimmed() : text, headers};
}

// True when `initials` are the first letters of words of `name`, in order, beginning with its
// first word: "HC" for "Harbor City FC", "RT" for "River City Titans".
bool initialsOf(const QString &name, const QString &initials) {
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    // The first initial must match the first word exactly, so initials are expected in upper case;
    // an empty name or empty initials fail. SkipEmptyParts guarantees every word has a first
    // letter.
    if (initials.isEmpty() || words.isEmpty() || words.first().front().toUpper() != initials.front()) {
        return false;
    }
    qsizetype matched = 1;
    // Words may be skipped, but initials may not. "River City Titans" with "RT": R matches, City
    // does not match T, Titans does, and matched reaches 2.
    for (qsizetype w = 1; w < words.size() && matched < initials.size(); ++w) {
        matched += words[w].front().toUpper() == initials.at(matched);
    }
    // Every initial must be consumed; "HCX" for "Harbor City FC" stops at 2 of 3 and fails.
    return matched == initials.size();
}

} // namespace

class ReferenceBackendApiTest : public QObject {
    Q_OBJECT

private:
    // One backend serves the whole test case, from initTestCase to cleanupTestCase; tests that
    // need other start options start their own.
    std::unique_ptr<BackendProcess> m_backend;
    QString m_base;

    // Passing headers replaces the default list, access code included, so a test can send none or
    // a wrong code. Content-Type is always appended.
    HttpResult call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                    QList<QPair<QByteArray, QByteArray>> headers = {{"access-code", kAccessCode}}) {
        headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return httpRequest(method, m_base + path, headers, body);
    }

private slots:
    void initTestCase() {
        // No arguments means the database and cache go into the backend's own temporary folder.
        m_backend = std::make_unique<BackendProcess>();
        QVERIFY(m_backend->start());
        m_base = m_backend->baseUrl();
    }

    void accountsKeepTheirDeviceList() {
        Device one(m_base);
        // The sign-up itself must succeed before any token or list can be checked; its message is
        // printed if not.
        ResponseModel reply =
            await(one.account.registerAccount("dev-1", "Box One", "secret-one", "linux", "Mya"));
        QVERIFY2(reply.status, qPrintable(reply.message));
        // A sign-up signs the device in: the tokens are stored and the device is listed.
        QVERIFY(one.secure->peek("ACCESS_TOKEN").has_value());
        const QString firstToken = *one.secure->peek("ACCESS_TOKEN");
        QCOMPARE(reply.get<AccountModel>()->name, QStringLiteral("Mya"));
        QCOMPARE(deviceIds(*reply.get<AccountModel>()), QStringList{"dev-1"});

        reply = await(one.account.deviceProfile("dev-1"));
        QVERIFY2(reply.status, qPrintable(reply.message));
        const AccountModel profile = *reply.get<AccountModel>();
        // A new account gets a limit of 3 devices, and the registering device's model, platform
        // and last activity come back in the profile.
        QCOMPARE(profile.deviceLimit.value_or(0), qint64(3));
        QCOMPARE(profile.devices->at(0).deviceModel, QStringLiteral("Box One"));
        QCOMPARE(profile.devices->at(0).platform, QStringLiteral("linux"));
        QVERIFY(parseIsoDateTime(profile.devices->at(0).lastActive.value_or(QString())).has_value());

        Device two(m_base), three(m_base), four(m_base);
        // The lower-case name still signs in, so names match regardless of case.
        QVERIFY(
            await(two.account.login("dev-2", "Box Two", "secret-one", "linux", "mya")).status); // any case
        QVERIFY(await(three.account.login("dev-3", "Laptop", "secret-one", "mac", "Mya")).status);
        reply = await(four.account.login("dev-4", "Box Four", "secret-one", "linux", "Mya"));
        // dev-1, dev-2 and dev-3 already hold all 3 places, so the fourth login is refused, with
        // "3 of 3" in the message and no token stored.
        QVERIFY(!reply.status);
        QVERIFY2(reply.message.startsWith(QStringLiteral("Device limit reached")), qPrintable(reply.message));
        QVERIFY(reply.message.contains(QStringLiteral("3 of 3")));
        QVERIFY(!four.secure->peek("ACCESS_TOKEN").has_value());

        // Removing a device revokes its session at once.
        reply = await(one.account.removeDevice("dev-2"));
        QVERIFY2(reply.status, qPrintable(reply.message));
        // dev-1 removing dev-2 ends dev-2's session: the client raises ApiSessionExpiredException
        // and drops the stored access token.
        QVERIFY_THROWS_EXCEPTION(ApiSessionExpiredException, await(two.account.deviceProfile("dev-2")));
        QVERIFY(!two.secure->peek("ACCESS_TOKEN").has_value());
        // The place dev-2 freed now lets dev-4 in.
        QVERIFY(await(four.account.login("dev-4", "Box Four", "secret-one", "linux", "Mya")).status);
        reply = await(one.account.removeDevice("dev-2"));
        // Removing the same device a second time fails with a message rather than succeeding
        // silently.
        QVERIFY(!reply.status); // already gone
        QVERIFY(!reply.message.isEmpty());

        // Signing in again on a known device replaces its tokens.
        Device oneAgain(m_base);
        QVERIFY(await(oneAgain.account.login("dev-1", "Box One", "secret-one", "linux", "Mya")).status);
        // The new login for dev-1 receives a different token, and the token the first Device still
        // holds stops working.
        QVERIFY(*oneAgain.secure->peek("ACCESS_TOKEN") != firstToken);
        QVERIFY_THROWS_EXCEPTION(ApiSessionExpiredException, await(one.account.deviceProfile("dev-1")));

        // Logout removes the calling device only.
        QVERIFY(await(three.account.logout("dev-3")).status);
        QVERIFY_THROWS_EXCEPTION(ApiSessionExpiredException, await(three.account.deviceProfile("dev-3")));
        reply = await(oneAgain.account.deviceProfile("dev-1"));
        QVERIFY2(reply.status, qPrintable(reply.message));
        // dev-2 was removed and dev-3 logged out, leaving dev-1 and dev-4 in that order.
        QCOMPARE(deviceIds(*reply.get<AccountModel>()), QStringList({"dev-1", "dev-4"}));

        // A token speaks for its own device only.
        reply = await(oneAgain.account.deviceProfile("dev-4"));
        // Using dev-1's token to ask about dev-4 gives a failed envelope rather than an expired
        // session.
        QVERIFY(!reply.status);

        // Neither the password nor any token is in the database file in clear.
        QFile db(m_backend->folder() + QStringLiteral("/accounts.sqlite"));
        QVERIFY(db.open(QIODevice::ReadOnly));
        const QByteArray bytes = db.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains("secret-one"));
        QVERIFY(!bytes.contains(oneAgain.secure->peek("ACCESS_TOKEN")->toLatin1()));
        QVERIFY(!bytes.contains(four.secure->peek("REFRESH_TOKEN")->toLatin1()));
    }

    // The bundled sample accounts show the account panel's cases: one at its device limit
    // (signing in is refused), one below it (signing in takes its last place), a banned one;
    // their devices run on every platform the panel draws, one never reported its activity.
    void sampleAccountsCoverTheAccountPanel() {
        QFile file(QStringLiteral(TARVO_REFERENCE_DATA_DIR "/accounts.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray seeds = QJsonDocument::fromJson(file.readAll()).object().value("accounts").toArray();
        int atLimit = 0, belowLimit = 0, banned = 0, unknownActivity = 0;
        QSet<QString> platforms;
        for (const QJsonValue &entry : seeds) {
            const QJsonObject seed = entry.toObject();
            const QString name = seed.value("name").toString();
            // A seed without device_limit counts as 3, and the account's reported limit must equal
            // this value.
            const int limit = seed.value("device_limit").toInt(3);
            const qsizetype seeded = seed.value("devices").toArray().size();
            for (const QJsonValue &known : seed.value("devices").toArray()) {
                platforms.insert(known.toObject().value("platform").toString());
            }
            Device device(m_base);
            const ResponseModel reply =
                await(device.account.login(QStringLiteral("dev-panel-") + name, "Test box",
                                           seed.value("password").toString(), "linux", name));
            // A seed whose seeded devices already fill its limit (2 of 2, say) must refuse the
            // login; the rest of the checks are skipped for it.
            if (seeded >= limit) {
                ++atLimit;
                QVERIFY(!reply.status);
                QVERIFY2(reply.message.startsWith(QStringLiteral("Device limit reached")),
                         qPrintable(reply.message));
                continue;
            }
            QVERIFY2(reply.status, qPrintable(name + QStringLiteral(": ") + reply.message));
            const AccountModel account = *reply.get<AccountModel>();
            QCOMPARE(account.deviceLimit.value_or(0), qint64(limit));
            // The panel's device adds exactly one entry to the seeded list.
            QCOMPARE(account.devices->size(), seeded + 1);
            // This counts seeds that were one place short, so the login took the last place: 2
            // seeded with a limit of 3 gives 3.
            belowLimit += account.devices->size() == limit;
            // Only an explicit true counts as banned; a missing flag does not.
            banned += account.isBanned == true;
            for (const Devices &known : *account.devices) {
                // A device without lastActive is the "never reported" case; every value that is
                // present must parse as an ISO time.
                if (!known.lastActive) {
                    ++unknownActivity;
                } else {
                    QVERIFY2(parseIsoDateTime(*known.lastActive), qPrintable(*known.lastActive));
                }
            }
            // Logging out frees the place again, so the shared backend keeps the seeded device
            // counts.
            QVERIFY(await(device.account.logout(QStringLiteral("dev-panel-") + name)).status);
        }
        QVERIFY(atLimit >= 1 && belowLimit >= 1 && banned >= 1 && unknownActivity >= 1);
        // The platforms come from the seed file, not from the login, which always says linux.
        for (const char *platform : {"mac", "windows", "android", "ios"}) {
            QVERIFY2(platforms.contains(QString::fromLatin1(platform)), platform);
        }
    }

    void theMessageOptionChoosesTheAppMessage_data() {
        QTest::addColumn<QString>("message");
        // An empty message means the shared backend, started without --message.
        QTest::newRow("plain (the default)") << QString();
        QTest::newRow("update") << "update";
        QTest::newRow("none") << "none";
    }
    void theMessageOptionChoosesTheAppMessage() {
        QFETCH(QString, message);
        std::unique_ptr<BackendProcess> own;
        QString base = m_base;
        if (!message.isEmpty()) {
            // The message is chosen when the program starts, so each named option needs a backend
            // of its own.
            own = std::make_unique<BackendProcess>(QString(), QString(), QStringList{"--message", message});
            QVERIFY(own->start());
            base = own->baseUrl();
        }
        Device device(base);
        const ResponseModel reply = await(device.config.get("linux"));
        QVERIFY2(reply.status, qPrintable(reply.message));
        const ConfigModel config = *reply.get<ConfigModel>();
        if (message == QStringLiteral("none")) {
            // With "none" there is no appMessage object at all, so none of the field checks below
            // apply.
            QVERIFY(!config.appMessage);
            return;
        }
        QVERIFY(config.appMessage);
        const AppMessage &shown = *config.appMessage;
        // Every text of the message must be present and not blank.
        for (const auto &text :
             {shown.title, shown.content, shown.cover, shown.version, shown.actionUrl, shown.actionText}) {
            QVERIFY(!text.value_or(QString()).trimmed().isEmpty());
        }
        QVERIFY(shown.showImage.has_value() && shown.showStatus.has_value());
        // An update names a version other than this app's, and its link leads somewhere.
        QCOMPARE(shown.isUpdate.value_or(false), message == QStringLiteral("update"));
        if (shown.isUpdate == true) {
            QVERIFY(*shown.version != QStringLiteral("1.0.0"));
        }
        // httpGet does not follow redirects, so the action link must answer 200 itself.
        QCOMPARE(httpGet(*shown.actionUrl).status, 200);
        // The cover is a path relative to assetsUrl, joined with a slash; "\x89PNG" is the start
        // of the PNG signature.
        const HttpResult cover = httpGet(*config.assetsUrl + QLatin1Char('/') + *shown.cover);
        QCOMPARE(cover.status, 200);
        QVERIFY(cover.body.startsWith("\x89PNG"));
    }

    void signUpAndSignInRefuseWithAMessage_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("message");
        // "KAI" against the existing "Kai" shows that a name is taken regardless of case.
        QTest::newRow("taken name, other case") << "KAI"
                                                << "password-2" << true << "is already taken";
        QTest::newRow("short name") << "ab"
                                    << "password-2" << true << "A name has 3 to 32 characters.";
        QTest::newRow("short password") << "newcomer"
                                        << "12345" << true << "A password has 6 to 128 characters.";
        QTest::newRow("wrong password") << "Kai"
                                        << "password-x" << false << "Wrong name or password.";
        QTest::newRow("unknown name") << "nobody-here"
                                      << "password-1" << false << "Wrong name or password.";
    }
    void signUpAndSignInRefuseWithAMessage() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, signUp);
        QFETCH(QString, message);
        Device setup(m_base);
        // Every data row runs this sign-up; only the first creates the account, and later rows
        // fail harmlessly, which is why the result is ignored.
        await(setup.account.registerAccount("dev-k", "Box", "password-1", "linux",
                                            "Kai")); // first run creates it

        Device device(m_base);
        // None of these is a 401: the app must not treat them as an ended session.
        const ResponseModel reply =
            signUp ? await(device.account.registerAccount("dev-x", "Box", password, "linux", name))
                   : await(device.account.login("dev-x", "Box", password, "linux", name));
        // The refusal is a failed envelope, not an exception, and leaves no token behind.
        QVERIFY(!reply.status);
        QVERIFY2(reply.message.contains(message), qPrintable(reply.message));
        QVERIFY(!device.secure->peek("ACCESS_TOKEN").has_value());
    }

    void theAccessCodeIsRequired() {
        // Three header sets are tried: none at all, a wrong code and an empty code.
        for (const QList<QPair<QByteArray, QByteArray>> &headers : {QList<QPair<QByteArray, QByteArray>>{},
                                                                    {{"access-code", "tarvo_wrong"}},
                                                                    {{"access-code", ""}}}) {
            // One account route and one content route, so both kinds of call are shown to check
            // the code.
            for (const char *path : {"/api/user/login", "/v1/matches/live-football"}) {
                const HttpResult result =
                    call("POST", QString::fromLatin1(path), R"({"date": "2026-01-01"})", headers);
                QCOMPARE(result.status, 403);
                // toBool(true) makes a missing "status" fail the comparison instead of passing as
                // false.
                QCOMPARE(result.json().value("status").toBool(true), false);
                QVERIFY(result.json().value("message").toString().contains(QStringLiteral("access code")));
            }
        }
        // Through the client library: a failed envelope carrying the message.
        Device stranger(m_base, "tarvo_wrong_");
        const ResponseModel reply = await(stranger.config.get("linux"));
        QVERIFY(!reply.status);
        QVERIFY(reply.message.startsWith(QStringLiteral("Invalid access code")));
    }

    void badRequestsGetAFailedEnvelope_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // 500 nested brackets: deep nesting must get the same 400 as any body that is not an
        // object.
        const QByteArray deep = QByteArray(500, '[') + QByteArray(500, ']');
        QTest::newRow("not JSON") << QByteArray("POST") << "/api/user/login" << QByteArray("name=mya") << 400
                                  << "must be a JSON object";
        QTest::newRow("empty body") << QByteArray("POST") << "/api/user/register" << QByteArray() << 400
                                    << "must be a JSON object";
        QTest::newRow("a list") << QByteArray("POST") << "/api/user/login" << QByteArray("[1, 2]") << 400
                                << "must be a JSON object";
        QTest::newRow("hostile nesting")
            << QByteArray("POST") << "/api/user/login" << deep << 400 << "must be a JSON object";
        QTest::newRow("number for a name")
            << QByteArray("POST") << "/api/user/login"
            << QByteArray(
                   R"({"name": 5, "password": "x", "device_model": "m", "device_id": "d", "platform": "p"})")
            << 400 << "\"name\" must be a text.";
        QTest::newRow("missing password")
            << QByteArray("POST") << "/api/user/register" << QByteArray(R"({"name": "someone"})") << 400
            << "\"password\" is required.";
        QTest::newRow("blank device id")
            << QByteArray("POST") << "/api/user/login"
            << QByteArray(
                   R"({"name": "a", "password": "b", "device_model": "m", "device_id": " ", "platform": "p"})")
            << 400 << "\"device_id\" must not be empty.";
        // The wrong method is refused with 405 before the body is read.
        QTest::newRow("wrong method")
            << QByteArray("GET") << "/api/user/login" << QByteArray() << 405 << "Use POST";
        QTest::newRow("unknown account call")
            << QByteArray("POST") << "/api/user/reset" << QByteArray("{}") << 404 << "No such account call";
        QTest::newRow("date as number")
            << QByteArray("POST") << "/v1/matches/live-football" << QByteArray(R"({"date": 20260101})") << 400
            << "\"date\" must be a text.";
        QTest::newRow("impossible date") << QByteArray("POST") << "/v1/matches/live-football"
                                         << QByteArray(R"({"date": "2026-13-01"})") << 400 << "yyyy-MM-dd";
        QTest::newRow("unknown tab") << QByteArray("POST") << "/v1/matches/nothing-here"
                                     << QByteArray(R"({"date": "2026-01-01"})") << 404
                                     << "No such match list";
        QTest::newRow("streamers as text")
            << QByteArray("POST") << "/v1/auto/streams"
            << QByteArray(R"({"type": "sports_auto", "streamers": "alpha", "id": "m-1"})") << 400
            << "\"streamers\" must be a list of texts.";
        QTest::newRow("unknown source type")
            << QByteArray("POST") << "/v1/auto/streams"
            << QByteArray(R"({"type": "nope", "streamers": ["alpha"], "id": "m-1"})") << 404
            << "Unknown stream source type";
        QTest::newRow("no match id") << QByteArray("POST") << "/v1/match/streams" << QByteArray("{}") << 400
                                     << "\"match_id\" is required.";
        QTest::newRow("unknown match") << QByteArray("POST") << "/v1/highlight/streams"
                                       << QByteArray(R"({"match_id": "zzz"})") << 404 << "No streams";
        QTest::newRow("no platform") << QByteArray("GET") << "/v1/config/get" << QByteArray() << 400
                                     << "platform";
        QTest::newRow("admin tab without source") << QByteArray("GET") << "/v1/channels/picks" << QByteArray()
                                                  << 400 << "needs the query parameter \"source\"";
        QTest::newRow("unknown admin source") << QByteArray("GET") << "/v1/channels/picks?source=nobody"
                                              << QByteArray() << 404 << "Unknown channel source";
        // An encoded "../" in a channel name must give 404 "No such channel list".
        QTest::newRow("climbing channel name") << QByteArray("GET") << "/v1/channels/..%2Fconfig"
                                               << QByteArray() << 404 << "No such channel list";
    }
    void badRequestsGetAFailedEnvelope() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        // call() sends the access code, so only the method, path and body decide the result.
        const HttpResult result = call(method, path, body);
        QCOMPARE(result.status, status);
        // Even 404 and 405 refusals come as JSON envelopes that carry a data key.
        QVERIFY(result.contentType.startsWith("application/json"));
        const QJsonObject envelope = result.json();
        QCOMPARE(envelope.value("status"), QJsonValue(false));
        QVERIFY2(envelope.value("message").toString().contains(message),
                 qPrintable(envelope.value("message").toString()));
        QVERIFY(envelope.contains("data"));
        // The server is still there for the next caller.
        QCOMPARE(call("GET", "/v1/config/get?platform=linux").status, 200);
    }

    void authenticatedCallsNeedALiveToken_data() {
        QTest::addColumn<QByteArray>("authorization");
        QTest::newRow("none") << QByteArray();
        // A well-formed bearer token the backend never issued.
        QTest::newRow("unknown token") << QByteArray("Bearer aH-GQTuoW3dnKw85ggcDl1ndmrxz8xcaWtduoo7W_Vg");
        QTest::newRow("other scheme") << QByteArray("Basic bXlhOnNlY3JldA==");
        // A scheme with no token after it.
        QTest::newRow("empty bearer") << QByteArray("Bearer ");
    }
    void authenticatedCallsNeedALiveToken() {
        QFETCH(QByteArray, authorization);
        QList<QPair<QByteArray, QByteArray>> headers = {{"access-code", kAccessCode}};
        // The "none" row sends no Authorization header at all.
        if (!authorization.isEmpty()) {
            headers.append(QPair<QByteArray, QByteArray>("Authorization", authorization));
        }
        for (const auto &[method, path] : {QPair<QByteArray, QString>{"POST", "/api/user/device-profile"},
                                           {"POST", "/api/user/logout"},
                                           {"PATCH", "/api/user/remove-device"}}) {
            const HttpResult result = call(method, path, R"({"device_id": "dev-1"})", headers);
            // Each of the three authenticated calls gives 401, unlike the sign-up refusals, which
            // never do.
            QCOMPARE(result.status, 401);
            QVERIFY(!result.json().value("message").toString().isEmpty());
        }
    }

    void contentParsesIntoTheClientsRecords() {
        Device device(m_base);
        const ResponseModel configReply = await(device.config.get("linux"));
        QVERIFY2(configReply.status, qPrintable(configReply.message));
        const ConfigModel config = *configReply.get<ConfigModel>();
        // assetsUrl is built from the backend's own base address.
        QCOMPARE(config.assetsUrl, m_base + QStringLiteral("/assets"));

        // Tabs: two live, two highlight, three channel tabs (one disabled, one admin-sourced).
        QCOMPARE(config.liveTabs->size(), 2);
        QCOMPARE(config.highlightTabs->size(), 2);
        QCOMPARE(config.channelTabs->size(), 3);
        int disabledTabs = 0, adminTabs = 0;
        for (const TabModel &tab : *config.channelTabs) {
            disabledTabs += tab.enabled == false;
            // "Admin-sourced" means an admin type with a non-empty key, the same rule
            // channelUrlFor applies.
            adminTabs += tab.sourceType == QStringLiteral("admin") && !tab.sourceKey->isEmpty();
        }
        QCOMPARE(disabledTabs, 1);
        QCOMPARE(adminTabs, 1);

        // Slides: five, one disabled, one without cover (neither is shown), one with a link
        // but no button text (the button reads "Open").
        QCOMPARE(config.carouselSliders->size(), 5);
        int disabled = 0, noCover = 0, noButtonText = 0;
        for (const SliderModel &slide : *config.carouselSliders) {
            disabled += slide.enabled == false;
            noCover += !slide.cover.has_value();
            // A slide counts when it has a link but its button text is blank after trimming.
            noButtonText +=
                !slide.url.value_or("").isEmpty() && slide.buttonText.value_or("").trimmed().isEmpty();
        }
        QCOMPARE(disabled, 1);
        QCOMPARE(noCover, 1);
        QCOMPARE(noButtonText, 1);

        // Contact links cover every icon family and the fallback.
        QSet<QString> types;
        for (const ContactLink &contact : *config.contactLinks) {
            types.insert(contact.type.value_or(QStringLiteral("<none>")));
        }
        // The list includes the synonyms "phone"/"call", "email"/"mail" and "website"/"web".
        for (const char *type : {"telegram", "messenger", "facebook", "phone", "call", "email", "mail",
                                 "website", "web", "whatsapp", "<none>"}) {
            QVERIFY2(types.contains(QString::fromLatin1(type)), type);
        }
        QVERIFY(config.appMessage->showStatus == true);
        QVERIFY(!config.appMessage->actionUrl->isEmpty() && !config.appMessage->actionText->isEmpty());
        QVERIFY(!config.marqueeText->content->isEmpty());

        // Scripts: the ad-block entry is Base64 of a script; a link names the other entry.
        QHash<QString, QString> scripts;
        for (const CustomScript &script : *config.customScripts) {
            scripts.insert(*script.key, *script.value);
        }
        // With AbortOnBase64DecodingErrors, any character outside Base64 makes the result test
        // false.
        const auto adblock = QByteArray::fromBase64Encoding(scripts.value("embed_adblock").toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(adblock);
        QVERIFY(adblock.decoded.contains("function"));

        // Every tab's list parses, and every match's streams parse by the client's own choice.
        // Relative times count from the backend's start (at most its start-up after the
        // moment taken here), however long the tests before this one took.
        QList<QPair<MatchModel, QDateTime>> matches;
        for (const TabModel &tab : *config.liveTabs + *config.highlightTabs) {
            // Using the start time instead of the current clock means a match 45 s after start
            // still counts as upcoming when this test runs minutes later.
            const QDateTime asked = m_backend->startedAt();
            const ResponseModel reply = await(device.matches.get(*tab.url));
            QVERIFY2(reply.status, qPrintable(reply.message));
            QVERIFY(!reply.get<QList<MatchModel>>()->isEmpty());
            for (const MatchModel &match : *reply.get<QList<MatchModel>>()) {
                matches.append({match, asked});
            }
        }
        QList<LinkModel> links;
        int live = 0, upcoming = 0, finished = 0, team = 0, poster = 0, single = 0, embedded = 0,
            automatic = 0, noTime = 0, badTime = 0, daysAway = 0, underAMinute = 0;
        for (const auto &[match, asked] : matches) {
            // Each match is counted once: no time, unparseable time, highlight, live or upcoming.
            // A highlight whose kick-off is not before asked counts in none of them.
            if (!match.time) {
                ++noTime;
            } else if (const std::optional<QDateTime> kickoff = parseIsoDateTime(*match.time); !kickoff) {
                ++badTime;
            } else if (match.isHighlight == true) {
                finished += *kickoff < asked;
            } else if (match.liveNow == true || *kickoff < asked) {
                ++live;
            } else {
                ++upcoming;
                const qint64 ahead = asked.secsTo(*kickoff);
                // A kick-off 50 h ahead is 180000 s, which is more than 48 × 3600 = 172800 s.
                daysAway += ahead > 48 * 3600; // the countdown's hours go past 24
                underAMinute += ahead <= 60;   // the countdown runs out while one looks
            }
            const bool bothTeams = !match.homeTeam.value_or("").trimmed().isEmpty() &&
                                   !match.awayTeam.value_or("").trimmed().isEmpty();
            team += bothTeams;
            // Without both team names, a match counts as poster if it has a poster and as single
            // otherwise; one team name plus a poster counts as poster.
            poster += !bothTeams && !match.poster.value_or("").isEmpty();
            single += !bothTeams && match.poster.value_or("").isEmpty();
            embedded += match.streams.has_value();

            ResponseModel reply;
            // A match with a type and streamers takes the automatic streams call; every other
            // match asks for main streams by id, flagged as a highlight where it is one.
            if (!match.type.value_or("").isEmpty() && !match.streamers.value_or(QStringList()).isEmpty()) {
                ++automatic;
                reply = await(device.matches.streams(*match.id, *match.streamers, *match.type));
            } else {
                reply = await(device.matches.mainStreams(match.id.value_or(""), match.isHighlight == true));
            }
            QVERIFY2(reply.status, qPrintable(*match.id + ": " + reply.message));
            QVERIFY(!reply.get<QList<LinkModel>>()->isEmpty());
            links += *reply.get<QList<LinkModel>>();
            // Streams embedded in the match are gathered too, so everyLinkLeadsSomewhere fetches
            // them as well.
            links += match.streams.value_or(QList<LinkModel>());
        }
        QVERIFY(live >= 2);
        QVERIFY(upcoming >= 2);
        QVERIFY(finished >= 2);
        QVERIFY(daysAway >= 1 && underAMinute >= 1);
        QVERIFY(noTime >= 1 && badTime >= 1);
        QVERIFY(team >= 2 && poster >= 2 && single >= 1);
        QVERIFY(embedded >= 2 && automatic >= 1);

        // Channels of every tab, the admin one with its source.
        for (const TabModel &tab : *config.channelTabs) {
            const ResponseModel reply = await(device.channels.get(channelUrlFor(tab)));
            QVERIFY2(reply.status, qPrintable(reply.message));
            const QList<ChannelModel> channels = *reply.get<QList<ChannelModel>>();
            QVERIFY(!channels.isEmpty());
            for (const ChannelModel &channel : channels) {
                QVERIFY(!channel.streams->isEmpty());
                links += *channel.streams;
            }
        }

        // The links use every kind of source the players know.
        QSet<QString> kinds;
        bool pipeHeaders = false, userAgent = false, namedScript = false, key = false;
        for (const LinkModel &link : links) {
            kinds.insert(link.type.value_or(""));
            // Pipe headers are detected by "|Referer=" in the address; the named-script check
            // needs customScript to be one of the config's script keys.
            pipeHeaders |= link.url->contains(QStringLiteral("|Referer="));
            userAgent |= !link.userAgent.value_or("").isEmpty();
            namedScript |= scripts.contains(link.customScript.value_or(""));
            // A link counts only when both kid and key are non-empty.
            key |= !link.kid.value_or("").isEmpty() && !link.key.value_or("").isEmpty();
        }
        // The set must match exactly, so a link type outside these five fails the test.
        QCOMPARE(kinds, QSet<QString>({"normal", "dash", "mpd", "daddy", "embed"}));
        QVERIFY(pipeHeaders && userAgent && namedScript && key);
        // QtTest runs slots in declaration order, so everyLinkLeadsSomewhere below receives these
        // links.
        m_links = links;

        // Every picture the content names exists under assets_url.
        QStringList pictures;
        for (const auto &entry : matches) {
            const MatchModel &match = entry.first;
            // All four optional picture fields of each match are collected, along with slide
            // covers and the message cover.
            for (const auto &path : {match.leagueLogo, match.homeLogo, match.awayLogo, match.poster}) {
                if (path) {
                    pictures.append(*path);
                }
            }
        }
        for (const SliderModel &slide : *config.carouselSliders) {
            if (slide.cover) {
                pictures.append(*slide.cover);
            }
        }
        pictures.append(*config.appMessage->cover);
        // Duplicate paths are fetched once; more than 20 distinct pictures must remain.
        pictures.removeDuplicates();
        QVERIFY(pictures.size() > 20);
        for (const QString &picture : pictures) {
            const HttpResult result = httpGet(*config.assetsUrl + QLatin1Char('/') + picture);
            QVERIFY2(result.status == 200, qPrintable(picture));
            // The content type must be exactly image/png, with no parameters.
            QCOMPARE(result.contentType, QByteArray("image/png"));
            QVERIFY(result.body.startsWith("\x89PNG"));
        }
    }

    // Every picture shows what it stands for: a team's crest carries that team's initials
    // (and no other team wears it), a channel's logo carries that channel's name, and every
    // slide the carousel shows has its text.
    void picturesShowWhatTheyName() {
        QFile file(QStringLiteral(TARVO_REFERENCE_DATA_DIR "/artwork.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject artwork = QJsonDocument::fromJson(file.readAll()).object();
        // Builds a map from picture path to one field for a single kind of artwork in the data
        // file.
        const auto field = [&artwork](const char *kind, const char *key) {
            QHash<QString, QString> byPath;
            for (const QJsonValue &entry : artwork.value(QLatin1String(kind)).toArray()) {
                byPath.insert(entry["path"].toString(), entry[QLatin1String(key)].toString());
            }
            return byPath;
        };
        const QHash<QString, QString> crestInitials = field("crests", "initials");
        const QHash<QString, QString> channelNames = field("channels", "name");

        Device device(m_base);
        const ConfigModel config = *await(device.config.get("linux")).get<ConfigModel>();
        // Records the first team seen wearing each crest path.
        QHash<QString, QString> teamOfCrest;
        int crests = 0;
        for (const TabModel &tab : *config.liveTabs + *config.highlightTabs) {
            const QList<MatchModel> matches = *await(device.matches.get(*tab.url)).get<QList<MatchModel>>();
            for (const MatchModel &match : matches) {
                for (const auto &[team, logo] :
                     {std::pair(match.homeTeam, match.homeLogo), std::pair(match.awayTeam, match.awayLogo)}) {
                    // A side without a team name or a logo has no crest to check.
                    if (!team || !logo) {
                        continue;
                    }
                    ++crests;
                    QVERIFY2(crestInitials.contains(*logo), qPrintable(*logo));
                    QVERIFY2(initialsOf(*team, crestInitials.value(*logo)),
                             qPrintable(*team + QStringLiteral(" wears ") + crestInitials.value(*logo)));
                    // value() falls back to the team itself on first sight, so only a second,
                    // different team wearing the same crest fails.
                    QVERIFY2(teamOfCrest.value(*logo, *team) == *team,
                             qPrintable(*team + QStringLiteral(" and ") + teamOfCrest.value(*logo)));
                    teamOfCrest.insert(*logo, *team);
                }
            }
        }
        QVERIFY(crests >= 20);

        int logos = 0;
        for (const TabModel &tab : *config.channelTabs) {
            const QList<ChannelModel> channels =
                *await(device.channels.get(channelUrlFor(tab))).get<QList<ChannelModel>>();
            for (const ChannelModel &channel : channels) {
                ++logos;
                QVERIFY2(channelNames.contains(channel.logo.value_or("")), qPrintable(*channel.name));
                // The channel's logo path must be known, and its name in the file must equal the
                // channel's name exactly.
                QCOMPARE(channelNames.value(*channel.logo), *channel.name);
            }
        }
        QVERIFY(logos >= 10);

        for (const SliderModel &slide : *config.carouselSliders) {
            // Disabled slides and slides with a blank cover are never shown, so their texts are
            // not required.
            if (slide.enabled == false || slide.cover.value_or("").trimmed().isEmpty()) {
                continue; // never shown
            }
            QVERIFY2(!slide.title.value_or("").trimmed().isEmpty(), qPrintable(*slide.id));
            QVERIFY2(!slide.subtitle.value_or("").trimmed().isEmpty(), qPrintable(*slide.id));
        }
    }

    // Pictures stay fresh for an hour; after that the client asks with the picture's
    // validators and, while the drawing is the same, gets "not modified" without the bytes.
    void picturesCanBeRevalidated() {
        const QString url = m_base + QStringLiteral("/assets/teams/probe-rovers.png");
        const HttpResult first = httpGet(url);
        QCOMPARE(first.status, 200);
        QVERIFY(first.body.startsWith("\x89PNG"));
        // max-age=3600 is the hour of freshness.
        QCOMPARE(first.header("Cache-Control"), QByteArray("public, max-age=3600"));
        const QByteArray tag = first.header("ETag");
        // The ETag must be quoted, with at least one character between the quotes.
        QVERIFY2(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 2, tag.constData());
        static const QRegularExpression httpDate(
            QStringLiteral("^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT$"));
        QVERIFY2(httpDate.match(QString::fromLatin1(first.header("Last-Modified"))).hasMatch(),
                 first.header("Last-Modified").constData());

        // A matching tag gives 304 with an empty body and the same ETag.
        const HttpResult same = httpGet(url, {{"If-None-Match", tag}});
        QCOMPARE(same.status, 304);
        QCOMPARE(same.body, QByteArray());
        QCOMPARE(same.header("ETag"), tag);
        // A tag that does not match gives the full 200 with identical bytes.
        const HttpResult other = httpGet(url, {{"If-None-Match", "\"another\""}});
        QCOMPARE(other.status, 200);
        QCOMPARE(other.body, first.body);
    }

    // A match has one kick-off for the whole run: asked for again it has not moved, and it
    // counts from the backend's start, not from the request (which a screen asking a minute
    // later would see move to the next minute).
    void kickoffsHoldForTheRun() {
        Device device(m_base);
        // Maps each match id to its time across the two live tabs.
        const auto times = [this, &device] {
            QHash<QString, QString> byId;
            for (const char *tab : {"live-football", "live-sports"}) {
                const QString url = m_base + QStringLiteral("/v1/matches/") + QLatin1String(tab);
                const QList<MatchModel> matches = *await(device.matches.get(url)).get<QList<MatchModel>>();
                for (const MatchModel &match : matches) {
                    byId.insert(*match.id, match.time.value_or(QString()));
                }
            }
            return byId;
        };
        // Asked for well after the start: counted from the request, "+45s" would lie later
        // than 45 s after the backend said it listens.
        const QDateTime started = m_backend->startedAt();
        const QDateTime listening = m_backend->listeningAt();
        // Waits until more than 2 s past listening, so a kick-off counted from the request would
        // land at least 2 s after listening + 45 s.
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > listening.addSecs(2));
        const QHash<QString, QString> first = times();
        const QDateTime countdown = *parseIsoDateTime(first.value(QStringLiteral("m-1008"))); // "+45s"
        // The base moment lies between started and listening, so the "+45s" kick-off must fall
        // after started + 44 s (a second of slack) and no later than listening + 45 s.
        QVERIFY2(countdown > started.addSecs(44) && countdown <= listening.addSecs(45),
                 qPrintable(first.value(QStringLiteral("m-1008"))));
        // "+12m" in whole minutes.
        const QDateTime soon = *parseIsoDateTime(first.value(QStringLiteral("m-1092")));
        // "+12m" is kept in whole minutes, so the seconds must be zero; the bounds follow the same
        // pattern with 11 and 12 minutes.
        QCOMPARE(soon.time().second(), 0);
        QVERIFY2(soon > started.addSecs(11 * 60) && soon <= listening.addSecs(12 * 60),
                 qPrintable(first.value(QStringLiteral("m-1092"))));
        // Asking a second time must give exactly the same times for every match.
        QCOMPARE(times(), first);
    }

    // The sources that fail on purpose (for the app's source checks) fail as their names say.
    void checkSamplesFailAsNamed() {
        const QString base = m_backend->baseUrl() + QStringLiteral("/media/checks/");
        // refused gives 403 and missing gives 404; page answers 200 with HTML, not a playlist.
        QCOMPARE(httpGet(base + "refused/index.m3u8").status, 403);
        QCOMPARE(httpGet(base + "missing/index.m3u8").status, 404);
        const HttpResult page = httpGet(base + "page/index.m3u8");
        QCOMPARE(page.status, 200);
        QVERIFY(page.contentType.startsWith("text/html"));
        QVERIFY(!page.body.startsWith("#EXTM3U"));
    }

    void everyLinkLeadsSomewhere() {
        // m_links is filled by contentParsesIntoTheClientsRecords, which QtTest runs earlier by
        // declaration order.
        QVERIFY2(!m_links.isEmpty(), "runs after contentParsesIntoTheClientsRecords");
        // The sample media is made in the background; this waits until /media/status no longer
        // reads "preparing".
        QVERIFY(m_backend->waitForMedia());
        QSet<QString> seen;
        for (const LinkModel &link : m_links) {
            const auto [url, headers] = requestFor(link);
            // Links are fetched once for each combination of address, referer and user agent.
            if (seen.contains(url + link.referer.value_or("") + link.userAgent.value_or(""))) {
                continue;
            }
            seen.insert(url + link.referer.value_or("") + link.userAgent.value_or(""));
            if (url.contains(QStringLiteral("/media/checks/"))) {
                continue; // the sources that fail on purpose: their own test below
            }
            // The headers decoded from the pipe part and the link's own fields are sent with the
            // request.
            const HttpResult result = httpGet(url, headers);
            QVERIFY2(result.status == 200,
                     qPrintable(url + QStringLiteral(" -> ") + QString::number(result.status)));
            const QString type = link.type.value_or("");
            // daddy and embed links lead to HTML pages, dash and mpd to MPD manifests, and the
            // rest to HLS playlists starting "#EXTM3U".
            if (type == QStringLiteral("daddy") || type == QStringLiteral("embed")) {
                QVERIFY(result.contentType.startsWith("text/html"));
            } else if (type == QStringLiteral("dash") || type == QStringLiteral("mpd")) {
                QVERIFY(result.body.contains("<MPD"));
            } else {
                QVERIFY2(result.body.startsWith("#EXTM3U"), qPrintable(url));
            }
        }
    }

    void accountsSurviveARestartAndSigtermEndsCleanly() {
        // A temporary folder of the test's own, so the same database and cache outlive the first
        // backend.
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("kept.sqlite"));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QString token;
        {
            // The inner scope ends the first backend before the second opens the same database.
            BackendProcess first(db, cache);
            QVERIFY(first.start());
            Device here(first.baseUrl());
            QVERIFY(await(here.account.registerAccount("dev-r", "Box", "restart-pw", "linux", "Rin")).status);
            token = *here.secure->peek("ACCESS_TOKEN");
            // A SIGTERM must end the program with exit code 0.
            QCOMPARE(first.terminate(), 0);
        }
        BackendProcess second(db, cache);
        QVERIFY(second.start());
        // The session of before the restart is still valid, and so is the password.
        Device again(second.baseUrl());
        // The token from before the restart is written into a fresh device's store, so the profile
        // call uses the old session.
        await(again.secure->write("ACCESS_TOKEN", token));
        const ResponseModel profile = await(again.account.deviceProfile("dev-r"));
        QVERIFY2(profile.status, qPrintable(profile.message));
        QCOMPARE(profile.get<AccountModel>()->name, QStringLiteral("Rin"));
        // Signing in with the lower-case name on a new device shows that the password survived the
        // restart too.
        QVERIFY(await(Device(second.baseUrl()).account.login("dev-s", "Box", "restart-pw", "linux", "rin"))
                    .status);
        QCOMPARE(second.terminate(), 0);
    }

    void badStartsEndWithAnError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // "<taken>" is replaced with the shared backend's port. The port-in-use and
        // missing-message rows expect exit code 1; the other rows expect 2.
        QTest::newRow("port in use") << QStringList{"--port", "<taken>"} << 1;
        QTest::newRow("clip too short") << QStringList{"--media-seconds", "2"} << 2;
        QTest::newRow("no such data folder") << QStringList{"--data", "/nonexistent/tarvo-data"} << 2;
        QTest::newRow("empty access code") << QStringList{"--access-code", " "} << 2;
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2;
        QTest::newRow("message name not allowed") << QStringList{"--message", "../x"} << 2;
        QTest::newRow("message the data lacks") << QStringList{"--message", "beta"} << 1;
    }
    void badStartsEndWithAnError() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        arguments.replaceInStrings(QStringLiteral("<taken>"), QString::number(m_backend->port()));
        BackendProcess backend({}, {}, arguments);
        // start() returns false when the program exits before printing its "listening on" line.
        QVERIFY(!backend.start());
        QCOMPARE(backend.exitCode(), exitCode);
    }

    void cleanupTestCase() {
        if (m_backend) {
            // The shared backend must also end with 0 on SIGTERM.
            QCOMPARE(m_backend->terminate(), 0);
        }
    }

private:
    // Links collected by contentParsesIntoTheClientsRecords and fetched by
    // everyLinkLeadsSomewhere.
    QList<LinkModel> m_links;
};

// QTEST_MAIN creates the application object that httpRequest's static manager and the nested event
// loops need.
QTEST_MAIN(ReferenceBackendApiTest)
#include "test_reference_backend_api.moc"
