// The player window on the desktop, without a browser: the rule that keeps the screen on, the
// bus client that does it (against stand-in services on this test's private session bus) and
// the MPRIS media player as a D-Bus client sees it.
#include "inhibit_standin.h"

#include "player_shell/chromium_flags.h"
#include "player_shell/idle_inhibit_rule.h"
#include "player_shell/mpris_service.h"
#include "player_shell/page_bridge.h"
#include "player_shell/playback_report.h"
#include "player_shell/screen_inhibitor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace tarvo::shell;
using namespace tarvo::test;

// Lets PlaybackState pass through QSignalSpy and queued signal arguments.
Q_DECLARE_METATYPE(tarvo::shell::PlaybackState)

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kReason = QStringLiteral("Playing a match");

PlaybackState stateNamed(const QString &name) {
    return playbackStateFromName(name);
}

// A report as the page sends it.
QJsonObject pageReport(const QString &state, double position = 0, double duration = 0, bool live = true) {
    // Fields follow the page's rules as the tests expect them: seekable only when not live and the
    // duration is positive, and controllable false while loading or after an error. The defaults
    // describe a live stream at zero.
    return QJsonObject{{"state", state},
                       {"title", "Harbour City v Northern Lights"},
                       {"league", "Coastal League"},
                       {"artUrl", "https://img.example/logos/harbour.png"},
                       {"currentTime", position},
                       {"duration", duration},
                       {"isLive", live},
                       {"seekable", !live && duration > 0},
                       {"volume", 0.5},
                       {"controllable", state != u"loading" && state != u"error"}};
}

// Records the PropertiesChanged signals of the player object.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    // Property maps from each PropertiesChanged on the player interface, in order.
    QList<QVariantMap> changes;
    // Positions from Seeked signals, in microseconds (6 s arrives as 6000000).
    QList<qlonglong> seeks;
public slots:
    // The list of invalidated properties is ignored; only changed values are kept.
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &) {
        if (interface == kPlayerInterface)
            changes.append(properties);
    }
    void seeked(qlonglong position) { seeks.append(position); }
};

} // namespace

