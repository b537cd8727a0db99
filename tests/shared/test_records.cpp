/*
 * Checks the JSON record models in two ways. A table-driven test feeds small objects through
 * parseRecord, which calls the fromJson of the model named by a Record tag, and expects a
 * TarvoError when a field has the wrong JSON type but not when a field is null, missing or
 * unknown. The other tests parse fuller fixtures and check the parsed fields, the exact text of
 * the thrown errors, the keys and key order that toJson writes, and the equality, hashing and
 * copyWith of messages and links.
 */
#include "shared/models/account_model.h"
#include "shared/models/channel_model.h"
#include "shared/models/config_model.h"
#include "shared/models/link_model.h"
#include "shared/models/match_model.h"
#include "shared/util/errors.h"

#include <QSet>
#include <QtTest>

using namespace tarvo;
using tarvo::json::Json;

// Fixtures write "/" as "\/" inside raw strings: moc takes "//" there for a comment.

namespace {

// Precondition: the text is valid JSON. The optional from json::parse is dereferenced as it is, so
// every fixture handed in here must parse, and only the model's own checks are under test.
Json parse(const char *text)
{
    return *json::parse(QByteArray(text));
}

// The tests compare these lists against orders that are not sorted. The object therefore keeps its
// keys in the order they were written, and a comparison checks toJson's field order as well as its
// field set.
QStringList keysOf(const json::OrderedJson &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.append(QString::fromStdString(it.key()));
    }
    return keys;
}

// Chooses the model a strictness row is parsed with. It is declared as a metatype below so that it
// can serve as a QTest column.
enum class Record { account, device, link, match, channel, config, slide };

// The result is discarded, because the strictness test only asks whether fromJson throws.
void parseRecord(Record record, const Json &object)
{
    switch (record) {
    case Record::account:
        AccountModel::fromJson(object);
        break;
    // Devices is parsed here on its own. Account rows reach it only through an element of a
    // devices list.
    case Record::device:
        Devices::fromJson(object);
        break;
    case Record::link:
        LinkModel::fromJson(object);
        break;
    case Record::match:
        MatchModel::fromJson(object);
        break;
    case Record::channel:
        ChannelModel::fromJson(object);
        break;
    case Record::config:
        ConfigModel::fromJson(object);
        break;
    case Record::slide:
        SliderModel::fromJson(object);
        break;
    }
}

} // namespace

// Needed before QTest::addColumn<Record> can store the enum in a data row.
Q_DECLARE_METATYPE(Record)

class RecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives one field of one record a value of the right or the wrong JSON type, and
    // parses tells whether fromJson must return without throwing. Integers must be JSON integers:
    // 3 passes, while "3" and 3.0 do not. Booleans must be JSON booleans, so "true" and 1 fail. A
    // list must hold the right element type in every slot. A null counts as an absent value.
    void strictness_data()
    {
        QTest::addColumn<Record>("record");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("parses");

        QTest::newRow("int limit") << Record::account << QByteArray(R"({"device_limit": 3})") << true;
        QTest::newRow("text limit") << Record::account << QByteArray(R"({"device_limit": "3"})") << false;
        QTest::newRow("float limit") << Record::account << QByteArray(R"({"device_limit": 3.0})") << false;
        QTest::newRow("null limit") << Record::account << QByteArray(R"({"device_limit": null})") << true;
        // The largest 64-bit unsigned value is still a JSON integer, yet it is refused, so the
        // number must also fit the int the model holds.
        QTest::newRow("huge limit") << Record::account << QByteArray(R"({"device_limit": 18446744073709551615})")
                                    << false;
        QTest::newRow("bool as text") << Record::account << QByteArray(R"({"is_banned": "true"})") << false;
        QTest::newRow("bool as int") << Record::account << QByteArray(R"({"show_adult": 1})") << false;
        QTest::newRow("devices empty") << Record::account << QByteArray(R"({"devices": []})") << true;
        QTest::newRow("devices not list") << Record::account << QByteArray(R"({"devices": {}})") << false;
        QTest::newRow("device not object") << Record::account << QByteArray(R"({"devices": ["x"]})") << false;
        QTest::newRow("device bad field") << Record::account << QByteArray(R"({"devices": [{"device_id": 5}]})")
                                          << false;
        QTest::newRow("device null fields") << Record::device
                                            << QByteArray(R"({"platform": null, "last_active": null})") << true;
        // Keys that no model reads are skipped whatever their shape, nested lists and objects
        // included.
        QTest::newRow("unknown keys ignored") << Record::link << QByteArray(R"({"extra": [1, {"a": 2}]})") << true;
        QTest::newRow("link version float") << Record::link << QByteArray(R"({"__v": 0.5})") << false;
        QTest::newRow("link url number") << Record::link << QByteArray(R"({"url": 12})") << false;
        QTest::newRow("match league text") << Record::match << QByteArray(R"({"league": "x"})") << false;
        QTest::newRow("match streamers mixed") << Record::match << QByteArray(R"({"streamers": ["a", 1]})") << false;
        QTest::newRow("match streams bad link") << Record::match << QByteArray(R"({"streams": [{"kid": true}]})")
                                                << false;
        QTest::newRow("match total float") << Record::match << QByteArray(R"({"total_link": 2.5})") << false;
        // For a channel, a numeric _id fails on its own and so does a numeric id. When a string
        // _id is present, id is not checked at all, which is why the "a"/7 row parses.
        QTest::newRow("channel numeric _id") << Record::channel << QByteArray(R"({"_id": 7})") << false;
        QTest::newRow("channel null id") << Record::channel << QByteArray(R"({"id": null})") << true;
        QTest::newRow("channel numeric id") << Record::channel << QByteArray(R"({"id": 7})") << false;
        QTest::newRow("channel id ignored with _id") << Record::channel << QByteArray(R"({"_id": "a", "id": 7})")
                                                     << true;
        QTest::newRow("channel createdAt number") << Record::channel << QByteArray(R"({"createdAt": 1})") << false;
        QTest::newRow("config zone mixed") << Record::config << QByteArray(R"({"allow_zone": ["a", 1]})") << false;
        // A configuration with none of its list fields parses, so missing lists are allowed.
        QTest::newRow("config no lists") << Record::config << QByteArray(R"({"assets_url": "http:\/\/a/"})") << true;
        QTest::newRow("config tab not object") << Record::config << QByteArray(R"({"live_tabs": [1]})") << false;
        // app_message must be an object, and a list in its place is refused like any other
        // mismatched type.
        QTest::newRow("config message list") << Record::config << QByteArray(R"({"app_message": []})") << false;
        QTest::newRow("config version text") << Record::config << QByteArray(R"({"__v": "1"})") << false;
        QTest::newRow("config id number") << Record::config << QByteArray(R"({"_id": 1})") << false;
        // Slide dates are checked as dates and not only as text. An unreadable string fails just
        // as a number in a date field does.
        QTest::newRow("slide bad date") << Record::slide << QByteArray(R"({"createdAt": "yesterday"})") << false;
        QTest::newRow("slide good date") << Record::slide
                                         << QByteArray(R"({"createdAt": "2024-05-01T10:00:00.000Z"})") << true;
        QTest::newRow("slide date number") << Record::slide << QByteArray(R"({"updatedAt": 5})") << false;
        QTest::newRow("slide sort float") << Record::slide << QByteArray(R"({"sort": 1.5})") << false;
        // A top-level array is refused, because every record must be a JSON object.
        QTest::newRow("not an object") << Record::link << QByteArray(R"([1, 2])") << false;
    }

    // Only a TarvoError counts as a refusal. Any other exception escapes and fails the row
    // outright instead of setting parsed to false.
    void strictness()
    {
        QFETCH(Record, record);
        QFETCH(QByteArray, object);
        QFETCH(bool, parses);
        const Json value = *json::parse(object);
        bool parsed = true;
        try {
            parseRecord(record, value);
        } catch (const TarvoError &) {
            parsed = false;
        }
        QCOMPARE(parsed, parses);
    }

    // The message names the JSON type that was found ('String'), the nullable int the field
    // expects, and, in parentheses, the key that failed.
    void typeErrorNamesTheTypes()
    {
        try {
            AccountModel::fromJson(parse(R"({"device_limit": "3"})"));
            QFAIL("a text limit must not parse");
        } catch (const TypeError &e) {
            QCOMPARE(e.text(), QStringLiteral("type 'String' is not a subtype of type 'int?' in type cast (device_limit)"));
        }
    }

    // A bad date inside a single slide fails the whole configuration. The error is a
    // FormatException, and its text puts the offending value on a second line.
    void slideDateErrorIsFormatException()
    {
        try {
            ConfigModel::fromJson(parse(R"({"carousel_sliders": [{"createdAt": "nope"}]})"));
            QFAIL("a slide with a bad date must fail the configuration");
        } catch (const FormatException &e) {
            QCOMPARE(e.text(), QStringLiteral("FormatException: Invalid date format\nnope"));
        }
    }

    // Absent fields come out empty. A null email and a missing show_adult both give empty
    // optionals, and devices is only set when the key is present, so {} gives no device list
    // rather than an empty one. toJson writes every field in a fixed order even when it is unset,
    // so createdAt, updatedAt and show_adult appear, and absent values come back as JSON null.
    void accountFields()
    {
        const AccountModel a = AccountModel::fromJson(parse(R"({
            "_id": "u1", "name": "mya", "email": null, "device_limit": 3, "is_banned": false,
            "devices": [{"platform": "linux", "device_id": "d1", "device_model": "Box", "last_active": "now"}]
        })"));
        QCOMPARE(a.id, QStringLiteral("u1"));
        QCOMPARE(a.name, QStringLiteral("mya"));
        QVERIFY(!a.email);
        QCOMPARE(a.deviceLimit, 3);
        QCOMPARE(a.isBanned, false);
        QVERIFY(!a.showAdult);
        QCOMPARE(a.devices->size(), 1);
        QCOMPARE(a.devices->at(0).deviceModel, QStringLiteral("Box"));
        QVERIFY(!AccountModel::fromJson(parse("{}")).devices);

        QCOMPARE(keysOf(a.toJson()), QStringList({"_id", "name", "email", "device_limit", "is_banned", "show_adult",
                                                  "devices", "createdAt", "updatedAt"}));
        QCOMPARE(keysOf(a.toJson()["devices"][0]), QStringList({"platform", "device_id", "device_model", "last_active"}));
        QVERIFY(a.toJson()["email"].is_null());
        QVERIFY(AccountModel{}.toJson()["devices"].is_null());
    }

    // The slider id is taken from id when id holds a string and from _id otherwise. A null id
    // therefore falls back to "x", and a numeric _id beside a string id is never read. toJson
    // leaves out _id, createdAt and __v. Missing lists go out as empty arrays, while a missing
    // app_message goes out as null.
    void configFields()
    {
        const ConfigModel c = ConfigModel::fromJson(parse(R"({
            "_id": "c", "assets_url": "https:\/\/assets/", "ns_url": "https:\/\/ns/", "allow_zone": ["mm"],
            "live_tabs": [{"name": "Live", "url": "https:\/\/x/live", "enabled": true}],
            "carousel_sliders": [{"id": null, "_id": "x", "sort": 2}, {"id": "a", "_id": "b"}, {"_id": 5, "id": "c"}],
            "contact_links": [{"type": "telegram", "url": "https:\/\/t.me/x", "sort": 1}],
            "app_message": {"title": "Hi", "show_status": true, "_id": "m1"},
            "marquee_text": {"content": "News", "url": "https:\/\/n", "_id": "q"},
            "createdAt": "whatever", "__v": 0
        })"));
        // The \/ in the fixture is a JSON escape, so the stored URL holds plain slashes.
        QCOMPARE(c.assetsUrl, QStringLiteral("https://assets/"));
        QCOMPARE(c.nsUrl, QStringLiteral("https://ns/"));
        QCOMPARE(c.carouselSliders->at(0).id, QStringLiteral("x"));
        QCOMPARE(c.carouselSliders->at(1).id, QStringLiteral("a"));
        // "_id" is not looked at when "id" is there.
        QCOMPARE(c.carouselSliders->at(2).id, QStringLiteral("c"));
        QVERIFY(!c.highlightTabs);
        QCOMPARE(c.appMessage->title, QStringLiteral("Hi"));
        QCOMPARE(c.marqueeText->content, QStringLiteral("News"));

        // The keys are written in the model's own order, which differs from the fixture's order,
        // and fields the fixture lacks, such as show_football and custom_scripts, are written too.
        const json::OrderedJson out = c.toJson();
        QCOMPARE(keysOf(out), QStringList({"show_football", "allow_zone", "app_message", "assets_url", "ns_url",
                                           "marquee_text", "custom_scripts", "live_tabs", "highlight_tabs",
                                           "channel_tabs", "ad_slides", "carousel_sliders", "contact_links"}));
        QCOMPARE(out["assets_url"], "https://assets/");
        QCOMPARE(out["ns_url"], "https://ns/");
        QVERIFY(out["highlight_tabs"].is_array() && out["highlight_tabs"].empty());
        QCOMPARE(keysOf(out["live_tabs"][0]), QStringList({"name", "url", "source_type", "source_key", "enabled"}));
        QCOMPARE(keysOf(out["carousel_sliders"][0]),
                 QStringList({"id", "cover", "url", "title", "subtitle", "badge", "button_text", "enabled", "sort"}));
        QCOMPARE(keysOf(out["contact_links"][0]), QStringList({"id", "type", "label", "url", "enabled", "sort"}));
        QCOMPARE(keysOf(out["app_message"]), QStringList({"title", "cover", "content", "version", "is_update",
                                                          "show_image", "show_status", "action_url", "action_text",
                                                          "_id"}));
        // marquee_text writes only content and url and drops its _id, while app_message keeps _id
        // as its last key.
        QCOMPARE(keysOf(out["marquee_text"]), QStringList({"content", "url"}));
        QVERIFY(ConfigModel{}.toJson()["app_message"].is_null());
    }

    // Equality and qHash cover every field, _id included. Changing only the id makes c differ from
    // b, so the set of a, b and c has two entries because a and b collapse into one.
    void messageEquality()
    {
        const Json message = parse(R"({"title": "T", "content": "C", "is_update": true, "_id": "1"})");
        const AppMessage a = AppMessage::fromJson(message);
        const AppMessage b = AppMessage::fromJson(message);
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        AppMessage c = b;
        c.id = QStringLiteral("2");
        QVERIFY(a != c);
        QCOMPARE((QSet<AppMessage>{a, b, c}).size(), 2);

        // The fixture has no url, so m1's url is an empty optional rather than an empty string.
        const MarqueeText m1 = MarqueeText::fromJson(parse(R"({"content": "x", "_id": "1"})"));
        MarqueeText m2 = m1;
        QCOMPARE(qHash(m1), qHash(m2));
        m2.url = QString();
        QVERIFY(m1 != m2); // absent and empty differ
    }

    // toJson writes only the eight stream fields and drops _id, createdAt, updatedAt and __v, even
    // though equality is checked on the fully parsed values.
    void linkEqualityAndCopy()
    {
        const char *text = R"({"url": "https:\/\/s/a.m3u8", "name": "HD", "type": "normal", "referer": "https:\/\/r/",
            "user_agent": "UA", "_id": "l1", "createdAt": "c", "updatedAt": "u", "custom_script": "js",
            "kid": "k1", "key": "k2", "__v": 0})";
        const LinkModel a = LinkModel::fromJson(parse(text));
        const LinkModel b = LinkModel::fromJson(parse(text));
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        QCOMPARE(keysOf(a.toJson()),
                 QStringList({"url", "name", "type", "referer", "user_agent", "custom_script", "kid", "key"}));

        // copyWith takes optional replacements in the order url, type, referer, user agent, and
        // std::nullopt keeps a field as it is. Here only type changes.
        const LinkModel typed = a.copyWith(std::nullopt, QStringLiteral("youtube"));
        QCOMPARE(typed.type, QStringLiteral("youtube"));
        LinkModel expected = a;
        expected.type = QStringLiteral("youtube");
        QCOMPARE(typed, expected); // everything else unchanged

        // Replaces url, referer and user agent and skips type. kid and v carry over, which shows
        // that fields copyWith does not take are copied unchanged.
        const LinkModel moved = a.copyWith(QStringLiteral("https://s/b.m3u8"), std::nullopt, QStringLiteral("https://q/"),
                                           QStringLiteral("UA2"));
        QCOMPARE(moved.url, QStringLiteral("https://s/b.m3u8"));
        QCOMPARE(moved.referer, QStringLiteral("https://q/"));
        QCOMPARE(moved.userAgent, QStringLiteral("UA2"));
        QCOMPARE(moved.kid, a.kid);
        QCOMPARE(moved.v, a.v);
        QVERIFY(moved != a);
    }

    // When both are given, id is used and _id is ignored. The league is parsed as a nested object,
    // but toJson writes only its _id ("L1") under league, next to separate league_name and
    // league_logo keys. A default match writes league as null.
    void matchFieldsAndOrder()
    {
        const MatchModel m = MatchModel::fromJson(parse(R"({
            "league": {"_id": "L1", "name": "Premier", "sub_name": "EN"}, "home_team": "A", "away_team": "B",
            "live_now": true, "id": "m1", "_id": "ignored", "total_link": 2, "__v": 3,
            "streams": [{"url": "https:\/\/s/1"}], "type": "auto", "streamers": ["s1", "s2"]
        })"));
        QCOMPARE(m.league->name, QStringLiteral("Premier"));
        QCOMPARE(m.league->subName, QStringLiteral("EN"));
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.streams->size(), 1);
        QCOMPARE(m.streamers, QStringList({"s1", "s2"}));
        const json::OrderedJson out = m.toJson();
        QCOMPARE(out["league"], "L1");
        QCOMPARE(keysOf(out), QStringList({"league", "type", "streamers", "streams", "league_name", "league_logo",
                                           "home_team", "away_team", "home_logo", "away_logo", "poster", "live_now",
                                           "is_highlight", "stadium", "referee", "h2h", "team_form", "prediction",
                                           "time", "score", "id", "createdAt", "updatedAt"}));
        QCOMPARE(keysOf(m.league->toJson()), QStringList({"_id", "logo", "name", "sub_name", "createdAt", "updatedAt"}));
        QVERIFY(MatchModel{}.toJson()["league"].is_null());
        // A default channel writes only logo, name, sort and streams, with no id or date keys.
        QCOMPARE(keysOf(ChannelModel{}.toJson()), QStringList({"logo", "name", "sort", "streams"}));
    }
};

// The moc include below is needed because the QObject test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(RecordsTest)
#include "test_records.moc"
