// Kick-off reminders: scheduling against a clock the test moves, the file across restarts,
// and the desktop notification call against a stand-in notification service on a private
// session bus (the test runs under dbus-run-session).
#include "desktop/app/desktop_notifier.h"
#include "desktop/app/qml_json.h"
#include "desktop/app/tarvo_desktop_app.h"
#include "test_platform.h"
#include "desktop/features/match/kickoff_reminders.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tarvo;

namespace {

// The mode bits of a file (QFile::permissions also reports the current user's rights).
QFile::Permissions modeOf(const QString &path) {
    // Keeps only the nine owner, group and other bits, so an owner-only file compares equal to
    // ReadOwner | WriteOwner.
    return QFile::permissions(path) &
           (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup |
            QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// Fixed UTC moment that init() sets the test clock to. Every kick-off in these tests is an offset
// in seconds from it.
const QDateTime kStart(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);

// An empty id leaves match.id unset, so such a match is keyed by teams and league. The kick-off is
// stored as ISO text in match.time, which is where set() reads it.
MatchModel upcoming(const QString &id, const QDateTime &kickoff, const QString &home = QStringLiteral("Rovers"),
                    const QString &away = QStringLiteral("Athletic")) {
    MatchModel match;
    if (!id.isEmpty()) {
        match.id = id;
    }
    match.homeTeam = home;
    match.awayTeam = away;
    match.leagueName = QStringLiteral("Premier League");
    // Kept as an object in the file, though the wire form of a match names only its id.
    LeagueModel league;
    league.id = QStringLiteral("lg-1");
    league.name = QStringLiteral("Premier League");
    match.league = league;
    match.time = kickoff.toString(Qt::ISODate);
    return match;
}

// What the freedesktop notification service would be, recording every call.
class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify call, with fields in the order of the method's arguments.
    struct Call {
        QString app;
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    // Every Notify call is recorded, including those answered late or never.
    QList<Call> calls;
    // Takes the call and never answers.
    bool silent = false;
    // Takes the call and answers when answerHeld() says.
    bool hold = false;
    // Each answer is ++nextId, so the first id handed out is 41. The tests compute clicked ids
    // from this.
    uint nextId = 40;
    // The default list includes body-markup, so the notifier escapes bodies unless a test replaces
    // the list.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    // Counts GetCapabilities queries; one test expects the notifier to ask only once.
    int capabilityCalls = 0;
    // Ids received by CloseNotification, in order, to check which notifications the notifier
    // withdrew.
    QList<uint> closed;

    // Answers the calls held so far, each with the next id.
    void answerHeld() {
        // std::exchange empties m_held before the replies go out, so calling answerHeld again
        // answers nothing twice. Replies use the connection the calls arrived on.
        for (const QDBusMessage &call : std::exchange(m_held, {})) {
            m_heldOn.send(call.createReply(QVariant::fromValue(++nextId)));
        }
    }

public slots:
    // The slot names and signatures must match the org.freedesktop.Notifications methods, because
    // ExportAllSlots publishes them under these names.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout) {
        calls << Call{app, replaces, icon, summary, body, actions, hints, timeout};
        // setDelayedReply stops Qt D-Bus from sending the return value, so the 0 below is
        // discarded. A silent call is not kept, so it never gets an answer.
        if (silent || hold) {
            setDelayedReply(true);
            if (hold) {
                m_held << message();
                // Remembered so answerHeld can reply on the connection that took the call.
                m_heldOn = connection();
            }
            return 0;
        }
        return ++nextId;
    }
    QStringList GetCapabilities() {
        ++capabilityCalls;
        return capabilities;
    }
    void CloseNotification(uint id) { closed << id; }

private:
    QList<QDBusMessage> m_held;
    // Not connected until a call is held.
    QDBusConnection m_heldOn{QString()};
};

} // namespace

// init() gives each test its own reminder file. clock() returns m_now, which each test moves by
// hand. Services are registered on separate named bus connections and dropped at the end of each
// test, or in cleanup() if the test stopped early.
class TestKickoffReminders : public QObject {
    Q_OBJECT

private slots:
    // A test that failed half-way leaves its stand-in on the bus: gone before the next one.
    void cleanup() {
        if (!m_standInName.isEmpty()) {
            // Reopens the named connection still on the bus, so dropStandIn can unregister and
            // disconnect it.
            QDBusConnection bus(m_standInName);
            dropStandIn(bus);
        }
    }

    void init() {
        QVERIFY(m_dir.isValid());
        // The counter gives each test a file of its own in the shared temporary folder, so no test
        // reads another's reminders.
        m_path = m_dir.filePath(QStringLiteral("reminders-%1.json").arg(++m_counter));
        // Tests move m_now, so it is reset to the fixed start before each one.
        m_now = kStart;
    }

    // Only the first row is accepted. A missing or unreadable time, a kick-off a minute before
    // now, a live flag with a future time, and a highlight are each refused with their own text.
    void refusals_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("upcoming") << "2026-12-17T20:00:00Z" << false << false << "";
        QTest::newRow("no time") << "" << false << false << "This match has no kick-off time";
        QTest::newRow("unreadable time") << "tonight" << false << false << "This match has no kick-off time";
        QTest::newRow("started") << "2026-12-17T17:59:00Z" << false << false << "This match has already started";
        QTest::newRow("live flag") << "2026-12-17T20:00:00Z" << true << false << "This match has already started";
        QTest::newRow("highlight") << "2026-12-17T20:00:00Z" << false << true
                                   << "Highlights have no kick-off to be reminded of";
    }
    void refusals() {
        QFETCH(QString, time);
        QFETCH(bool, live);
        QFETCH(bool, highlight);
        QFETCH(QString, refusal);
        MatchModel match = upcoming(QStringLiteral("m1"), kStart);
        // Replaces the ISO time from upcoming() with the row's text, or removes the time when the
        // cell is empty.
        match.time = time.isEmpty() ? std::nullopt : std::optional<QString>(time);
        match.liveNow = live;
        match.isHighlight = highlight;
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        // set returns nothing on success and the refusal text otherwise.
        const std::optional<QString> refused = reminders.set(match);
        QCOMPARE(refused.value_or(QString()), refusal);
        // A refused match is not stored.
        QCOMPARE(reminders.list().size(), refusal.isEmpty() ? 1 : 0);
    }