class ShellDesktopTest : public QObject {
    Q_OBJECT

private:
    // A second connection, as a desktop's media widget has.
    QDBusConnection m_client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));

    // A call from the client, answered by the service in this same thread: the wait runs the
    // event loop until the answer is there.
    QDBusMessage call(const QString &service, const QString &interface, const QString &member,
                      const QVariantList &arguments = {}) {
        // Every call targets the MPRIS object path, which also carries the Properties and
        // Introspectable interfaces used below.
        QDBusMessage message = QDBusMessage::createMethodCall(service, kPath, interface, member);
        message.setArguments(arguments);
        // The loop polls up to 600 times at 50 ms, 30 s in all, then returns whatever the pending
        // call holds, which is not a ReplyMessage if no answer came.
        QDBusPendingCall pending = m_client.asyncCall(message);
        for (int i = 0; i < 600 && !pending.isFinished(); ++i)
            QTest::qWait(50);
        return pending.reply();
    }

    // Properties.Get wraps the value in a QDBusVariant, which is unwrapped here. An error or an
    // empty reply gives an invalid QVariant, which reads as an empty string, false or 0.
    QVariant property(const QString &service, const QString &interface, const QString &name) {
        const QDBusMessage reply = call(service, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    // Metadata is an a{sv} dictionary that arrives as a QDBusArgument, so it needs qdbus_cast to
    // become a map.
    QVariantMap metadata(const QString &service) {
        const QVariant value = property(service, kPlayerInterface, QStringLiteral("Metadata"));
        return qdbus_cast<QVariantMap>(value);
    }

private slots:
    // Every test here needs the session bus and the client connection; a missing bus fails the
    // whole run at once.
    void initTestCase() {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs on a private session bus");
        QVERIFY(m_client.isConnected());
        qRegisterMetaType<PlaybackState>();
    }

    // ---- When the screen stays on ----

    void holdsOnlyWhilePlaying_data() {
        QTest::addColumn<QStringList>("steps");    // page states, one after the other
        QTest::addColumn<QList<bool>>("expected"); // the hold after each
        QTest::newRow("play, pause, play, end")
            << QStringList{"playing", "paused", "playing", "ended"} << QList<bool>{true, false, true, false};
        // Nothing counts until the first picture: loading, buffering and paused hold nothing, and
        // only playing takes the hold.
        QTest::newRow("loading before the first picture holds nothing")
            << QStringList{"loading", "buffering", "paused", "playing"}
            << QList<bool>{false, false, false, true};
        // After playing, buffering and loading both keep the hold within the stall grace.
        QTest::newRow("a short stall or a reload keeps the hold")
            << QStringList{"playing", "buffering", "playing", "loading", "playing"}
            << QList<bool>{true, true, true, true, true};
        QTest::newRow("an error or an unknown state releases")
            << QStringList{"playing", "error", "playing", "bogus"} << QList<bool>{true, false, true, false};
        // A pause releases even during a stall, and buffering afterwards does not take the hold
        // again.
        QTest::newRow("a pause during a stall releases")
            << QStringList{"playing", "buffering", "paused", "buffering"}
            << QList<bool>{true, true, false, false};
    }
    // flips counts the places where the expected hold differs from the one before, starting from
    // false. "play, pause, play, end" gives 4, so exactly 4 holdChanged signals may come, and the
    // all-true row allows only 1.
    void holdsOnlyWhilePlaying() {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, expected);
        IdleInhibitRule rule;
        QSignalSpy changes(&rule, &IdleInhibitRule::holdChanged);
        bool last = false;
        int flips = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            rule.setState(stateNamed(steps[i]));
            QVERIFY2(rule.hold() == expected[i],
                     qPrintable(QStringLiteral("after step %1 (%2)").arg(i).arg(steps[i])));
            flips += expected[i] != last;
            last = expected[i];
        }
        QCOMPARE(changes.size(), flips); // announced once per change, never repeated
    }

    void aLongStallReleasesAndClosingEndsIt() {
        // The grace is cut to 50 ms so the stall times out quickly; QTRY polls until the rule's
        // timer has released the hold.
        IdleInhibitRule rule(IdleInhibitRule::Policy{.stallGraceMs = 50});
        rule.setState(PlaybackState::playing);
        rule.setState(PlaybackState::buffering);
        QVERIFY(rule.hold());
        QTRY_VERIFY(!rule.hold());
        // Still stalled: staying in the stall does not take the hold again.
        rule.setState(PlaybackState::buffering);
        QVERIFY(!rule.hold());
        rule.setState(PlaybackState::playing);
        QVERIFY(rule.hold());

        // close() is final: a report that arrives after it must not take the hold again.
        rule.close();
        QVERIFY(!rule.hold());
        rule.setState(PlaybackState::playing); // a late report from the page
        QVERIFY(!rule.hold());
    }

    // ---- Keeping the screen on through the desktop's services ----

    void keepsTheScreenOn_data() {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("screenSaver");
        QTest::addColumn<QString>("screenSaverPath");
        QTest::addColumn<QStringList>("expectedCalls"); // for hold, release, hold, window gone
        const QString portalHold = QStringLiteral("portal inhibit flags=8 reason=") + kReason;
        const QString saverHold = QStringLiteral("screensaver inhibit app=Tarvo TV Pro reason=") + kReason;
        const QString saverRelease = QStringLiteral("screensaver uninhibit");
        const QStringList portalCalls{portalHold, "portal close", portalHold, "portal close"};
        // With both services present, only the portal may be called; the screen saver service sees
        // nothing.
        QTest::newRow("portal") << true << false << QString() << portalCalls;
        QTest::newRow("portal first when both are there")
            << true << true << QStringLiteral("/org/freedesktop/ScreenSaver") << portalCalls;
        QTest::newRow("screen saver service without a portal")
            << false << true << QStringLiteral("/org/freedesktop/ScreenSaver")
            << QStringList{saverHold, saverRelease, saverHold, saverRelease};
        // The service answers only at /ScreenSaver, so the first attempt at the usual path is
        // refused and logged. It is refused once only: later holds go straight to the path that
        // worked.
        QTest::newRow("screen saver service at /ScreenSaver")
            << false << true << QStringLiteral("/ScreenSaver")
            << QStringList{"refused org.freedesktop.ScreenSaver.Inhibit at /org/freedesktop/ScreenSaver",
                           saverHold, saverRelease, saverHold, saverRelease};
    }
    void keepsTheScreenOn() {
        QFETCH(bool, portal);
        QFETCH(bool, screenSaver);
        QFETCH(QString, screenSaverPath);
        QFETCH(QStringList, expectedCalls);
        // Aggregate order is portal, screenSaver, path.
        InhibitStandIn::Services services{portal, screenSaver, screenSaverPath};
        InhibitStandIn standIn(services);
        QVERIFY(standIn.ready());

        // Held by unique_ptr so that the inhibitor can be destroyed at a chosen point while it
        // still holds.
        auto inhibitor = std::make_unique<ScreenInhibitor>(QDBusConnection::sessionBus(), QString(), kReason);
        // What the window does: the rule's decision goes to the bus.
        IdleInhibitRule rule;
        connect(&rule, &IdleInhibitRule::holdChanged, inhibitor.get(), &ScreenInhibitor::setWanted);

        const ScreenInhibitor::Backend backend =
            portal ? ScreenInhibitor::Backend::portal : ScreenInhibitor::Backend::screenSaver;
        rule.setState(PlaybackState::playing);
        QTRY_VERIFY(inhibitor->held());
        QCOMPARE(inhibitor->backend(), backend);
        QCOMPARE(standIn.active(), 1);

        rule.setState(PlaybackState::paused);
        QTRY_VERIFY(!inhibitor->held());
        QCOMPARE(standIn.active(), 0);

        rule.setState(PlaybackState::playing);
        QTRY_VERIFY(inhibitor->held());
        QCOMPARE(standIn.active(), 1);

        // The window closes while playing: released before the program is gone.
        inhibitor.reset();
        // Checked at once, with no wait: the inhibitor's destructor must have released the hold at
        // the service before reset() returns.
        QCOMPARE(standIn.active(), 0);
        QCOMPARE(standIn.calls(), expectedCalls);
    }

    // Play and pause faster than the bus answers: the last wish wins and nothing leaks.
    void quickChangesLeaveNothingHeld() {
        // Designated initializer: only the portal; the screen saver service stays off.
        InhibitStandIn standIn({.portal = true});
        QVERIFY(standIn.ready());
        ScreenInhibitor inhibitor(QDBusConnection::sessionBus(), QString(), kReason);
        inhibitor.setWanted(true);
        inhibitor.setWanted(false);
        inhibitor.setWanted(true);
        inhibitor.setWanted(false);
        // Four wishes in a row must reach the portal as exactly one Inhibit and one Close, ending
        // released, not as a request per wish.
        QTRY_COMPARE(standIn.calls().size(), 2);
        QCOMPARE(standIn.calls().last(), QStringLiteral("portal close"));
        QVERIFY(!inhibitor.held());
        QCOMPARE(standIn.active(), 0);
    }

    // The window closes before the portal has answered the hold.
    void closingWhileTheHoldIsOnItsWay() {
        // The inhibitor is destroyed before the portal's answer arrives, yet the portal still sees
        // a Close for the hold it granted, so no hold is left behind.
        InhibitStandIn standIn({.portal = true});
        QVERIFY(standIn.ready());
        {
            ScreenInhibitor inhibitor(QDBusConnection::sessionBus(), QString(), kReason);
            inhibitor.setWanted(true);
        }
        QTRY_COMPARE(standIn.calls().size(), 2);
        QCOMPARE(standIn.calls(), (QStringList{"portal inhibit flags=8 reason=" + kReason, "portal close"}));
        QCOMPARE(standIn.active(), 0);
    }

    void withoutServicesOrBusNothingIsHeld() {
        // A bus with neither service.
        ScreenInhibitor onBus(QDBusConnection::sessionBus(), QString(), kReason);
        onBus.setWanted(true);
        QTRY_VERIFY(onBus.unavailable());
        QVERIFY(!onBus.held());
        // A service that appears later is used at the next hold.
        InhibitStandIn standIn({.screenSaver = true});
        QVERIFY(standIn.ready());
        onBus.setWanted(false);
        onBus.setWanted(true);
        QTRY_VERIFY(onBus.held());
        QCOMPARE(standIn.active(), 1);
        onBus.setWanted(false);
        QTRY_COMPARE(standIn.active(), 0);

        // No bus at all: the address every D-Bus library refuses.
        const QDBusConnection none =
            QDBusConnection::connectToBus(QStringLiteral("disabled:"), QStringLiteral("none"));
        QVERIFY(!none.isConnected());
        ScreenInhibitor offBus(none, QString(), kReason);
        offBus.setWanted(true);
        // Gives any asynchronous attempt time to fail; on a dead connection the hold must stay
        // off.
        QTest::qWait(100);
        QVERIFY(!offBus.held());
        // On a dead connection publishing fails, but updates still keep the local state that
        // playbackStatus reports.
        MprisService mpris(none);
        QVERIFY(!mpris.publish(QCoreApplication::applicationPid()));
        mpris.update(PlaybackReport::fromJson(pageReport("playing")));
        QCOMPARE(mpris.playbackStatus(), QStringLiteral("Playing"));
    }

    // ---- What the page reports ----

    void readsReportsWithCare_data() {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const auto with = [](const char *key, const QJsonValue &value) {
            // Each row starts from a recording at 3 of 8 s, not live, and replaces one key.
            QJsonObject object = pageReport("playing", 3, 8, false);
            object.insert(QLatin1String(key), value);
            return object;
        };
        QTest::newRow("known state") << with("state", "paused") << "state"
                                     << QVariant(int(PlaybackState::paused));
        QTest::newRow("state names are exact")
            << with("state", "PLAYING") << "state" << QVariant(int(PlaybackState::unknown));
        QTest::newRow("state of the wrong type")
            << with("state", 1) << "state" << QVariant(int(PlaybackState::unknown));
        // A line break is removed, not replaced: "A v B\nrm -rf" becomes "A v Brm -rf". Titles are
        // cut to 512 characters, and a title of the wrong type becomes empty.
        QTest::newRow("line breaks leave the title")
            << with("title", "A v B\nrm -rf") << "title" << QVariant("A v Brm -rf");
        QTest::newRow("a huge title is cut")
            << with("title", QString(100000, u'x')) << "title" << QVariant(QString(512, u'x'));
        QTest::newRow("title of the wrong type") << with("title", 5) << "title" << QVariant(QString());
        QTest::newRow("https picture") << with("artUrl", "https://img.example/a.png") << "artUrl"
                                       << QVariant("https://img.example/a.png");
        QTest::newRow("cached picture file") << with("artUrl", "file:///home/u/.cache/logo.png") << "artUrl"
                                             << QVariant("file:///home/u/.cache/logo.png");
        QTest::newRow("player server address, carries the session")
            << with("artUrl", "http://127.0.0.1:41234/logo?token=secret") << "artUrl" << QVariant(QString());
        QTest::newRow("localhost") << with("artUrl", "http://localhost:8080/a.png") << "artUrl"
                                   << QVariant(QString());
        QTest::newRow("IPv6 loopback")
            << with("artUrl", "http://[::1]:8080/a.png") << "artUrl" << QVariant(QString());
        QTest::newRow("other loopback address")
            << with("artUrl", "http://127.8.0.1/a.png") << "artUrl" << QVariant(QString());
        QTest::newRow("with a password")
            << with("artUrl", "https://u:p@img.example/a.png") << "artUrl" << QVariant(QString());
        QTest::newRow("script URL") << with("artUrl", "javascript:alert(1)") << "artUrl"
                                    << QVariant(QString());
        // Numbers are held in range: a negative time or a time given as text gives 0, a time past
        // the end is cut to the duration (8), the duration is capped at 1e7, and the volume is
        // capped at 1.0. seekable is false for live streams and for a zero duration.
        QTest::newRow("negative time") << with("currentTime", -4) << "position" << QVariant(0.0);
        QTest::newRow("time as text") << with("currentTime", "12") << "position" << QVariant(0.0);
        QTest::newRow("time past the end") << with("currentTime", 20) << "position" << QVariant(8.0);
        QTest::newRow("absurd duration") << with("duration", 1e300) << "duration" << QVariant(1e7);
        QTest::newRow("seekable live stream is not") << with("isLive", true) << "seekable" << QVariant(false);
        QTest::newRow("seekable without an end is not")
            << with("duration", 0) << "seekable" << QVariant(false);
        QTest::newRow("volume out of range") << with("volume", 7) << "volume" << QVariant(1.0);
    }
    void readsReportsWithCare() {
        QFETCH(QJsonObject, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const PlaybackReport report = PlaybackReport::fromJson(json);
        // Picks the report field named by the row; the state is compared as an int because the
        // rows store it that way.
        const QVariant actual = field == u"state"      ? QVariant(int(report.state))
                                : field == u"title"    ? QVariant(report.title)
                                : field == u"artUrl"   ? QVariant(report.artUrl.toString())
                                : field == u"position" ? QVariant(report.position)
                                : field == u"duration" ? QVariant(report.duration)
                                : field == u"seekable" ? QVariant(report.seekable)
                                                       : QVariant(report.volume);
        QCOMPARE(actual, expected);
    }

    // The handler is called at once on report, lastReport keeps the same value, and reports()
    // counts one. send() emits command with the name and the value unchanged.
    void theBridgePassesReportsAndCommands() {
        PageBridge bridge;
        PlaybackReport seen;
        bridge.setReportHandler([&](const PlaybackReport &report) { seen = report; });
        bridge.report(pageReport("paused", 2, 8, false));
        QCOMPARE(seen.state, PlaybackState::paused);
        QCOMPARE(bridge.lastReport(), seen);
        QCOMPARE(bridge.reports(), 1);
        QSignalSpy commands(&bridge, &PageBridge::command);
        bridge.send(QStringLiteral("seek"), 4);
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0][0].toString(), QStringLiteral("seek"));
        QCOMPARE(commands[0][1].toDouble(), 4.0);
    }

    void turnsOffChromiumsOwnMediaPlayer_data() {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("expected");
        // The feature is appended to the last --disable-features list or added as a new one. Runs
        // of whitespace collapse to one space, an empty list is filled, and a list that already
        // names it is left alone.
        QTest::newRow("none") << QByteArray() << QByteArray("--disable-features=HardwareMediaKeyHandling");
        QTest::newRow("other switches")
            << QByteArray("  --enable-logging  --v=1 ")
            << QByteArray("--enable-logging --v=1 --disable-features=HardwareMediaKeyHandling");
        QTest::newRow("joins the last list of disabled features")
            << QByteArray("--disable-features=A --x --disable-features=B,C")
            << QByteArray("--disable-features=A --x --disable-features=B,C,HardwareMediaKeyHandling");
        QTest::newRow("an empty list")
            << QByteArray("--disable-features=") << QByteArray("--disable-features=HardwareMediaKeyHandling");
        QTest::newRow("already off") << QByteArray("--disable-features=HardwareMediaKeyHandling,B")
                                     << QByteArray("--disable-features=HardwareMediaKeyHandling,B");
    }
    void turnsOffChromiumsOwnMediaPlayer() {
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, expected);
        QCOMPARE(withChromiumFeatureDisabled(flags, "HardwareMediaKeyHandling"), expected);
    }

    // ---- The MPRIS media player ----

    void isAMediaPlayerOnTheBus() {
        // The id given to publish ends the bus name ("instance4242"), so each running window gets
        // its own name.
        MprisService mpris(QDBusConnection::sessionBus());
        QVERIFY(mpris.publish(4242));
        const QString name = QStringLiteral("org.mpris.MediaPlayer2.tarvo_tv_pro.instance4242");
        QCOMPARE(mpris.serviceName(), name);
        QVERIFY(m_client.interface()->isServiceRegistered(name));
        QCOMPARE(property(name, kRootInterface, "Identity").toString(), QStringLiteral("Tarvo TV Pro"));
        QCOMPARE(property(name, kRootInterface, "DesktopEntry").toString(),
                 QStringLiteral("tv.tarvo.TarvoTvPro"));
        QCOMPARE(property(name, kRootInterface, "CanRaise").toBool(), true);
        QCOMPARE(property(name, kRootInterface, "CanQuit").toBool(), true);
        QCOMPARE(property(name, kRootInterface, "HasTrackList").toBool(), false);
        QCOMPARE(property(name, kPlayerInterface, "CanControl").toBool(), true);
        // Before the page has said anything.
        QCOMPARE(property(name, kPlayerInterface, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        QCOMPARE(property(name, kPlayerInterface, "CanPlay").toBool(), false);

        // Position moves all the time and is never announced: clients must know to ask.
        const QDBusMessage description =
            call(name, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
        const QString xml = description.arguments().value(0).toString();
        QVERIFY2(xml.contains("<property name=\"Position\" type=\"x\" access=\"read\">\n"
                              "      <annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" "
                              "value=\"false\"/>"),
                 qPrintable(xml));
        QVERIFY(xml.contains("<interface name=\"org.mpris.MediaPlayer2\">"));

        QSignalSpy raised(&mpris, &MprisService::raiseRequested);
        QSignalSpy quit(&mpris, &MprisService::quitRequested);
        // call() waits for the reply, so the signals have already fired when the spies are read.
        call(name, kRootInterface, "Raise");
        QCOMPARE(raised.size(), 1);
        call(name, kRootInterface, "Quit");
        QCOMPARE(quit.size(), 1);
    }

    void showsWhatThePageReports_data() {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canPlay");
        QTest::addColumn<bool>("canSeek");
        QTest::addColumn<qlonglong>("length"); // -1: none
        // Length is in microseconds: 8 s gives 8000000, and -1 means no mpris:length key, as for
        // live streams. Buffering shows as Playing. Ended shows Stopped but can still play. An
        // error and a report that is not controllable both turn play and seek off.
        QTest::newRow("live match playing")
            << pageReport("playing", 12, 0, true) << "Playing" << true << false << -1LL;
        QTest::newRow("recording paused")
            << pageReport("paused", 3, 8, false) << "Paused" << true << true << 8000000LL;
        QTest::newRow("buffering counts as playing")
            << pageReport("buffering", 3, 0, true) << "Playing" << true << false << -1LL;
        QTest::newRow("ended") << pageReport("ended", 8, 8, false) << "Stopped" << true << true << 8000000LL;
        QTest::newRow("error") << pageReport("error") << "Stopped" << false << false << -1LL;
        QJsonObject youtube = pageReport("playing", 3, 8, false);
        youtube.insert("controllable", false); // an embedded player with its own controls
        QTest::newRow("embedded player") << youtube << "Playing" << false << false << 8000000LL;
    }
    void showsWhatThePageReports() {
        QFETCH(QJsonObject, report);
        QFETCH(QString, status);
        QFETCH(bool, canPlay);
        QFETCH(bool, canSeek);
        QFETCH(qlonglong, length);
        MprisService mpris(QDBusConnection::sessionBus());
        QVERIFY(mpris.publish(5151));
        const QString name = mpris.serviceName();
        mpris.update(PlaybackReport::fromJson(report));

        QCOMPARE(property(name, kPlayerInterface, "PlaybackStatus").toString(), status);
        QCOMPARE(property(name, kPlayerInterface, "CanPlay").toBool(), canPlay);
        // CanPause is expected to equal CanPlay in every row.
        QCOMPARE(property(name, kPlayerInterface, "CanPause").toBool(), canPlay);
        QCOMPARE(property(name, kPlayerInterface, "CanSeek").toBool(), canSeek);
        const QVariantMap shown = metadata(name);
        QCOMPARE(shown.value("xesam:title").toString(), QStringLiteral("Harbour City v Northern Lights"));
        QCOMPARE(shown.value("xesam:album").toString(), QStringLiteral("Coastal League"));
        QCOMPARE(shown.value("mpris:artUrl").toString(),
                 QStringLiteral("https://img.example/logos/harbour.png"));
        QCOMPARE(qvariant_cast<QDBusObjectPath>(shown.value("mpris:trackid")).path(),
                 QStringLiteral("/tv/tarvo/TarvoTvPro/track/1"));
        QCOMPARE(shown.contains("mpris:length") ? shown.value("mpris:length").toLongLong() : -1LL, length);
        // Position is checked only for rows not shown as Playing; there it is currentTime in
        // microseconds, e.g. 3 s gives 3000000.
        if (status != u"Playing") {
            const qlonglong expected = qlonglong(report.value("currentTime").toDouble() * 1e6);
            QCOMPARE(property(name, kPlayerInterface, "Position").toLongLong(), expected);
        }
    }

    void announcesChanges() {
        MprisService mpris(QDBusConnection::sessionBus());
        QVERIFY(mpris.publish(6161));
        ChangeRecorder recorder;
        // A string-based slot with its normalized signature; the client connection listens for
        // signals sent from the service's connection.
        QVERIFY(m_client.connect(mpris.serviceName(), kPath, "org.freedesktop.DBus.Properties",
                                 "PropertiesChanged", &recorder,
                                 SLOT(changed(QString, QVariantMap, QStringList))));
        QVERIFY(m_client.connect(mpris.serviceName(), kPath, kPlayerInterface, "Seeked", &recorder,
                                 SLOT(seeked(qlonglong))));

        // The first report announces status, metadata and CanSeek together in one signal.
        mpris.update(PlaybackReport::fromJson(pageReport("paused", 1, 8, false)));
        QTRY_COMPARE(recorder.changes.size(), 1);
        QCOMPARE(recorder.changes[0].value("PlaybackStatus").toString(), QStringLiteral("Paused"));
        QCOMPARE(
            qdbus_cast<QVariantMap>(recorder.changes[0].value("Metadata")).value("xesam:title").toString(),
            QStringLiteral("Harbour City v Northern Lights"));
        QVERIFY(recorder.changes[0].value("CanSeek").toBool());

        // Only the position moved: nothing is announced. Then a pause-to-play change.
        mpris.update(PlaybackReport::fromJson(pageReport("paused", 1.5, 8, false)));
        mpris.update(PlaybackReport::fromJson(pageReport("playing", 1.5, 8, false)));
        QTRY_COMPARE(recorder.changes.size(), 2);
        QCOMPARE(recorder.changes[1].keys(), QStringList{"PlaybackStatus"});
        QCOMPARE(recorder.changes[1].value("PlaybackStatus").toString(), QStringLiteral("Playing"));

        // A jump (somebody moved the slider) is a Seeked signal.
        mpris.update(PlaybackReport::fromJson(pageReport("paused", 6, 8, false)));
        QTRY_COMPARE(recorder.seeks.size(), 1);
        QCOMPARE(recorder.seeks[0], 6000000LL);
        QTRY_COMPARE(recorder.changes.size(), 3);

        // Another match in the same window is another track.
        QJsonObject next = pageReport("playing", 0, 0, true);
        next.insert("title", "Eastport v Riverside");
        mpris.update(PlaybackReport::fromJson(next));
        QTRY_COMPARE(recorder.changes.size(), 4);
        const QVariantMap shown = qdbus_cast<QVariantMap>(recorder.changes[3].value("Metadata"));
        QCOMPARE(shown.value("xesam:title").toString(), QStringLiteral("Eastport v Riverside"));
        QCOMPARE(qvariant_cast<QDBusObjectPath>(shown.value("mpris:trackid")).path(),
                 QStringLiteral("/tv/tarvo/TarvoTvPro/track/2"));
        QVERIFY(!shown.contains("mpris:length")); // live
        QCOMPARE(recorder.seeks.size(), 1);       // a new track is no jump
    }

    void passesTheDesktopsRequestsToThePage_data() {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("command"); // empty: none reaches the page
        QTest::addColumn<double>("value");
        // The recording is paused at 3 of 8 s; the live stream is playing at 30 s with no end.
        const QJsonObject recording = pageReport("paused", 3, 8, false);
        const QJsonObject live = pageReport("playing", 30, 0, true);
        QJsonObject loading = pageReport("loading");
        const QVariant track = QVariant::fromValue(QDBusObjectPath("/tv/tarvo/TarvoTvPro/track/1"));
        const QVariant otherTrack = QVariant::fromValue(QDBusObjectPath("/tv/tarvo/TarvoTvPro/track/9"));
        // Seek is relative, in microseconds: 3 s + 2 s gives 5.0, a forward seek past the end
        // stops at 8, and one before the start stops at 0. SetPosition is absolute (4.5 s) and is
        // ignored for another track id or past the end, rather than cut. A live stream ignores
        // Seek, and a loading stream ignores everything.
        QTest::newRow("Play") << recording << "Play" << QVariantList{} << "play" << 0.0;
        QTest::newRow("Pause") << live << "Pause" << QVariantList{} << "pause" << 0.0;
        QTest::newRow("PlayPause") << live << "PlayPause" << QVariantList{} << "toggle" << 0.0;
        QTest::newRow("Stop pauses") << live << "Stop" << QVariantList{} << "stop" << 0.0;
        QTest::newRow("Seek forward") << recording << "Seek" << QVariantList{2000000LL} << "seek" << 5.0;
        QTest::newRow("Seek past the end stops at it")
            << recording << "Seek" << QVariantList{60000000LL} << "seek" << 8.0;
        QTest::newRow("Seek before the start")
            << recording << "Seek" << QVariantList{-9000000LL} << "seek" << 0.0;
        QTest::newRow("no Seek in a live stream") << live << "Seek" << QVariantList{2000000LL} << "" << 0.0;
        QTest::newRow("SetPosition") << recording << "SetPosition" << QVariantList{track, 4500000LL} << "seek"
                                     << 4.5;
        QTest::newRow("SetPosition of another track")
            << recording << "SetPosition" << QVariantList{otherTrack, 4500000LL} << "" << 0.0;
        QTest::newRow("SetPosition past the end")
            << recording << "SetPosition" << QVariantList{track, 9000000LL} << "" << 0.0;
        QTest::newRow("nothing while the stream loads")
            << loading << "PlayPause" << QVariantList{} << "" << 0.0;
    }
    void passesTheDesktopsRequestsToThePage() {
        QFETCH(QJsonObject, report);
        QFETCH(QString, method);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, command);
        QFETCH(double, value);
        MprisService mpris(QDBusConnection::sessionBus());
        QVERIFY(mpris.publish(7171));
        PageBridge bridge;
        // Commands from the service go to the bridge's send, which emits command toward the page.
        connect(&mpris, &MprisService::commandRequested, &bridge, &PageBridge::send);
        QSignalSpy toPage(&bridge, &PageBridge::command);
        mpris.update(PlaybackReport::fromJson(report));

        const QDBusMessage reply = call(mpris.serviceName(), kPlayerInterface, method, arguments);
        // Every method must be answered normally, even one that passes nothing to the page.
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        if (command.isEmpty()) {
            QCOMPARE(toPage.size(), 0);
            return;
        }
        QCOMPARE(toPage.size(), 1);
        QCOMPARE(toPage[0][0].toString(), command);
        QCOMPARE(toPage[0][1].toDouble(), value);
    }

    // The volume reads back as 0.5 from the report. Setting 0.25 through Properties.Set becomes
    // one "volume" command with 0.25 and no error.
    void setsTheVolume() {
        MprisService mpris(QDBusConnection::sessionBus());
        QVERIFY(mpris.publish(8181));
        QSignalSpy toPage(&mpris, &MprisService::commandRequested);
        mpris.update(PlaybackReport::fromJson(pageReport("playing", 3, 0, true)));
        QCOMPARE(property(mpris.serviceName(), kPlayerInterface, "Volume").toDouble(), 0.5);
        const QDBusMessage reply = call(
            mpris.serviceName(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
            {kPlayerInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(0.25))});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(toPage.size(), 1);
        QCOMPARE(toPage[0][0].toString(), QStringLiteral("volume"));
        QCOMPARE(toPage[0][1].toDouble(), 0.25);
    }
};

QTEST_GUILESS_MAIN(ShellDesktopTest)
#include "test_shell_desktop.moc"
