// The reference backend's parts, in-process: time rules, live window, byte ranges, secrets,
// the account store's rules, sample accounts, content expansion, the choice of app message,
// the carousel covers and the segment wrappers.
#include "reference_backend/account_seeds.h"
#include "reference_backend/account_service.h"
#include "reference_backend/account_store.h"
#include "reference_backend/artwork_painter.h"
#include "reference_backend/byte_range.h"
#include "reference_backend/cenc_encryptor.h"
#include "reference_backend/content_api.h"
#include "reference_backend/content_catalog.h"
#include "reference_backend/http_exchange.h"
#include "reference_backend/live_playlist.h"
#include "reference_backend/media_library.h"
#include "reference_backend/password_hasher.h"
#include "reference_backend/relative_time.h"
#include "reference_backend/session_tokens.h"

#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo::backend;

namespace {

// Writes a fixture file, creating its parent directories first so nested paths such as
// "matches/today.json" work inside a fresh temporary directory; if the open fails, QVERIFY leaves
// the helper before anything is written.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Builds six segments of 2 s each, named seg_000.ts to seg_005.ts with the index zero-padded to
// three digits; the live playlist tests slide their window over this loop.
QList<MediaSegment> sixSegments() {
    QList<MediaSegment> segments;
    for (int i = 0; i < 6; ++i) {
        segments.append(MediaSegment{QStringLiteral("seg_%1.ts").arg(i, 3, 10, QLatin1Char('0')), 2.0});
    }
    return segments;
}

// Reads a JSON value as text. A value of another kind becomes a placeholder, so a comparison fails
// with a readable mismatch instead of calling get on it.
QString str(const tarvo::json::OrderedJson &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QStringLiteral("<not a text>");
}

// Collects a playlist's URI lines in order: every non-empty line that does not start with '#'.
QStringList uriLines(const QByteArray &playlist) {
    QStringList out;
    for (const QByteArray &line : playlist.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#')) {
            out.append(QString::fromLatin1(line));
        }
    }
    return out;
}

// Returns what follows "TAG:" on the first line that starts with the tag and a colon. Later
// matches are ignored, and the result is empty when no line matches.
QByteArray tagValue(const QByteArray &playlist, const QByteArray &tag) {
    for (const QByteArray &line : playlist.split('\n')) {
        if (line.startsWith(tag + ':')) {
            return line.mid(tag.size() + 1);
        }
    }
    return {};
}

} // namespace

