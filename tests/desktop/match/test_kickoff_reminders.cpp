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

const QDateTime kStart(QDate(2026, 12, 17), QTime(18, 0), Qt::UTC);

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
    QList<Call> calls;
    // Takes the call and never answers.
    bool silent = false;
    uint nextId = 40;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout) {
        calls << Call{app, replaces, icon, summary, body, actions, hints, timeout};
        if (silent) {
            setDelayedReply(true);
            return 0;
        }
        return ++nextId;
    }
};

} // namespace

class TestKickoffReminders : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("reminders-%1.json").arg(++m_counter));
        m_now = kStart;
    }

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
        match.time = time.isEmpty() ? std::nullopt : std::optional<QString>(time);
        match.liveNow = live;
        match.isHighlight = highlight;
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const std::optional<QString> refused = reminders.set(match);
        QCOMPARE(refused.value_or(QString()), refusal);
        QCOMPARE(reminders.list().size(), refusal.isEmpty() ? 1 : 0);
    }

    // Set, then the clock walks up to the moment: it fires once, at kick-off minus the lead.
    void firesOnceAtLeadTime() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const QDateTime kickoff = kStart.addSecs(3600);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kickoff)));
        QCOMPARE(reminders.nextDue(), kickoff.addSecs(-5 * 60));
        QSignalSpy due(&reminders, &KickoffReminders::due);

        m_now = kickoff.addSecs(-5 * 60 - 1);
        reminders.checkDue();
        QCOMPARE(due.size(), 0);
        m_now = kickoff.addSecs(-5 * 60);
        reminders.checkDue();
        QCOMPARE(due.size(), 1);
        const KickoffReminder fired = due.at(0).at(0).value<KickoffReminder>();
        QCOMPARE(fired.key, QStringLiteral("id:m1"));
        QCOMPARE(KickoffReminders::summary(fired), QStringLiteral("Rovers v Athletic"));
        QVERIFY2(KickoffReminders::body(fired).startsWith(QStringLiteral("Premier League\nKick-off ")),
                 qPrintable(KickoffReminders::body(fired)));
        m_now = kickoff.addSecs(60);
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
            QVERIFY(!reminders.set(upcoming(QStringLiteral("early"), early)));
            QVERIFY(!reminders.set(upcoming(QStringLiteral("late"), late, QStringLiteral("Town"))));
        }
        {
            // Restarted before either moment: both are back.
            KickoffReminders reminders(m_path, clock());
            reminders.load();
            QCOMPARE(reminders.list().size(), 2);
            QVERIFY(reminders.has(QStringLiteral("id:early")));
            QCOMPARE(reminders.list().at(1).match.homeTeam, QStringLiteral("Town"));
            QCOMPARE(reminders.list().at(1).match.league->name, QStringLiteral("Premier League"));
        }
        // The app was closed while the first one's moment passed: it is dropped, not shown.
        m_now = early;
        {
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
        reminders.updateFrom({upcoming(QStringLiteral("other"), kStart.addSecs(60)), timeless,
                              upcoming(QStringLiteral("m1"), moved)});
        QCOMPARE(reminders.nextDue(), moved.addSecs(-5 * 60));
        m_now = kickoff.addSecs(-5 * 60);
        reminders.checkDue();
        QCOMPARE(due.size(), 0);
        m_now = moved.addSecs(-5 * 60);
        reminders.checkDue();
        QCOMPARE(due.size(), 1);

        // The move is kept across a restart too.
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m2"), moved.addSecs(3600))));
        reminders.updateFrom({upcoming(QStringLiteral("m2"), moved.addSecs(7200))});
        KickoffReminders reread(m_path, clock());
        reread.load();
        QCOMPARE(reread.list().size(), 1);
        QCOMPARE(reread.list().at(0).kickoff, moved.addSecs(7200));
    }

    void leadTimeChange() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        const QDateTime kickoff = kStart.addSecs(20 * 60);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kickoff)));
        QSignalSpy due(&reminders, &KickoffReminders::due);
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
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("15")), 15);
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("-1")), 5);
        QCOMPARE(KickoffReminders::validLead(QStringLiteral("lots")), 5);
    }

    void toggleAndKeys() {
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        MatchModel match = upcoming(QString(), kStart.addSecs(3600));
        QCOMPARE(reminders.toggle(match), QStringLiteral("Reminder set: you will be told 5 minutes before kick-off"));
        // Without an id, a match is known by its teams and league, so a later list finds it.
        QVERIFY(reminders.has(KickoffReminders::keyFor(upcoming(QString(), kStart.addSecs(7200)))));
        QVERIFY(!reminders.has(KickoffReminders::keyFor(upcoming(QString(), kStart, QStringLiteral("Other")))));
        QCOMPARE(reminders.toggle(match), QStringLiteral("Reminder removed"));
        QVERIFY(reminders.list().isEmpty());
        match.time.reset();
        QCOMPARE(reminders.toggle(match), QStringLiteral("This match has no kick-off time"));
    }

    // A damaged file is set aside with a notice; a file with one broken entry keeps the rest.
    void damagedFile() {
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"version\": 1, \"reminders\": [ {\"key\":");
        }
        KickoffReminders reminders(m_path, clock());
        reminders.load();
        QVERIFY(reminders.notice());
        QVERIFY(reminders.list().isEmpty());
        QVERIFY(!QFile::exists(m_path));
        QCOMPARE(QDir(m_dir.path()).entryList({QFileInfo(m_path).fileName() + QStringLiteral(".damaged-*")}).size(), 1);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m1"), kStart.addSecs(3600))));

        const QString good = QStringLiteral(R"({"key": "id:ok", "kickoff": "2026-12-17T20:00:00Z", "match": {"_id": "ok"}})");
        const QString text = QStringLiteral(R"({"version": 1, "reminders": [%1, {"key": 5}, "x", {"key": "id:b", "kickoff": "soon", "match": {}}]})").arg(good);
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.toUtf8());
        }
        KickoffReminders partly(m_path, clock());
        partly.load();
        QVERIFY(!partly.notice());
        QCOMPARE(partly.list().size(), 1);
        QCOMPARE(partly.list().at(0).key, QStringLiteral("id:ok"));
    }

    // The real timer fires a reminder due now without the test calling checkDue().
    void timerFires() {
        KickoffReminders reminders(m_path);
        reminders.load();
        reminders.setLeadMinutes(0);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("soon"), QDateTime::currentDateTimeUtc().addSecs(2))));
        QSignalSpy due(&reminders, &KickoffReminders::due);
        QTRY_COMPARE(due.size(), 1);
    }

    // The notification call's arguments, and the click coming back.
    void notifyArgumentsAndClick() {
        StandInNotifications service;
        QDBusConnection bus = standInBus(&service);
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        notifier.show(QStringLiteral("Rovers v Athletic"), QStringLiteral("Cup <b>& co\nKick-off 17 Dec · 8:00 PM"),
                      QStringLiteral("id:m1"));
        QTRY_COMPARE(service.calls.size(), 1);
        const StandInNotifications::Call call = service.calls.at(0);
        QCOMPARE(call.app, QStringLiteral("Tarvo TV Pro"));
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.summary, QStringLiteral("Rovers v Athletic"));
        // The body is plain text: markup characters arrive escaped.
        QCOMPARE(call.body, QStringLiteral("Cup &lt;b&gt;&amp; co\nKick-off 17 Dec · 8:00 PM"));
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open match")}));
        QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-tarvo.reminder"));
        QCOMPARE(call.timeout, -1);

        // The service answered id 41. Another program's notification clicked: nothing.
        QTest::qWait(50);
        emitSignal(bus, QStringLiteral("ActionInvoked"), 7u, QStringLiteral("default"));
        emitSignal(bus, QStringLiteral("ActionInvoked"), 41u, QStringLiteral("default"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("id:m1"));
        // Once closed, its id means nothing any more.
        emitSignal(bus, QStringLiteral("NotificationClosed"), 41u, 2u);
        QTest::qWait(50);
        emitSignal(bus, QStringLiteral("ActionInvoked"), 41u, QStringLiteral("default"));
        QTest::qWait(100);
        QCOMPARE(activated.size(), 1);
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
        notifier.setReplyTimeout(std::chrono::milliseconds(300));
        QSignalSpy unavailable(&notifier, &DesktopNotifier::unavailable);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(10);
        notifier.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:x"));
        QCOMPARE(unavailable.size(), 0); // nothing waits inside show()
        QTRY_COMPARE(unavailable.size(), 1);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("A v B"));
        QCOMPARE(unavailable.at(0).at(2).toString(), QStringLiteral("id:x"));
        QCOMPARE(service.calls.size(), 1);
        dropStandIn(bus);
    }

    void noServiceFallsBack() {
        DesktopNotifier onBus;
        QSignalSpy unavailable(&onBus, &DesktopNotifier::unavailable);
        onBus.show(QStringLiteral("A v B"), QStringLiteral("League"), QStringLiteral("id:x"));
        QTRY_COMPARE(unavailable.size(), 1);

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
        m_now = kStart.addSecs(300);
        reminders.checkDue();
        QTRY_COMPARE(service.calls.size(), 1);
        QCOMPARE(service.calls.at(0).summary, QStringLiteral("Rovers v Athletic"));
        QVERIFY(service.calls.at(0).body.startsWith(QStringLiteral("Premier League\nKick-off ")));
        QTest::qWait(50);
        emitSignal(bus, QStringLiteral("ActionInvoked"), service.nextId, QStringLiteral("default"));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(MatchModel::fromJson(fromVariantMap(opened.at(0).at(0).toMap())).id, QStringLiteral("m7"));
        QVERIFY(app.reminderNotice().isEmpty());

        dropStandIn(bus);
        QVERIFY(!reminders.set(upcoming(QStringLiteral("m8"), kStart.addSecs(1200), QStringLiteral("Town"))));
        m_now = kStart.addSecs(1200);
        reminders.checkDue();
        QTRY_VERIFY(!app.reminderNotice().isEmpty());
        QCOMPARE(app.reminderNotice().value("title").toString(), QStringLiteral("Town v Athletic"));
        app.openReminderNotice();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(MatchModel::fromJson(fromVariantMap(opened.at(1).at(0).toMap())).id, QStringLiteral("m8"));
        QVERIFY(app.reminderNotice().isEmpty());
        TarvoDesktopApp::setPlatformFactory([] { return PlatformServices::system(); });
    }

private:
    KickoffReminders::Clock clock() {
        return [this] { return m_now; };
    }

    // The stand-in on a connection of its own, as a separate program would be.
    QDBusConnection standInBus(StandInNotifications *service) {
        const QString name = QStringLiteral("stand-in-%1").arg(++m_counter);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (!bus.isConnected()) {
            qFatal("no session bus: run this test under dbus-run-session");
        }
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
        return bus;
    }

    void dropStandIn(QDBusConnection &bus) {
        bus.unregisterService(DesktopNotifier::kService);
        bus.unregisterObject(DesktopNotifier::kPath);
        const QString name = bus.name();
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifier::kService));
    }

    template <class A, class B> void emitSignal(QDBusConnection &bus, const QString &name, A a, B b) {
        QDBusMessage message = QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kService, name);
        message << a << b;
        QVERIFY(bus.send(message));
    }

    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
    QDateTime m_now;
};

QTEST_GUILESS_MAIN(TestKickoffReminders)
#include "test_kickoff_reminders.moc"