    // Set, then the clock walks up to the moment: it fires once, at kick-off minus the lead.
    void firesOnceAtLeadTime() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const QDateTime kickoff = kStart.addSecs(3600);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kickoff)));
        // The default lead is 5 minutes. Kick-off is 3600 s after the start, so the reminder is
        // due at 3300 s.
        QCOMPARE(reminders.nextDue(), kickoff.addSecs(-5 * 60));
        QSignalSpy due(&reminders, &KickoffReminders::due);

        m_now = kickoff.addSecs(-5 * 60 - 1);
        // One second before the due moment, nothing fires.
        reminders.checkDue();
        QCOMPARE(due.size(), 0);
        m_now = kickoff.addSecs(-5 * 60);
        reminders.checkDue();
        // The due moment itself counts: it fires at exactly kick-off minus the lead.
        QCOMPARE(due.size(), 1);
        const KickoffReminder fired = due.at(0).at(0).value<KickoffReminder>();
        // A match with an id is keyed as "id:" followed by the id.
        QCOMPARE(fired.key, QStringLiteral("id:m1"));
        QCOMPARE(KickoffReminders::summary(fired), QStringLiteral("Rovers v Athletic"));
        QVERIFY2(KickoffReminders::body(fired).startsWith(QStringLiteral("Premier League\nKick-off ")),
                 qPrintable(KickoffReminders::body(fired)));
        m_now = kickoff.addSecs(60);
        // A later check a minute after kick-off does not fire again, because the fired reminder
        // was removed.
        reminders.checkDue();
        QCOMPARE(due.size(), 1);
        QVERIFY(reminders.list().isEmpty());
        QVERIFY(!reminders.nextDue());
    }

    void survivesRestartAndDropsPassed() {
        const QDateTime early = kStart.addSecs(20 * 60);
        const QDateTime late = kStart.addSecs(3 * 3600);
        {
            KickoffReminders reminders(m_path, clock());
            reminders.load();
            // Kick-offs at 20 minutes and 3 hours ahead, due 15 minutes and 2 h 55 min after the
            // start.
            QVERIFY(!reminders.set(upcoming(QStringLiteral("early"), early)));
            QVERIFY(!reminders.set(upcoming(QStringLiteral("late"), late, QStringLiteral("Town"))));
        }
        {
            // Restarted before either moment: both are back.
            KickoffReminders reminders(m_path, clock());
            reminders.load();
            QCOMPARE(reminders.list().size(), 2);
            QVERIFY(reminders.has(QStringLiteral("id:early")));
            // The list keeps insertion order. The league object comes back from the file with its
            // name.
            QCOMPARE(reminders.list().at(1).match.homeTeam, QStringLiteral("Town"));
            QCOMPARE(reminders.list().at(1).match.league->name, QStringLiteral("Premier League"));
        }
        // The app was closed while the first one's moment passed: it is dropped, not shown.
        m_now = early;
        {
            // The clock now stands at the early match's kick-off. By the time load and checkDue
            // have run, that reminder is gone without a due signal, while the later one stays.
            KickoffReminders reminders(m_path, clock());
            QSignalSpy due(&reminders, &KickoffReminders::due);
            reminders.load();
            reminders.checkDue();
            QCOMPARE(due.size(), 0);
            QCOMPARE(reminders.list().size(), 1);
            QVERIFY(reminders.has(QStringLiteral("id:late")));
        }
        // ... and the file no longer holds it.
        KickoffReminders again(m_path, clock());
        // The dropped entry was also removed from the file.
        again.load();
        QCOMPARE(again.list().size(), 1);
    }

    void followsMovedKickoff() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const QDateTime kickoff = kStart.addSecs(3600);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kickoff)));
        QSignalSpy due(&reminders, &KickoffReminders::due);

        // A later list moves the match by half an hour; another match and a copy without a
        // time change nothing.
        const QDateTime moved = kickoff.addSecs(1800);
        MatchModel timeless = upcoming(QStringLiteral("m1"), kickoff);
        timeless.time.reset();
        // Entries are matched to reminders by key. The "other" match has no reminder and is
        // ignored. The copy of m1 without a time leaves the kick-off alone, and the later copy
        // moves it by 1800 s.
        reminders.updateFrom({upcoming(QStringLiteral("other"), kStart.addSecs(60)), timeless,
                              upcoming(QStringLiteral("m1"), moved)});
        QCOMPARE(reminders.nextDue(), moved.addSecs(-5 * 60));
        m_now = kickoff.addSecs(-5 * 60);
        reminders.checkDue();
        // The old due moment passes silently.
        QCOMPARE(due.size(), 0);
        m_now = moved.addSecs(-5 * 60);
        reminders.checkDue();
        QCOMPARE(due.size(), 1);

        // The move is kept across a restart too.
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m2"), moved.addSecs(3600))));
        reminders.updateFrom({upcoming(QStringLiteral("m2"), moved.addSecs(7200))});
        KickoffReminders reread(m_path, clock());
        reread.load();
        // The reread file holds only m2 with its moved kick-off, so updateFrom saved the change to
        // the file.
        QCOMPARE(reread.list().size(), 1);
        QCOMPARE(reread.list().at(0).kickoff, moved.addSecs(7200));
    }

    void leadTimeChange() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const QDateTime kickoff = kStart.addSecs(20 * 60);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kickoff)));
        QSignalSpy due(&reminders, &KickoffReminders::due);
        // Changing the lead recomputes nextDue for reminders that are already set.
        reminders.setLeadMinutes(15);
        QCOMPARE(reminders.nextDue(), kickoff.addSecs(-15 * 60));
        reminders.setLeadMinutes(0);
        QCOMPARE(reminders.nextDue(), kickoff);
        reminders.setLeadMinutes(7); // not offered: the default
        QCOMPARE(reminders.leadMinutes(), 5);
        // A longer lead whose moment is already past fires at once: the match is still ahead.
        reminders.setLeadMinutes(30);
        reminders.checkDue();
        QCOMPARE(due.size(), 1);
        // validLead parses text. A negative value or non-numeric text falls back to the 5-minute
        // default.
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("15")), 15);
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("-1")), 5);
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("lots")), 5);
    }

    void toggleAndKeys() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        // Without an id, the key is made from the teams and league.
        MatchModel match = upcoming(QString(), kStart.addSecs(3600));
        // toggle sets a reminder when none exists and returns the confirmation text.
        QCOMPARE(reminders.toggle(match), QStringLiteral("Reminder set: you will be told 5 minutes before kick-off"));
        // Without an id, a match is known by its teams and league, so a later list finds it.
        QVERIFY(reminders.has(KickoffReminders::keyFor(upcoming(QString(), kStart.addSecs(7200)))));
        // The first keyFor match kicks off an hour later than the stored one yet has the same key,
        // so the kick-off is not part of the key. Changing only the home team gives a different
        // key.
        QVERIFY(!reminders.has(KickoffReminders::keyFor(upcoming(QString(), kStart, QStringLiteral("Other")))));
        // A second toggle on the same match removes the reminder.
        QCOMPARE(reminders.toggle(match), QStringLiteral("Reminder removed"));
        QVERIFY(reminders.list().isEmpty());
        match.time.reset();
        // toggle returns set's refusal text when the match cannot be reminded.
        QCOMPARE(reminders.toggle(match), QStringLiteral("This match has no kick-off time"));
    }

    // Whatever a reminder file holds, reading it never throws. A file that is not a reminder
    // list is set aside with a notice; one with entries that are not reminders keeps the
    // good ones, and the original is set aside too; a newer version's file is left alone.
    void malformedFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("outcome"); // damaged, partly, newer
        // The one valid entry. In the "partly" rows it is the entry that survives.
        const QByteArray good =
            R"({"key": "id:ok", "kickoff": "2026-12-17T20:00:00Z", "match": {"id": "ok"}})";
        // Builds the document from raw JSON text for the version and the reminders, so rows can
        // put any type in either place.
        const auto file = [](const QByteArray &version, const QByteArray &reminders) {
            return QByteArray(R"({"version": )") + version + R"(, "reminders": )" + reminders + "}";
        };
        const auto withEntry = [&](const QByteArray &entry) {
            return file("1", "[" + good + ", " + entry + "]");
        };
        // The version must be a positive whole number. Text, null, a fraction, a boolean, an
        // object, 0, -1 or no version at all makes the whole file damaged.
        QTest::newRow("version text") << file(R"("1")", "[" + good + "]") << "damaged";
        QTest::newRow("version null") << file("null", "[" + good + "]") << "damaged";
        QTest::newRow("version fraction") << file("1.5", "[]") << "damaged";
        QTest::newRow("version boolean") << file("true", "[]") << "damaged";
        QTest::newRow("version object") << file("{}", "[]") << "damaged";
        QTest::newRow("version zero") << file("0", "[]") << "damaged";
        QTest::newRow("version negative") << file("-1", "[]") << "damaged";
        QTest::newRow("no version") << QByteArray(R"({"reminders": []})") << "damaged";
        // The reminders must be an array that is present.
        QTest::newRow("reminders object") << file("1", "{}") << "damaged";
        QTest::newRow("reminders text") << file("1", R"("x")") << "damaged";
        QTest::newRow("reminders null") << file("1", "null") << "damaged";
        QTest::newRow("no reminders") << QByteArray(R"({"version": 1})") << "damaged";
        QTest::newRow("top-level list") << QByteArray("[1, 2]") << "damaged";
        QTest::newRow("top-level text") << QByteArray(R"("version")") << "damaged";
        // An empty file is damaged, not read as an empty list.
        QTest::newRow("empty") << QByteArray() << "damaged";
        QTest::newRow("truncated") << QByteArray(R"({"version": 1, "reminders": [ {"key":)") << "damaged";
        // The explicit length of 18 keeps the embedded zero bytes in the content.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe{\"version\":1}\x80\x00", 18) << "damaged";
        QTest::newRow("bad utf-8") << file("1", "[\"\xc3\x28\"]") << "damaged";
        // 100000 unclosed brackets: nesting this deep must end in "damaged", not a crash.
        QTest::newRow("deep") << QByteArray(100000, '[') << "damaged";
        // Valid JSON, but larger than any reminder list.
        QTest::newRow("huge") << file("1", "[" + QByteArray(5 * 1024 * 1024, ' ') + "]") << "damaged";
        // 1001 entries make the whole file damaged, not partly read, so the entry count is judged
        // before the entries are checked one by one.
        QByteArray many = "[";
        for (int i = 0; i < 1001; ++i) {
            many += (i ? ", " : "") + QByteArray("{}");
        }
        QTest::newRow("too many") << file("1", many + "]") << "damaged";
        // In these rows the file is well formed, but a second entry beside the good one is wrong:
        // not an object, a bad key, an unreadable kick-off, or a match that is missing or not an
        // object.
        QTest::newRow("entry text") << withEntry(R"("x")") << "partly";
        QTest::newRow("entry list") << withEntry("[]") << "partly";
        QTest::newRow("key number") << withEntry(
                                           R"({"key": 5, "kickoff": "2026-12-17T21:00:00Z", "match": {}})")
                                    << "partly";
        QTest::newRow("key null") << withEntry(
                                         R"({"key": null, "kickoff": "2026-12-17T21:00:00Z", "match": {}})")
                                  << "partly";
        QTest::newRow("key blank") << withEntry(
                                          R"({"key": "  ", "kickoff": "2026-12-17T21:00:00Z", "match": {}})")
                                   << "partly";
        QTest::newRow("kickoff number")
            << withEntry(R"({"key": "id:b", "kickoff": 17, "match": {}})") << "partly";
        QTest::newRow("kickoff unreadable")
            << withEntry(R"({"key": "id:b", "kickoff": "soon", "match": {}})") << "partly";
        QTest::newRow("match text")
            << withEntry(R"({"key": "id:b", "kickoff": "2026-12-17T21:00:00Z", "match": "m"})") << "partly";
        QTest::newRow("match missing")
            << withEntry(R"({"key": "id:b", "kickoff": "2026-12-17T21:00:00Z"})") << "partly";
        // at_kickoff must be a boolean when present.
        QTest::newRow("at_kickoff text")
            << withEntry(
                   R"({"key": "id:b", "kickoff": "2026-12-17T21:00:00Z", "at_kickoff": "yes", "match": {}})")
            << "partly";
        // Puts the given match object into a second entry that is otherwise valid.
        const auto withMatch = [&](const QByteArray &match) {
            return withEntry(R"({"key": "id:b", "kickoff": "2026-12-17T21:00:00Z", "match": )" + match + "}");
        };
        // A wrong type in any match field spoils the whole entry.
        QTest::newRow("team number") << withMatch(R"({"home_team": 5})") << "partly";
        QTest::newRow("id number") << withMatch(R"({"id": 5})") << "partly";
        QTest::newRow("time object") << withMatch(R"({"time": {}})") << "partly";
        QTest::newRow("league text") << withMatch(R"({"league": "lg-1"})") << "partly";
        QTest::newRow("league name number") << withMatch(R"({"league": {"name": 3}})") << "partly";
        QTest::newRow("highlight text") << withMatch(R"({"is_highlight": "no"})") << "partly";
        QTest::newRow("streamers text") << withMatch(R"({"streamers": "a"})") << "partly";
        QTest::newRow("streamers numbers") << withMatch(R"({"streamers": [1, 2]})") << "partly";
        // A second entry with the same key counts as a bad entry.
        QTest::newRow("same key twice") << withEntry(good) << "partly";
        // Version 2 with unknown fields is judged newer, not damaged, because the entries are not
        // checked.
        QTest::newRow("newer version") << file("2", R"([{"key": "id:new", "whatever": true}])") << "newer";
    }
    void malformedFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, outcome);
        {
            // Writes the raw bytes as the reminder file before load reads it.
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        // Set-aside copies are named after the file, followed by ".damaged-" and a suffix.
        const QStringList aside =
            QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + QStringLiteral(".damaged-*")});
        if (outcome == u"newer") {
            // Left as it is: not set aside, not rewritten, and a reminder set now is not kept.
            QVERIFY(!reminders.notice());
            // A newer file raises no notice, but error() explains why nothing will be saved.
            QVERIFY2(reminders.error().contains(u"newer version"), qPrintable(reminders.error()));
            QVERIFY(aside.isEmpty());
            const std::optional<QString> refused =
                reminders.set(upcoming(QStringLiteral("m1"), kStart.addSecs(3600)));
            // The reminder is still added in memory, yet set returns a message, so a non-empty
            // result does not always mean the reminder was refused.
            QVERIFY(refused && refused->startsWith(u"The reminder is set for this session only"));
            QCOMPARE(reminders.list().size(), 1);
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The newer file's bytes are untouched.
            QCOMPARE(file.readAll(), content);
            return;
        }
        QVERIFY(reminders.notice());
        QCOMPARE(aside.size(), 1);
        // The notice names the set-aside copy so the user can find it.
        QVERIFY2(reminders.notice()->contains(aside.first()), qPrintable(*reminders.notice()));
        QFile kept(m_dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The set-aside copy holds the original bytes exactly.
        QCOMPARE(kept.readAll(), content);
        if (outcome == u"damaged") {
            QVERIFY2(reminders.notice()->startsWith(u"Your kick-off reminders could not be read"),
                     qPrintable(*reminders.notice()));
            QVERIFY(reminders.list().isEmpty());
            // A damaged file is moved away, not left in place.
            QVERIFY(!QFile::exists(m_path));
        } else {
            QVERIFY2(reminders.notice()->startsWith(u"Some of your kick-off reminders could not be read"),
                     qPrintable(*reminders.notice()));
            QCOMPARE(reminders.list().size(), 1);
            QCOMPARE(reminders.list().at(0).key, QStringLiteral("id:ok"));
            // The good one was written back on its own: read again, nothing is missing.
            KickoffReminders again(m_path, clock());
            again.load();
            // The rewritten file reads cleanly, so the bad entry is not reported again.
            QVERIFY(!again.notice());
            QCOMPARE(again.list().size(), 1);
        }
        // And the list works as before.
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kStart.addSecs(3600))));
        KickoffReminders after(m_path, clock());
        after.load();
        QVERIFY(after.has(QStringLiteral("id:m1")));
    }

    // A reminder file the app cannot read never stops it: the container starts, and the
    // first page gets the notice.
    void damagedFileDoesNotStopTheApp() {
        // The factory runs when the app is built. It writes a file whose version is text, which
        // the reader judges damaged.
        TarvoDesktopApp::setPlatformFactory([] {
            PlatformServices platform = test::testPlatform(QStringLiteral("http://127.0.0.1:9"));
            QDir().mkpath(platform.dataDir);
            QFile file(QDir(platform.dataDir).filePath(QStringLiteral("reminders.json")));
            if (!file.open(QIODevice::WriteOnly) || file.write(R"({"version": "1", "reminders": []})") <= 0) {
                qFatal("cannot write the test's reminder file");
            }
            return platform;
        });
        TarvoDesktopApp app;
        // Waits for either outcome, so a failed start shows its error text.
        QTRY_VERIFY(app.ready() || !app.errorText().isEmpty());
        QVERIFY2(app.ready(), qPrintable(app.errorText()));
        // Exactly one start notice, the reminder one.
        const QStringList notices = app.services()->takeStartNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(u"Your kick-off reminders could not be read"),
                 qPrintable(notices.first()));
        // Puts back the system platform for tests that build the app later.
        TarvoDesktopApp::setPlatformFactory([] { return PlatformServices::system(); });
    }

    // Two files set aside within the same second get names of their own.
    void setAsideNamesAreUnique() {
        for (int i = 0; i < 3; ++i) {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Writes "0", "1" and then "2": valid JSON that is not a reminder list, so each load
            // sets the file aside.
            file.write(QByteArray::number(i));
            file.close();
            KickoffReminders reminders(m_path, clock());
            reminders.load();
            QVERIFY(reminders.notice());
        }
        const QStringList aside =
            QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + QStringLiteral(".damaged-*")});
        // Three loads within moments of each other give three distinct names.
        QCOMPARE(aside.size(), 3);
    }

    // A reminder keeps what names and describes its match, never its streams; an older file
    // that kept whole matches still loads and is written again without them. The file and
    // the folders made for it are the user's only.
    void keepsOnlyTheMatchDescription() {
        // Two folder levels that do not exist yet, so set must create both, with owner-only modes.
        const QString folder = m_dir.filePath(QStringLiteral("state-%1/app").arg(m_counter));
        const QString path = folder + QStringLiteral("/reminders.json");
        MatchModel match = upcoming(QStringLiteral("m1"), kStart.addSecs(3600));
        LinkModel link;
        // Stream fields the reminder file must not keep.
        link.url = QStringLiteral("https://cdn.example/live.m3u8|Referer=https://secret.example/");
        link.customScript = QStringLiteral("document.title='x'");
        link.kid = QStringLiteral("0123456789abcdef0123456789abcdef");
        link.key = QStringLiteral("fedcba9876543210fedcba9876543210");
        match.streams = QList<LinkModel>{link};
        match.stadium = QStringLiteral("Old Ground");
        match.homeLogo = QStringLiteral("https://img.example/home.png");
        match.type = QStringLiteral("auto");
        // The stadium is dropped too. The logo, type and streamers are kept.
        match.streamers = QStringList{QStringLiteral("alpha"), QStringLiteral("beta")};
        {
            KickoffReminders reminders(path, clock());
            reminders.load();
            QVERIFY(!reminders.set(match));
            // The streams are already gone from the reminder held in memory, not only from the
            // file.
            QVERIFY(!reminders.list().at(0).match.streams);
        }
        constexpr QFile::Permissions kUserFile = QFile::ReadOwner | QFile::WriteOwner;
        constexpr QFile::Permissions kUserFolder = kUserFile | QFile::ExeOwner;
        // The file is owner read-write only. The folder and its parent are owner-only with
        // execute.
        QCOMPARE(modeOf(path), kUserFile);
        QCOMPARE(modeOf(folder), kUserFolder);
        QCOMPARE(modeOf(QFileInfo(folder).absolutePath()), kUserFolder);
        // Returns true only when the bytes contain none of the markers of dropped fields.
        // "streams\"" catches a streams key even if it is empty.
        const auto secretsGone = [](const QByteArray &bytes) {
            for (const char *secret : {"m3u8", "secret.example", "custom_script", "0123456789abcdef",
                                       "fedcba98", "Old Ground", "streams\""}) {
                if (bytes.contains(secret)) {
                    return false;
                }
            }
            return true;
        };
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        written.close();
        QVERIFY2(secretsGone(bytes), bytes.constData());

        // What an older version wrote: the whole match, readable by everyone.
        json::OrderedJson old = match.toJson();
        old["league"] = match.league->toJson();
        old["league"]["createdAt"] = "2026-01-01";
        old["live_now"] = false;
        json::OrderedJson entry;
        entry["key"] = "id:m1";
        entry["kickoff"] = "2026-12-17T19:00:00Z";
        entry["match"] = old;
        json::OrderedJson document;
        document["version"] = 1;
        document["reminders"] = json::OrderedJson::array({entry});
        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(QByteArray::fromStdString(document.dump()));
        written.close();
        QVERIFY(QFile::setPermissions(path, kUserFile | QFile::ReadGroup | QFile::ReadOther));
        // Shows the old document does contain the markers, so the check after rereading means
        // something.
        QVERIFY(!secretsGone(QByteArray::fromStdString(document.dump())));

        KickoffReminders reread(path, clock());
        reread.load();
        // Old extra fields are not treated as an error.
        QVERIFY(!reread.notice());
        QCOMPARE(reread.list().size(), 1);
        const MatchModel kept = reread.list().at(0).match;
        QCOMPARE(kept.id, QStringLiteral("m1"));
        QCOMPARE(kept.homeTeam, QStringLiteral("Rovers"));
        QCOMPARE(kept.homeLogo, QStringLiteral("https://img.example/home.png"));
        QCOMPARE(kept.league->name, QStringLiteral("Premier League"));
        QCOMPARE(kept.type, QStringLiteral("auto"));
        QCOMPARE(kept.streamers, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        QVERIFY(!kept.streams && !kept.stadium);
        // matchRecord of the reloaded match equals that of the full match, so the record holds
        // only the kept fields.
        QVERIFY(KickoffReminders::matchRecord(kept) == KickoffReminders::matchRecord(match));
        // Load tightened the mode back to owner-only.
        QCOMPARE(modeOf(path), kUserFile);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Load rewrote the file without the old fields.
        QVERIFY2(secretsGone(written.readAll()), "the old fields were not dropped");
    }

    // The confirmation says when the reminder will come; kick-off nearer than the lead time
    // means at kick-off (not at once), and that holds across a restart.
    void confirmationSaysWhen_data() {
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("secondsAway");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("firesAfter"); // seconds from now; -1: nothing set
        // 3600 s away with a 5-minute lead: 3600 − 300 = 3300 s.
        QTest::newRow("normal") << 5 << 3600 << "Reminder set: you will be told 5 minutes before kick-off"
                                << 3300;
        QTest::newRow("at kick-off") << 0 << 3600 << "Reminder set: you will be told at kick-off" << 3600;
        QTest::newRow("nearer than lead")
            << 15 << 11 * 60 << "Reminder set: you will be told at kick-off, in 11 minutes" << 11 * 60;
        // 330 s away with a 300 s lead: due after 30 s.
        QTest::newRow("just over lead")
            << 5 << 330 << "Reminder set: you will be told 5 minutes before kick-off" << 30;
        // When the kick-off is exactly the lead away, it counts as nearer: the reminder comes at
        // kick-off.
        QTest::newRow("exactly the lead")
            << 30 << 1800 << "Reminder set: you will be told at kick-off, in 30 minutes" << 1800;
        // 1770 s is 29.5 minutes; the text rounds up to 30.
        QTest::newRow("part minute") << 30 << 1770
                                     << "Reminder set: you will be told at kick-off, in 30 minutes" << 1770;
        // 20 s away still reads "1 minute": the count is rounded up to at least one.
        QTest::newRow("seconds away")
            << 5 << 20 << "Reminder set: you will be told at kick-off, in 1 minute" << 20;
        // Already started: refused, and nothing is set.
        QTest::newRow("started") << 5 << -60 << "This match has already started" << -1;
    }
    void confirmationSaysWhen() {
        QFETCH(int, lead);
        QFETCH(int, secondsAway);
        QFETCH(QString, text);
        QFETCH(int, firesAfter);
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        // The lead must be set before toggle so the confirmation uses it.
        reminders.setLeadMinutes(lead);
        QSignalSpy due(&reminders, &KickoffReminders::due);
        QCOMPARE(reminders.toggle(upcoming(QStringLiteral("m1"), kStart.addSecs(secondsAway))), text);
        reminders.checkDue();
        QCOMPARE(due.size(), 0); // never at once
        if (firesAfter < 0) {
            QVERIFY(!reminders.nextDue());
            return;
        }
        QCOMPARE(reminders.nextDue(), kStart.addSecs(firesAfter));
        KickoffReminders reread(m_path, clock());
        // After a restart, the due moment is still firesAfter. For near matches that means
        // kick-off, not the moment of loading.
        reread.setLeadMinutes(lead);
        reread.load();
        QCOMPARE(reread.nextDue(), kStart.addSecs(firesAfter));
        QSignalSpy rereadDue(&reread, &KickoffReminders::due);
        // One second early, nothing fires. At firesAfter it fires once and is removed.
        m_now = kStart.addSecs(firesAfter - 1);
        reread.checkDue();
        QCOMPARE(rereadDue.size(), 0);
        m_now = kStart.addSecs(firesAfter);
        reread.checkDue();
        QCOMPARE(rereadDue.size(), 1);
        QVERIFY(reread.list().isEmpty());
    }

    // The real timer fires a reminder due now without the test calling checkDue().
    void timerFires() {
        // No clock is given, so the real clock and the real timer are used.
        KickoffReminders reminders(m_path);
        reminders.load();
        // A zero lead makes it due 2 s from now, within QTRY_COMPARE's default wait.
        reminders.setLeadMinutes(0);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("soon"), QDateTime::currentDateTimeUtc().addSecs(2))));
        QSignalSpy due(&reminders, &KickoffReminders::due);
        QTRY_COMPARE(due.size(), 1);
    }

    // The notification call's arguments, and the click coming back.
    void notifyArgumentsAndClick() {
        StandInNotifications service;
        // The service is on the bus before the notifier is built.
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        // The body holds markup characters and a newline to check the escaping.
        notifier.show(QStringLiteral("Rovers v Athletic"), QStringLiteral("Cup <b>& co\nKick-off 17 Dec · 8:00 PM"),
                      QStringLiteral("id:m1"));
        QTRY_COMPARE(service.calls.size(), 1);
        const StandInNotifications::Call call = service.calls.at(0);
        QCOMPARE(call.app, QStringLiteral("Tarvo TV Pro"));
        // 0 means no earlier notification is replaced.
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.summary, QStringLiteral("Rovers v Athletic"));
        // The body is plain text: markup characters arrive escaped.
        QCOMPARE(call.body, QStringLiteral("Cup &lt;b&gt;&amp; co\nKick-off 17 Dec · 8:00 PM"));
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open match")}));
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-tarvo.reminder"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 DesktopNotifier::kDesktopEntry);
        QCOMPARE(call.timeout, -1);

        // The service answered id 41. Another program's notification clicked: nothing.
        QTest::qWait(50);
        // Id 7 was never handed out, so its click is ignored. Only 41 activates.
        emitSignal(bus, QStringLiteral("ActionInvoked"), 7u, QStringLiteral("default"));
        emitSignal(bus, QStringLiteral("ActionInvoked"), 41u, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("id:m1"));
        // Once closed, its id means nothing any more.
        emitSignal(bus, QStringLiteral("NotificationClosed"), 41u, 2u);
        // Lets the close signal be handled before the click on the same id.
        QTest::qWait(50);
        emitSignal(bus, QStringLiteral("ActionInvoked"), 41u, QStringLiteral("default"));
        QTest::qWait(100);
        QCOMPARE(activated.size(), 1);
        // Every call was answered, so no fallback happened.
        QCOMPARE(unavailable.size(), 0);
        dropStandIn(bus);
    }

    // A service that takes the call and never answers: the app's own notice, and the event
    // loop kept running meanwhile.
    void silentServiceFallsBack() {
        StandInNotifications service;
        service.silent = true;
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        // A short timeout for the answer that never comes.
        notifier.setReplyTimeout(std::chrono::milliseconds(300));
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        int ticks = 0;
        QTimer ticker;
        // Counts 10 ms ticks. At least 5 while waiting about 300 ms shows the loop was not
        // blocked.
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        notifier.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:x"));
        QCOMPARE(unavailable.size(), 0); // nothing waits inside show()
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // The unavailable signal carries the summary first, and the tag as its third argument.
        QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("A v B"));
        QCOMPARE(unavailable.at(0).at(2).toString(), QStringLiteral("id:x"));
        // One call, and no retry after the timeout.
        QCOMPARE(service.calls.size(), 1);
        dropStandIn(bus);
    }

    // A service that answers after the app's own notice took over: the late notification is
    // withdrawn at once, and a click on it does nothing.
    void lateAnswerIsWithdrawn() {
        StandInNotifications service;
        service.hold = true;
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        // Shorter than the time before answerHeld is called.
        notifier.setReplyTimeout(std::chrono::milliseconds(200));
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        notifier.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:late"));
        QTRY_COMPARE(unavailable.size(), 1);
        QCOMPARE(unavailable.at(0).at(2).toString(), QStringLiteral("id:late"));
        QCOMPARE(service.calls.size(), 1);
        // The late answer is id 41. The notifier, having already fallen back, closes it.
        service.answerHeld();
        QTRY_COMPARE(service.closed, QList<uint>{41});
        // This click on the withdrawn id is sent before the next show, and it must not count.
        emitSignal(bus, QStringLiteral("ActionInvoked"), 41u, QStringLiteral("default"));

        // An answer in time is kept: its click opens, and it is not withdrawn. The click on
        // the withdrawn one, sent first, did nothing.
        service.hold = false;
        // A long timeout, with an answer that comes at once (id 42).
        notifier.setReplyTimeout(std::chrono::milliseconds(3000));
        notifier.show(QStringLiteral("C v D"), QStringLiteral("League"), QStringLiteral("id:kept"));
        QTRY_COMPARE(service.calls.size(), 2);
        // Waits for the answer to be handled before clicking 42.
        QTest::qWait(50);
        emitSignal(bus, QStringLiteral("ActionInvoked"), 42u, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("id:kept"));
        QCOMPARE(unavailable.size(), 1);
        // The kept notification was not closed; only 41 was.
        QCOMPARE(service.closed, QList<uint>{41});
        dropStandIn(bus);
    }

    // The service is asked once whether it reads markup; the body is escaped only if it does.
    void bodyEscapedOnlyForMarkup_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString plain = QStringLiteral("Cup <b>& co");
        // With body-markup, "<", ">" and "&" are escaped. Otherwise the body is sent as written.
        QTest::newRow("reads markup")
            << QStringList{"body", "body-markup"} << QStringLiteral("Cup &lt;b&gt;&amp; co");
        QTest::newRow("plain text only") << QStringList{"body", "actions"} << plain;
        QTest::newRow("lists no capabilities") << QStringList{} << plain;
    }
    void bodyEscapedOnlyForMarkup() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        StandInNotifications service;
        service.capabilities = capabilities;
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        // Two at once (both wait for the one question), then one more later.
        notifier.show(QStringLiteral("A v B"), QStringLiteral("Cup <b>& co"), QStringLiteral("id:1"));
        notifier.show(QStringLiteral("A v B"), QStringLiteral("Cup <b>& co"), QStringLiteral("id:2"));
        QTRY_COMPARE(service.calls.size(), 2);
        notifier.show(QStringLiteral("A v B"), QStringLiteral("Cup <b>& co"), QStringLiteral("id:3"));
        QTRY_COMPARE(service.calls.size(), 3);
        for (const StandInNotifications::Call &call : std::as_const(service.calls)) {
            QCOMPARE(call.body, body);
            QCOMPARE(call.summary, QStringLiteral("A v B"));
        }
        // A single query covered all three shows, so the answer is reused.
        QCOMPARE(service.capabilityCalls, 1);
        QCOMPARE(unavailable.size(), 0);
        dropStandIn(bus);
    }

    // Beyond the limit of notifications kept clickable, the oldest is forgotten first.
    void oldestNotificationForgottenFirst() {
        StandInNotifications service;
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        // One more than the notifier keeps clickable.
        const int shown = int(DesktopNotifier::kMaxOpen) + 1;
        for (int i = 0; i < shown; ++i) {
            notifier.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("tag-%1").arg(i));
        }
        QTRY_COMPARE(service.calls.size(), shown);
        // Answers come back in order: once the last one is clickable, all are in.
        const uint last = service.nextId;
        QTest::qWait(100);
        emitSignal(bus, QStringLiteral("ActionInvoked"), last, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("tag-%1").arg(shown - 1));
        activated.clear();
        // The first id handed out, 41 (last − shown + 1), belonged to tag-0, which was forgotten.
        // 42 is tag-1, still clickable.
        emitSignal(bus, QStringLiteral("ActionInvoked"), last - uint(shown) + 1,
                   QStringLiteral("default")); // tag-0
        emitSignal(bus, QStringLiteral("ActionInvoked"), last - uint(shown) + 2,
                   QStringLiteral("default")); // tag-1
        QTRY_COMPARE(activated.size(), 1);
        // Waits so a late activation for tag-0 would show up.
        QTest::qWait(100);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("tag-1"));
        dropStandIn(bus);
    }

    void noServiceFallsBack() {
        // The default session connection, with no notification service registered, so the call
        // fails and unavailable follows.
        DesktopNotifier onBus;
        QSignalSpy unavailable(&onBus, &DesktopNotifier::unavailable);
        onBus.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:x"));
        QTRY_COMPARE(unavailable.size(), 1);

        // A named connection that was never opened is not connected. The fourth signal argument
        // gives the reason.
        DesktopNotifier noBus(QDBusConnection(QStringLiteral("not-connected")));
        QSignalSpy none(&noBus, &DesktopNotifier::unavailable);
        noBus.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:x"));
        QTRY_COMPARE(none.size(), 1);
        QCOMPARE(none.at(0).at(3).toString(), QStringLiteral("no session bus"));
    }

    // The app's own wiring: a due reminder reaches the notification service with the
    // match's texts and a click opens that match; with the service gone, the app's own
    // notice takes its place and its button opens the match too.
    void dueReminderReachesTheDesktop() {
        StandInNotifications service;
        QDBusConnection bus = standInBus(&service);
        // The app's reminders use the test clock, so moving m_now drives them.
        TarvoDesktopApp::setPlatformFactory([this] {
            PlatformServices platform = test::testPlatform(QStringLiteral("http://127.0.0.1:9"));
            platform.reminderClock = clock();
            return platform;
        });
        TarvoDesktopApp app;
        QTRY_VERIFY(app.ready());
        KickoffReminders &reminders = app.services()->reminders();
        QSignalSpy opened(&app, &TarvoDesktopApp::reminderOpened);

        QVERIFY(!reminders.set(upcoming(QStringLiteral("m7"), kStart.addSecs(600))));
        // Kick-off is 600 s ahead. With the 5-minute lead, it is due at 300 s.
        m_now = kStart.addSecs(300);
        reminders.checkDue();
        QTRY_COMPARE(service.calls.size(), 1);
        QCOMPARE(service.calls.at(0).summary, QStringLiteral("Rovers v Athletic"));
        QVERIFY(service.calls.at(0).body.startsWith(QStringLiteral("Premier League\nKick-off ")));
        QTest::qWait(50);
        // The newest id is the one this reminder got.
        emitSignal(bus, QStringLiteral("ActionInvoked"), service.nextId, QStringLiteral("default"));
        QTRY_COMPARE(opened.size(), 1);
        // reminderOpened carries the match as a variant map. It is turned back into a match to
        // read the id.
        QCOMPARE(MatchModel::fromJson(fromVariantMap(opened.at(0).at(0).toMap())).id, QStringLiteral("m7"));
        // The desktop took it, so the app shows no notice of its own.
        QVERIFY(app.reminderNotice().isEmpty());

        // With the service gone, the next reminder falls back to the app's own notice.
        dropStandIn(bus);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m8"), kStart.addSecs(1200), QStringLiteral("Town"))));
        // The clock stands at the kick-off itself. Within this run, the reminder still fires.
        m_now = kStart.addSecs(1200);
        reminders.checkDue();
        QTRY_VERIFY(!app.reminderNotice().isEmpty());
        QCOMPARE(app.reminderNotice().value("title").toString(), QStringLiteral("Town v Athletic"));
        // opened is checked without waiting, so the button emits reminderOpened at once. It also
        // clears the notice.
        app.openReminderNotice();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(MatchModel::fromJson(fromVariantMap(opened.at(1).at(0).toMap())).id, QStringLiteral("m8"));
        QVERIFY(app.reminderNotice().isEmpty());
        TarvoDesktopApp::setPlatformFactory([] { return PlatformServices::system(); });
    }