// Each private slot is one Qt Test case. A slot named X_data adds the rows, and QFETCH reads them
// in slot X, which runs once per row.
class ReferenceBackendPartsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs an input with the UTC text resolve must give, milliseconds included; an empty
    // expectation means resolve must refuse the input.
    void relativeTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("resolved"); // empty: not a relative time
        // The clock stands at 2026-03-05 21:05:42.250 UTC.
        QTest::newRow("minutes ahead") << "+90m"
                                       << "2026-03-05T22:35:00.000Z";
        QTest::newRow("minutes ago") << "-20m"
                                     << "2026-03-05T20:45:00.000Z";
        // Units without seconds land on a whole minute: 21:05 plus 26 hours gives 23:05 the next
        // day. In the next row, "+50h3m" shows that hours past 24 are accepted: 21:05 + 50 h + 3 m
        // gives 23:08 two days on.
        QTest::newRow("days and hours") << "+1d2h"
                                        << "2026-03-06T23:05:00.000Z";
        QTest::newRow("hours past a day") << "+50h3m"
                                          << "2026-03-07T23:08:00.000Z";
        // Blanks around the text are trimmed, so "-2h" takes 21:05 back to 19:05.
        QTest::newRow("blanks around") << "  -2h  "
                                       << "2026-03-05T19:05:00.000Z";
        // Seconds keep their seconds: rounded to the minute, "+45s" would lie in the past.
        QTest::newRow("seconds ahead") << "+45s"
                                       << "2026-03-05T21:06:27.000Z";
        QTest::newRow("seconds ago") << "-30s"
                                     << "2026-03-05T21:05:12.000Z";
        // Adding 90 s to 21:05:42 gives 21:07:12. The clock's 250 ms are dropped even when seconds
        // are kept.
        QTest::newRow("minutes and seconds") << "+1m30s"
                                             << "2026-03-05T21:07:12.000Z";
        // These inputs must all be refused: one without a sign, a bare sign, an unknown unit, a
        // blank between parts and an absolute time.
        QTest::newRow("no sign") << "90m"
                                 << "";
        QTest::newRow("sign only") << "+"
                                   << "";
        QTest::newRow("unknown unit") << "+5w"
                                      << "";
        QTest::newRow("blank inside") << "+1h 30m"
                                      << "";
        QTest::newRow("an ISO time") << "2024-05-01T12:00:00Z"
                                     << "";
    }
    void relativeTimes() {
        QFETCH(QString, text);
        QFETCH(QString, resolved);
        // The clock carries 250 ms so that every row shows that milliseconds never reach the
        // output.
        const QDateTime now(QDate(2026, 3, 5), QTime(21, 5, 42, 250), Qt::UTC);
        // resolve returns an empty optional for anything that is not a relative time, and the
        // row's empty expectation selects that branch.
        const std::optional<QString> result = RelativeTime::resolve(text, now);
        if (resolved.isEmpty()) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(*result, resolved);
    }

    // The content API counts relative times from the moment it was made, whenever it is
    // asked: the clock read at each request would give "+12m" a later minute once it turned.
    void kickoffsCountFromTheStart() {
        QTemporaryDir dir;
        writeFile(dir.filePath("matches/today.json"),
                  R"([{"id": "soon", "time": "+12m"}, {"id": "countdown", "time": "+45s"},
                      {"id": "live", "time": "-35m"}])");
        // The catalog reads its JSON files from the temporary directory, with paths relative to
        // it.
        ContentCatalog catalog(dir.path());
        // Started a tenth of a second before a minute turned, years before this test runs.
        const QDateTime started(QDate(2026, 3, 5), QTime(21, 5, 59, 900), Qt::UTC);
        // The last argument is the moment every relative time counts from, fixed when the API
        // object is built.
        const ContentApi api(catalog, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("plain"), started);
        tarvo::http::HttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/v1/matches/today");
        request.body = R"({"date": "2026-03-05"})";
        const ApiReply first = api.handle(request);
        QCOMPARE(first.httpStatus, 200);
        const tarvo::json::OrderedJson &list = first.body["data"];
        // The time "+12m" counts from 21:05:59.900, which drops to 21:05 and gives 21:17. A clock
        // read a tenth of a second later would already stand at 21:06 and give 21:18.
        QCOMPARE(str(list[0]["time"]), QStringLiteral("2026-03-05T21:17:00.000Z"));
        // "+45s" keeps its seconds: 21:05:59 plus 45 s gives 21:06:44.
        QCOMPARE(str(list[1]["time"]), QStringLiteral("2026-03-05T21:06:44.000Z"));
        // "-35m" from 21:05 gives 20:30.
        QCOMPARE(str(list[2]["time"]), QStringLiteral("2026-03-05T20:30:00.000Z"));
        // A second request must give an identical body. This holds only because the base moment is
        // fixed at construction.
        QCOMPARE(api.handle(request).body, first.body);
    }

    void livePlaylistSlidesWithTheClock() {
        // The callback builds each listed path, so every entry points at a segment under
        // "../vod/".
        const auto uri = [](const MediaSegment &s) { return QStringLiteral("../vod/") + s.name; };
        // 1000 segments of 2 s since the epoch, half a second into the next one.
        const QByteArray first = LivePlaylist::build(sixSegments(), 1000 * 2000 + 500, uri);
        // At 2 000 500 ms with segments of 2 s, 1000 segments have passed and the window starts at
        // sequence 995. Since 995 = 6 * 165 + 5, the first entry is seg_005.
        QCOMPARE(tagValue(first, "#EXT-X-MEDIA-SEQUENCE"), QByteArray("995"));
        QCOMPARE(tagValue(first, "#EXT-X-DISCONTINUITY-SEQUENCE"), QByteArray("165")); // 995 / 6
        // The five entries are sequences 995 to 999. Each one maps to its sequence modulo 6,
        // giving segments 5, 0, 1, 2 and 3.
        QCOMPARE(uriLines(first), QStringList({"../vod/seg_005.ts", "../vod/seg_000.ts", "../vod/seg_001.ts",
                                               "../vod/seg_002.ts", "../vod/seg_003.ts"}));
        // The loop back to the first segment is marked, right before it.
        QVERIFY(first.contains("seg_005.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2.000,\n../vod/seg_000.ts"));
        // Exactly one discontinuity tag appears, at the wrap from seg_005 to seg_000.
        QCOMPARE(first.count("#EXT-X-DISCONTINUITY\n"), 1);
        // There is no end tag, so players treat the playlist as live and keep reloading it.
        QVERIFY(!first.contains("#EXT-X-ENDLIST"));

        // Two seconds later the window moved by one; the loop point is now its first entry,
        // counted in the discontinuity sequence instead of tagged.
        const QByteArray later = LivePlaylist::build(sixSegments(), 1001 * 2000 + 500, uri);
        // Since 996 = 6 * 166, the window opens on seg_000 and the discontinuity sequence becomes
        // 166.
        QCOMPARE(tagValue(later, "#EXT-X-MEDIA-SEQUENCE"), QByteArray("996"));
        QCOMPARE(tagValue(later, "#EXT-X-DISCONTINUITY-SEQUENCE"), QByteArray("166"));
        QCOMPARE(uriLines(later).constFirst(), QStringLiteral("../vod/seg_000.ts"));
        // The next wrap would fall at sequence 1002, outside the window of 996 to 1000, so no tag
        // is written.
        QVERIFY(!later.contains("#EXT-X-DISCONTINUITY\n"));
    }

    // The start and end columns are read only for Partial rows, so the other rows carry zeros.
    void byteRanges_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        // The outcomes are stored as int so they fit in a data column, and the test casts back for
        // the comparison.
        const int whole = int(ByteRange::Outcome::Whole);
        const int partial = int(ByteRange::Outcome::Partial);
        const int unsatisfiable = int(ByteRange::Outcome::Unsatisfiable);
        QTest::newRow("none") << QByteArray() << whole << qint64(0) << qint64(0);
        QTest::newRow("probe prefix") << QByteArray("bytes=0-4095") << partial << qint64(0) << qint64(4095);
        // An open end runs to the last byte of the 10000-byte body, which is 9999.
        QTest::newRow("open end") << QByteArray("bytes=9000-") << partial << qint64(9000) << qint64(9999);
        // An end past the body is clamped to 9999 instead of being refused.
        QTest::newRow("end past the body")
            << QByteArray("bytes=9990-20000") << partial << qint64(9990) << qint64(9999);
        // A suffix asks for the last 100 bytes: 10000 - 100 gives 9900 to 9999.
        QTest::newRow("suffix") << QByteArray("bytes=-100") << partial << qint64(9900) << qint64(9999);
        // A start equal to the body length lies past the last byte, so the range cannot be
        // satisfied.
        QTest::newRow("start past the body")
            << QByteArray("bytes=10000-") << unsatisfiable << qint64(0) << qint64(0);
        // The parser ignores headers it does not handle and sends the whole body rather than an
        // error. The rows cover several ranges, another unit, a reversed pair and non-numbers.
        QTest::newRow("several ranges") << QByteArray("bytes=0-1,5-6") << whole << qint64(0) << qint64(0);
        QTest::newRow("other unit") << QByteArray("items=0-1") << whole << qint64(0) << qint64(0);
        QTest::newRow("reversed") << QByteArray("bytes=50-10") << whole << qint64(0) << qint64(0);
        QTest::newRow("not numbers") << QByteArray("bytes=a-b") << whole << qint64(0) << qint64(0);
    }
    void byteRanges() {
        QFETCH(QByteArray, header);
        QFETCH(int, outcome);
        ByteRange range;
        // The body length is 10000 in every row, and range is only checked when the outcome is
        // Partial.
        QCOMPARE(int(ByteRange::parse(header, 10000, &range)), outcome);
        if (outcome == int(ByteRange::Outcome::Partial)) {
            QFETCH(qint64, start);
            QFETCH(qint64, end);
            QCOMPARE(range.start, start);
            QCOMPARE(range.end, end);
        }
    }

    void passwordRecords() {
        const PasswordHasher hasher(1000); // few rounds keep the test quick; the rule is the same
        const QString record = hasher.hash(QStringLiteral("pässword 1"));
        // A record starts with its scheme name and round count, with '$' between the fields.
        QVERIFY(record.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));
        // The password text itself never appears in the record.
        QVERIFY(!record.contains(QStringLiteral("pässword")));
        QVERIFY(PasswordHasher::verify(QStringLiteral("pässword 1"), record));
        QVERIFY(!PasswordHasher::verify(QStringLiteral("pässword 2"), record));
        // An empty password must not match a record made from a real one.
        QVERIFY(!PasswordHasher::verify(QString(), record));
        // A fresh salt each time: the same password never gives the same record.
        QVERIFY(hasher.hash(QStringLiteral("pässword 1")) != record);
        // Damaged records never match.
        QStringList parts = record.split(QLatin1Char('$'));
        // Each variant is built from the genuine record: an empty text, a text with no separators,
        // the record without its last field, another scheme name, zero rounds, and two characters
        // appended to the last field.
        for (const QString &broken :
             {QString(), QStringLiteral("plain"), parts.mid(0, 3).join(QLatin1Char('$')),
              QStringLiteral("md5$1000$") + parts[2] + QLatin1Char('$') + parts[3],
              QStringLiteral("pbkdf2-sha256$0$") + parts[2] + QLatin1Char('$') + parts[3],
              record + QStringLiteral("AA")}) {
            QVERIFY2(!PasswordHasher::verify(QStringLiteral("pässword 1"), broken), qPrintable(broken));
        }
        // No password may match the decoy record; "anything" stands for any input here.
        QVERIFY(!PasswordHasher::verify(QStringLiteral("anything"), hasher.decoyRecord()));
    }

    void sessionTokens() {
        const SessionTokens::Issued a = SessionTokens::issue();
        const SessionTokens::Issued b = SessionTokens::issue();
        QCOMPARE(a.text.size(), 43); // 32 bytes, URL-safe Base64 without padding
        QVERIFY(a.text != b.text);
        // The hash has a fixed length of 32 bytes, whatever the token.
        QCOMPARE(a.hash.size(), 32);
        // hashOf gives the same bytes for the same text. A store that keeps only the hash can
        // therefore still find the token a client presents.
        QCOMPARE(a.hash, SessionTokens::hashOf(a.text));
        // The raw token text must not appear inside its hash.
        QVERIFY(!a.hash.contains(a.text.toLatin1()));
        // Decoding with AbortOnBase64DecodingErrors proves the text uses only the URL-safe
        // alphabet, and the decoded form must be 32 bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            a.text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QCOMPARE(decoded.decoded.size(), 32);
    }

    void accountStoreRules() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("accounts.sqlite"));
        // Hashes made-up token texts that start with "token-text-". The raw-file check at the end
        // searches the file for that prefix.
        const auto token = [](const char *text) {
            return SessionTokens::hashOf(QStringLiteral("token-text-") + QString::fromLatin1(text));
        };
        QString accountId;
        {
            // The store lives in an inner scope so it is destroyed, closing the file, before the
            // same file is opened again below.
            AccountStore store;
            QString error;
            QVERIFY2(store.open(file, &error), qPrintable(error));
            // The arguments are the name, the password record and a device limit of 3.
            QVERIFY(store.createAccount(QStringLiteral("Mya"), QStringLiteral("record"), 3));
            // Names are compared after trimming and regardless of letter case, so " mya " collides
            // with "Mya".
            QVERIFY(!store.createAccount(QStringLiteral(" mya "), QStringLiteral("record"), 3)); // same name
            // Outside text stays data, whatever it looks like.
            const QString hostile = QStringLiteral("x'); DROP TABLE accounts; --");
            QVERIFY(store.createAccount(hostile, QStringLiteral("record"), 3));
            QCOMPARE(store.accountByName(hostile)->name, hostile);
            // A lookup by name also ignores case, and an account id has 24 characters.
            accountId = store.accountByName(QStringLiteral("MYA"))->id;
            QCOMPARE(accountId.size(), 24);

            using S = AccountStore::SignIn;
            // Three distinct devices fill the limit of 3. A fourth is refused, and its access
            // token is never recorded.
            QCOMPARE(store.signIn(accountId, "d1", "linux", "Box 1", token("a1"), token("r1")), S::Done);
            QCOMPARE(store.signIn(accountId, "d2", "linux", "Box 2", token("a2"), token("r2")), S::Done);
            QCOMPARE(store.signIn(accountId, "d3", "mac", "Mac", token("a3"), token("r3")), S::Done);
            QCOMPARE(store.signIn(accountId, "d4", "linux", "Box 4", token("a4"), token("r4")),
                     S::DeviceLimitReached);
            QVERIFY(!store.ownerOfAccessToken(token("a4")));
            // A sign-in for an unknown account id is told apart from a full account.
            QCOMPARE(store.signIn(QStringLiteral("no-such-id"), "d1", "x", "x", token("z1"), token("z2")),
                     S::NoSuchAccount);

            // Signing in again on a known device replaces its tokens and keeps one device.
            QCOMPARE(store.signIn(accountId, "d1", "linux", "Box 1 (new name)", token("a1b"), token("r1b")),
                     S::Done);
            // The device's old access token stops working as soon as the new one is stored.
            QVERIFY(!store.ownerOfAccessToken(token("a1")));
            QCOMPARE(store.ownerOfAccessToken(token("a1b"))->deviceId, QStringLiteral("d1"));
            // Refresh tokens are no access tokens.
            QVERIFY(!store.ownerOfAccessToken(token("r1b")));
            const StoredAccount account = *store.accountById(accountId);
            // Device d1 is updated in place, so the account still has three devices and d1 is
            // listed first with its new model name.
            QCOMPARE(account.devices.size(), 3);
            QCOMPARE(account.devices.at(0).deviceModel, QStringLiteral("Box 1 (new name)"));

            // Removing a device revokes its tokens and frees its place.
            QVERIFY(store.removeDevice(accountId, QStringLiteral("d2")));
            // Removing a device that is already gone returns false.
            QVERIFY(!store.removeDevice(accountId, QStringLiteral("d2")));
            QVERIFY(!store.ownerOfAccessToken(token("a2")));
            // With d2 gone, d4 now fits under the limit of 3.
            QCOMPARE(store.signIn(accountId, "d4", "linux", "Box 4", token("a4"), token("r4")), S::Done);
        }
        // Everything survives closing and opening the file again.
        AccountStore reopened;
        QString error;
        QVERIFY2(reopened.open(file, &error), qPrintable(error));
        // After reopening, the account holds d1, d3 and d4, and d4's token still leads to the
        // account.
        QCOMPARE(reopened.ownerOfAccessToken(token("a4"))->accountId, accountId);
        QCOMPARE(reopened.accountById(accountId)->devices.size(), 3);
        // The hostile name is still found by an exact lookup, so it was stored as data.
        QVERIFY(reopened.accountByName(QStringLiteral("x'); DROP TABLE accounts; --")));

        // Only hashes are stored: no token text is in the file.
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // The hash bytes are in the file, but no raw token text is.
        QVERIFY(bytes.contains(token("a4")));
        QVERIFY(!bytes.contains("token-text-"));
    }

    void contentExpansion() {
        QTemporaryDir dir;
        writeFile(dir.filePath("scripts/hello.js"), "alert('hi');\n");
        writeFile(dir.filePath("secret.txt"), "not for clients");
        writeFile(dir.filePath("list.json"),
                  R"({"url": "${BASE_URL}/media/live/index.m3u8", "time": "+1h", "createdAt": "-1d",
                      "updatedAt": "2020-01-02T03:04:05Z", "note": "+1h",
                      "nested": [{"time": "-30m", "logo": "${BASE_URL}/assets/a.png"}],
                      "value": "${BASE64_FILE:scripts/hello.js}"})");
        writeFile(dir.filePath("escape.json"), R"({"value": "${BASE64_FILE:../secret.txt}"})");
        writeFile(dir.filePath("broken.json"), "{\"a\": ");
        // The catalog is rooted at the temporary directory, which bounds every file it may read.
        ContentCatalog catalog(dir.path());
        const QDateTime now(QDate(2026, 1, 10), QTime(12, 0), Qt::UTC);
        // Loading fills in placeholders using the given base URL and the given clock.
        const auto list =
            catalog.load(QStringLiteral("list.json"), QStringLiteral("http://127.0.0.1:9"), now);
        QCOMPARE(str(list["url"]), QStringLiteral("http://127.0.0.1:9/media/live/index.m3u8"));
        // "+1h" from 12:00 gives 13:00, and "-1d" in the next line gives 12:00 the day before.
        QCOMPARE(str(list["time"]), QStringLiteral("2026-01-10T13:00:00.000Z"));
        QCOMPARE(str(list["createdAt"]), QStringLiteral("2026-01-09T12:00:00.000Z"));
        QCOMPARE(str(list["updatedAt"]), QStringLiteral("2020-01-02T03:04:05Z")); // absolute times stay
        QCOMPARE(str(list["note"]), QStringLiteral("+1h"));                       // only time keys are times
        // Expansion reaches into nested lists and objects: "-30m" from 12:00 gives 11:30.
        QCOMPARE(str(list["nested"][0]["time"]), QStringLiteral("2026-01-10T11:30:00.000Z"));
        QCOMPARE(str(list["nested"][0]["logo"]), QStringLiteral("http://127.0.0.1:9/assets/a.png"));
        // The file placeholder becomes the Base64 of the file's bytes, with the path read relative
        // to the content root.
        QCOMPARE(str(list["value"]), QString::fromLatin1(QByteArray("alert('hi');\n").toBase64()));

        // Each of these must throw ContentError: a placeholder pointing outside the root, invalid
        // JSON, a missing file, a name that climbs out, and an absolute path.
        for (const char *bad :
             {"escape.json", "broken.json", "missing.json", "../list.json", "/etc/passwd"}) {
            QVERIFY_THROWS_EXCEPTION(ContentError, catalog.load(QString::fromLatin1(bad), QString(), now));
        }
        // Lowercase letters, digits, hyphens and underscores pass, as in these two names.
        for (const char *name : {"live-football", "a_1"}) {
            QVERIFY(ContentCatalog::isSafeName(QString::fromLatin1(name)));
        }
        // Rejected names include empty text, dots, slashes, capitals, a leading hyphen, an
        // extension and blanks.
        for (const char *name : {"", "..", "../x", "a/b", "A", "-x", "x.json", "x y"}) {
            QVERIFY2(!ContentCatalog::isSafeName(QString::fromLatin1(name)), name);
        }
    }

    // Each row is a file with one fault, plus a piece of the expected message. The check is a
    // substring match, so each row pins only the part that matters.
    void accountSeedsRefuseMalformedFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        // Wraps one account's text in the top-level list.
        const auto one = [](const char *account) { return QByteArray(R"({"accounts": [)") + account + "]}"; };
        QTest::newRow("not JSON") << QByteArray("accounts: none") << "not a JSON object";
        QTest::newRow("a list") << QByteArray("[]") << "not a JSON object";
        QTest::newRow("accounts not a list")
            << QByteArray(R"({"accounts": {}})") << "\"accounts\" must be a list";
        QTest::newRow("unknown top field")
            << QByteArray(R"({"accounts": [], "users": []})") << "unknown field \"users\"";
        QTest::newRow("account not an object") << one("5") << "account 1 must be a JSON object";
        // Account positions count from 1.
        QTest::newRow("no name") << one(R"({"password": "secret-1"})")
                                 << "account 1: \"name\" must be a text";
        QTest::newRow("name as number")
            << one(R"({"name": 7, "password": "secret-1"})") << "\"name\" must be a text";
        QTest::newRow("short name") << one(R"({"name": "ab", "password": "secret-1"})")
                                    << "A name has 3 to 32 characters.";
        // Once the name is readable, messages identify the account by its name in quotes as well
        // as its position.
        QTest::newRow("short password") << one(R"({"name": "abc", "password": "12345"})")
                                        << "account 1 (\"abc\"): A password has 6 to 128 characters.";
        QTest::newRow("misspelt field") << one(R"({"name": "abc", "password": "secret-1", "device_limt": 2})")
                                        << "unknown field \"device_limt\"";
        QTest::newRow("limit as text")
            << one(R"({"name": "abc", "password": "secret-1", "device_limit": "3"})")
            << "\"device_limit\" must be a whole number from 1 to 100";
        QTest::newRow("limit zero") << one(R"({"name": "abc", "password": "secret-1", "device_limit": 0})")
                                    << "\"device_limit\" must be a whole number from 1 to 100";
        // A fraction such as 2.5 is refused even though it lies between 1 and 100.
        QTest::newRow("limit fraction")
            << one(R"({"name": "abc", "password": "secret-1", "device_limit": 2.5})")
            << "\"device_limit\" must be a whole number";
        QTest::newRow("banned as text")
            << one(R"({"name": "abc", "password": "secret-1", "is_banned": "yes"})")
            << "\"is_banned\" must be true or false";
        QTest::newRow("devices not a list")
            << one(R"({"name": "abc", "password": "secret-1", "devices": {}})")
            << "\"devices\" must be a list";
        QTest::newRow("device without id") << one(R"({"name": "abc", "password": "secret-1",
                       "devices": [{"device_model": "Box", "platform": "linux"}]})")
                                           << "account 1 (\"abc\"), device 1: \"device_id\" must be a text";
        // A model of only blanks counts as empty.
        QTest::newRow("blank model") << one(R"({"name": "abc", "password": "secret-1",
                       "devices": [{"device_id": "d1", "device_model": " ", "platform": "linux"}]})")
                                     << "\"device_model\" has 1 to 128 characters";
        QTest::newRow("unreadable last activity")
            << one(R"({"name": "abc", "password": "secret-1", "devices": [{"device_id": "d1",
                       "device_model": "Box", "platform": "linux", "last_active": "yesterday"}]})")
            << "\"last_active\" must be a relative time";
        // An absolute time without a zone offset is refused with the same message as unreadable
        // text.
        QTest::newRow("last activity without zone")
            << one(R"({"name": "abc", "password": "secret-1", "devices": [{"device_id": "d1",
                       "device_model": "Box", "platform": "linux", "last_active": "2026-01-02T10:00:00"}]})")
            << "\"last_active\" must be a relative time";
        // Device positions count from 1 within their account.
        QTest::newRow("device twice") << one(R"({"name": "abc", "password": "secret-1", "devices": [
                       {"device_id": "d1", "device_model": "Box", "platform": "linux"},
                       {"device_id": "d1", "device_model": "Box", "platform": "mac"}]})")
                                      << "device 2: the device id \"d1\" is listed twice";
        QTest::newRow("more devices than the limit")
            << one(R"({"name": "abc", "password": "secret-1", "device_limit": 1, "devices": [
                       {"device_id": "d1", "device_model": "Box", "platform": "linux"},
                       {"device_id": "d2", "device_model": "Box", "platform": "mac"}]})")
            << "2 devices are more than its device limit of 1";
        // Names collide regardless of case, and the second occurrence is named in the message.
        QTest::newRow("one name twice")
            << one(R"({"name": "Abc", "password": "secret-1"}, {"name": "aBC", "password": "secret-2"})")
            << "account 2: the name \"aBC\" is listed twice";
    }
    void accountSeedsRefuseMalformedFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QString message;
        // On failure parse returns an empty optional and fills the message. The clock matters only
        // for relative "last_active" values.
        QVERIFY(!AccountSeeds::parse(file, QDateTime::currentDateTimeUtc(), &message));
        QVERIFY2(message.contains(error), qPrintable(message));
    }

    void accountSeedsAreAddedOnce() {
        const QDateTime now(QDate(2026, 3, 5), QTime(21, 5, 42), Qt::UTC);
        QString error;
        // The two seeds cover a trimmed name, a relative and an offset time, an explicit null, a
        // missing "last_active", and a ban flag.
        const std::optional<QList<AccountSeed>> seeds = AccountSeeds::parse(R"({"accounts": [
            {"name": " Full House ", "password": "full-pw-1", "device_limit": 2, "devices": [
                {"device_id": "f1", "device_model": "MacBook", "platform": "mac", "last_active": "-2h"},
                {"device_id": "f2", "device_model": "Tablet", "platform": "android",
                 "last_active": "2026-01-02T10:00:00+02:00"}]},
            {"name": "Banned One", "password": "banned-pw-1", "is_banned": true, "devices": [
                {"device_id": "b1", "device_model": "Phone", "platform": "ios", "last_active": null},
                {"device_id": "b2", "device_model": "PC", "platform": "windows"}]}]})",
                                                                            now, &error);
        QVERIFY2(seeds, qPrintable(error));
        QCOMPARE(seeds->size(), 2);

        QTemporaryDir dir;
        AccountStore store;
        QVERIFY2(store.open(dir.filePath(QStringLiteral("accounts.sqlite")), &error), qPrintable(error));
        // A sign-up took one of the names before (in another letter case): it stays as it is.
        QVERIFY(store.createAccount(QStringLiteral("banned one"), QStringLiteral("record"), 5));
        const PasswordHasher hasher(1000);
        // apply returns only the names it added. "Banned One" is skipped because "banned one"
        // already exists.
        QCOMPARE(AccountSeeds::apply(*seeds, store, hasher), QStringList{"Full House"});

        const StoredAccount full = *store.accountByName(QStringLiteral("full house"));
        QCOMPARE(full.name, QStringLiteral("Full House"));
        QCOMPARE(full.deviceLimit, 2);
        QVERIFY(!full.isBanned);
        QVERIFY(PasswordHasher::verify(QStringLiteral("full-pw-1"), full.passwordRecord));
        QCOMPARE(full.devices.size(), 2);
        // "-2h" from 21:05:42 drops to 21:05 and gives 19:05:00.000.
        QCOMPARE(full.devices[0].lastActive, QStringLiteral("2026-03-05T19:05:00.000Z"));
        // 10:00 at +02:00 is stored as 08:00 UTC.
        QCOMPARE(full.devices[1].lastActive, QStringLiteral("2026-01-02T08:00:00.000Z"));
        const StoredAccount kept = *store.accountByName(QStringLiteral("Banned One"));
        // The existing account is left untouched: limit 5, not banned, no devices, whatever the
        // seed says.
        QCOMPARE(kept.deviceLimit, 5);
        QVERIFY(!kept.isBanned);
        QVERIFY(kept.devices.isEmpty());

        // The seeded devices count against the limit like any other.
        using S = AccountStore::SignIn;
        const QByteArray access = SessionTokens::hashOf(QStringLiteral("a")),
                         refresh = SessionTokens::hashOf(QStringLiteral("r"));
        // The two seeded devices already fill the limit of 2, so a new device is refused.
        QCOMPARE(store.signIn(full.id, "new", "linux", "Box", access, refresh), S::DeviceLimitReached);

        // What happened to a seeded account since survives the next start.
        QVERIFY(store.removeDevice(full.id, QStringLiteral("f1")));
        // A second apply adds nothing and does not bring back the removed device f1.
        QVERIFY(AccountSeeds::apply(*seeds, store, hasher).isEmpty());
        QCOMPARE(store.accountByName(QStringLiteral("Full House"))->devices.size(), 1);

        // A banned seed keeps its flag; a device that never reported its activity says so
        // with null, which the client reads as "unknown".
        AccountStore fresh;
        // ":memory:" opens an SQLite database in memory, so nothing is written to disk and both
        // seeds are new.
        QVERIFY(fresh.open(QStringLiteral(":memory:"), &error));
        QCOMPARE(AccountSeeds::apply(*seeds, fresh, hasher).size(), 2);
        const tarvo::json::OrderedJson banned =
            AccountService::accountJson(*fresh.accountByName("Banned One"));
        QVERIFY(banned["is_banned"].is_boolean() && banned["is_banned"].get<bool>());
        // An explicit null and a missing "last_active" both come out as null.
        QVERIFY(banned["devices"][0]["last_active"].is_null());
        QVERIFY(banned["devices"][1]["last_active"].is_null());
        QCOMPARE(str(banned["devices"][0]["platform"]), QStringLiteral("ios"));
    }

    void theAppMessageIsChosenByName_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("served"); // the served message's _id; "-" none; else an error
        // Keys "a" and "z" sit around the list so the test can check where the chosen message
        // lands.
        const QByteArray both = R"({"a": 1, "app_messages": {"plain": {"_id": "p"}, "update": {"_id": "u"}},
                                    "z": 2})";
        const QByteArray own = R"({"a": 1, "app_message": {"_id": "own"}, "z": 2})";
        QTest::newRow("plain") << both << "plain"
                               << "p";
        QTest::newRow("update") << both << "update"
                                << "u";
        QTest::newRow("none") << both << "none"
                              << "-";
        // The error for an unknown name lists the names that do exist.
        QTest::newRow("unknown name") << both << "beta"
                                      << "no app message \"beta\" (it has: plain, update)";
        // When a file has both, the list wins over the file's own message.
        QTest::newRow("a list replaces the file's own")
            << QByteArray(R"({"app_message": {"_id": "own"}, "app_messages": {"plain": {"_id": "p"}}})")
            << "plain"
            << "p";
        // Without a list, "plain" serves the file's own message and "none" removes it. Any other
        // name, such as "update" below, is an error.
        QTest::newRow("own message, plain") << own << "plain"
                                            << "own";
        QTest::newRow("own message, none") << own << "none"
                                           << "-";
        QTest::newRow("own message, update") << own << "update"
                                             << "has no \"app_messages\"";
        // A list must be an object mapping names to messages, and each entry must itself be a
        // message object.
        QTest::newRow("list of the wrong kind")
            << QByteArray(R"({"app_messages": [{"_id": "p"}]})") << "plain"
            << "must map names to messages";
        QTest::newRow("entry of the wrong kind")
            << QByteArray(R"({"app_messages": {"plain": "hello"}})") << "plain"
            << "no app message \"plain\"";
    }
    void theAppMessageIsChosenByName() {
        QFETCH(QByteArray, config);
        QFETCH(QString, name);
        QFETCH(QString, served);
        // chooseAppMessage edits value in place and returns error text, which is empty on success.
        tarvo::json::OrderedJson value = tarvo::json::OrderedJson::parse(config.constData());
        const QString error = ContentApi::chooseAppMessage(value, name);
        // Expectations longer than three characters are error fragments. The rest are message ids
        // or "-", for no message.
        if (served.size() > 3) {
            QVERIFY2(error.contains(served), qPrintable(error));
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!value.contains("app_messages")); // the client is never shown the list
        if (served == QStringLiteral("-")) {
            QVERIFY(!value.contains("app_message"));
        } else {
            QCOMPARE(str(value["app_message"]["_id"]), served);
        }
        // Key order is only checked for configs that have a "z" key, iterating in the order the
        // keys are stored.
        if (value.contains("z")) { // the message stands where the list stood
            QStringList keys;
            for (auto it = value.begin(); it != value.end(); ++it) {
                keys.append(QString::fromStdString(it.key()));
            }
            QCOMPARE(keys, served == QStringLiteral("-") ? QStringList({"a", "z"})
                                                         : QStringList({"a", "app_message", "z"}));
        }
    }

    // The carousel fills its panel (the window less the app bar, the news line and margins)
    // and crops what does not fit: from the smallest window (960 x 560, a panel of 920 x 426)
    // through the fallback (1180 x 680) to the largest first size (1280 x 800, 1240 x 666) a
    // cover loses less than a tenth of its width or height. The app writes the title at the
    // lower left, so that part stays darker than the motif.
    void coversFitTheCarouselAndLeaveRoomForTheTitle() {
        const QSize size = ArtworkPainter::kCoverSize;
        const double aspect = double(size.width()) / size.height();
        // Each panel is its window less 40 px of width and 134 px of height: 960 x 560 gives 920 x
        // 426, and 1180 x 680 gives 1140 x 546.
        for (const QSizeF panel : {QSizeF(920, 426), QSizeF(1140, 546), QSizeF(1240, 666)}) {
            const double shown = panel.width() / panel.height();
            // kept is the share of the cover that survives cropping to the panel's shape, found as
            // the smaller of the two aspect ratios over the larger. Above 0.9 means less than a
            // tenth is lost.
            const double kept = qMin(shown / aspect, aspect / shown);
            QVERIFY2(kept > 0.9, qPrintable(QStringLiteral("a %1 x %2 panel shows %3 of the cover")
                                                .arg(panel.width())
                                                .arg(panel.height())
                                                .arg(kept)));
        }
        // The area is given as fractions of the image and scaled to pixels.
        const auto meanLightness = [](const QImage &image, const QRectF &part) {
            const QRect area(qRound(part.x() * image.width()), qRound(part.y() * image.height()),
                             qRound(part.width() * image.width()), qRound(part.height() * image.height()));
            double sum = 0;
            // Samples every fourth pixel in both directions to keep the test quick.
            for (int y = area.top(); y <= area.bottom(); y += 4) {
                for (int x = area.left(); x <= area.right(); x += 4) {
                    sum += QColor(image.pixel(x, y)).lightnessF();
                }
            }
            // (n + 3) / 4 is the number of sampled positions along n pixels: for 10 pixels, the
            // offsets 0, 4 and 8 give 3.
            return sum / ((area.width() + 3) / 4) / ((area.height() + 3) / 4);
        };
        using Motif = ArtworkPainter::CoverMotif;
        for (const auto &[primary, secondary] :
             {QPair<const char *, const char *>{"#e65100", "#ffe0b2"}, {"#0d47a1", "#4fc3f7"}}) {
            // Every motif is tried with both color pairs.
            for (const Motif motif : {Motif::Pitch, Motif::Court, Motif::Burst, Motif::Update}) {
                const QImage cover = ArtworkPainter::cover(QColor(primary), QColor(secondary), motif);
                QCOMPARE(cover.size(), size);
                // The title area spans 4 % to 40 % of the width and 62 % to 94 % of the height,
                // the lower left.
                const double title = meanLightness(cover, QRectF(0.04, 0.62, 0.36, 0.32));
                const double motifSide = meanLightness(cover, QRectF(0.5, 0.15, 0.35, 0.6));
                const QString where = QStringLiteral("motif %1, %2: title %3, motif %4")
                                          .arg(int(motif))
                                          .arg(QLatin1String(secondary))
                                          .arg(title)
                                          .arg(motifSide);
                // The title area must stay dark, and the motif side must be at least 0.08 lighter.
                QVERIFY2(title < 0.25, qPrintable(where));
                QVERIFY2(motifSide > title + 0.08, qPrintable(where));
            }
        }
    }

    void segmentWrappersAreRealPictures() {
        QTemporaryDir dir;
        // The library is rooted at an empty temporary directory, so the wrappers are built without
        // any media files.
        const MediaLibrary library(dir.path(), 12);
        const QByteArray png = library.pngWrapper();
        // The wrapper must start with the PNG signature, end with the IEND chunk and its checksum,
        // and decode in Qt.
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(png.size() < 3000); // it must end inside a prober's first 4 KiB
        QVERIFY(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        QVERIFY(!QImage::fromData(png, "PNG").isNull());

        const QByteArray jpeg = library.jpegWrapper();
        // The JPEG must start with a start-of-image marker and also stay under 3000 bytes.
        QVERIFY(jpeg.startsWith("\xff\xd8\xff"));
        QVERIFY(jpeg.size() < 3000);
        QCOMPARE(jpeg.indexOf("\xff\xd9", 2), jpeg.size() - 2); // its first end marker is its end
        QVERIFY(!QImage::fromData(jpeg, "JPG").isNull());
    }

    // The packager only ever sees ffmpeg's output, but a surprise there must end in an
    // error (the media step fails with its message), never in a crash or a bad file.
    void theCencPackagerRefusesWhatItCannotEncrypt() {
        const QByteArray key(16, 'k');
        const QByteArray kid(16, 'i');
        // A key of 8 bytes makes the constructor throw, where 16 bytes are accepted.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, CencEncryptor(key.left(8), kid, 1));
        CencEncryptor encryptor(key, kid, 1);
        // The length field says 16, matching the box: 4 bytes of length, "ftyp", "iso5" and 4 zero
        // bytes. No moov box follows it.
        const QByteArray ftyp = QByteArray::fromHex("00000010") + "ftypiso5" + QByteArray(4, '\0');
        // The box claims 0x1000 = 4096 bytes but carries only 16, so reading it must stop at the
        // data's end.
        const QByteArray overlong = QByteArray::fromHex("00001000") + "moov" + QByteArray(8, '\0');
        // A moov of 44 bytes (8 + 36) holds an stsd of 36 bytes (8 + 8 + 20), which holds an hvc1
        // entry of 20 bytes (8 + 12). All the lengths agree, yet encryptInit must still throw.
        const QByteArray hevc = QByteArray::fromHex("0000002c") + "moov" + QByteArray::fromHex("00000024") +
                                "stsd" + QByteArray(8, '\0') + QByteArray::fromHex("00000014") + "hvc1" +
                                QByteArray(12, '\0');
        // Each of these init inputs must raise std::runtime_error rather than crash.
        for (const QByteArray &init : {QByteArray(), QByteArray("garbage"), ftyp, overlong, hevc}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, encryptor.encryptInit(init));
        }
        // A 24-byte styp box (8 + 16) with nothing after it, so there is no fragment to encrypt.
        const QByteArray noFragment = QByteArray::fromHex("00000018") + "styp" + QByteArray(16, '\0');
        for (const QByteArray &segment : {QByteArray(), noFragment, overlong}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, encryptor.encryptSegment(segment));
        }
    }

    void accessLogLinesCannotBeForged() {
        // The path carries CR LF followed by text shaped like another log entry.
        const QByteArray line =
            HttpExchange::logLine("GET", "/media/x\r\n2026-01-01T00:00:00Z GET /fake 200", 404, 10, 3, false);
        // The whole entry stays on one line, ended by a single newline, with the carriage return
        // removed.
        QCOMPARE(line.count('\n'), 1);
        // The line ends with the status, the byte count with "B" and the duration with "ms".
        QVERIFY(line.endsWith(" 404 10B 3ms\n"));
        QVERIFY(!line.contains('\r'));
        // A 5000-byte path yields a line under 500 bytes, so long values are shortened.
        QVERIFY(HttpExchange::logLine("GET", QByteArray(5000, 'a'), 200, 0, 0, true).size() < 500);
    }
};

// QTEST_MAIN generates main, which runs every slot. The .moc include supplies the meta-object code
// for the Q_OBJECT class defined in this source file.
QTEST_MAIN(ReferenceBackendPartsTest)
#include "test_reference_backend_parts.moc"