private:
    // The lambda reads m_now on every call, so each KickoffReminders built with it follows the
    // test's moves.
    KickoffReminders::Clock clock() {
        return [this] { return m_now; };
    }

    // The stand-in on a connection of its own, as a separate program would be.
    QDBusConnection standInBus(StandInNotifications *service) {
        const QString name = QStringLiteral("stand-in-%1").arg(++m_counter);
        // A connection of its own, so the service gets a bus name apart from the notifier's
        // session connection.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (!bus.isConnected()) {
            qFatal("no session bus: run this test under dbus-run-session");
        }
        // ExportAllSlots publishes Notify, GetCapabilities and CloseNotification at the notifier's
        // path.
        if (!bus.registerObject(DesktopNotifier::kPath, service, QDBusConnection::ExportAllSlots) ||
            !bus.registerService(DesktopNotifier::kService)) {
            qFatal("cannot register the stand-in notification service");
        }
        // The notifier's connection sees the name before the test goes on.
        if (!QTest::qWaitFor([] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifier::kService).value();
            })) {
            qFatal("the stand-in's name never showed on the bus");
        }
        // Remembered so cleanup can drop it if the test stops early.
        m_standInName = name;
        return bus;
    }

    void dropStandIn(QDBusConnection &bus) {
        bus.unregisterService(DesktopNotifier::kService);
        bus.unregisterObject(DesktopNotifier::kPath);
        const QString name = bus.name();
        // The caller's handle is replaced by a disconnected one before the named connection is
        // closed.
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
        // Cleared so cleanup does not drop it a second time.
        m_standInName.clear();
        // Waits until the name is off the bus, so the next test starts without the service.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifier::kService));
    }

    // Sends a signal from the service's connection with kPath and kService as path and interface,
    // carrying an id and then an action key or close reason.
    template <class A, class B> void emitSignal(QDBusConnection &bus, const QString &name, A a, B b) {
        QDBusMessage message = QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kService, name);
        message << a << b;
        QVERIFY(bus.send(message));
    }

    // One temporary folder for the whole run. Each test uses new names inside it.
    QTemporaryDir m_dir;
    QString m_path;
    // Name of the service connection still on the bus, or empty when none is.
    QString m_standInName;
    // Shared by the reminder file names, the bus connection names and the folder names, so none
    // repeat.
    int m_counter = 0;
    // The time clock() returns. init() resets it and tests move it.
    QDateTime m_now;
};

QTEST_GUILESS_MAIN(TestKickoffReminders)
#include "test_kickoff_reminders.moc"
