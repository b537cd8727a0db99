// The account panel's state against the reference backend: the profile and device rows,
// removing a device (confirmed, cancelled, failed), and the player settings.
#include "fake_backend.h"
#include "reference_backend_fixture.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/home/widgets/account_panel.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace tarvo;
using namespace tarvo::test;
using OJ = nlohmann::ordered_json;

namespace {

// The one password every account in these tests registers and logs in with, so a later login on
// another machine matches the earlier registration.
const QString kPassword = QStringLiteral("secret-pass-1");

// One machine signed in to the backend.
std::unique_ptr<ServicesRun> machine(const QString &baseUrl, const QString &guid, const QString &model,
                                     std::function<bool(const QUrl &)> openUrl = {}) {
    // Each machine gets a fresh in-memory store, and the same store goes to its platform and to
    // its run, so separate machines never share stored sessions or settings.
    auto preferences = std::make_shared<MemoryPreferences>();
    PlatformServices platform = testPlatform(baseUrl, preferences);
    // A fixed guid and model per machine makes the backend count each run as its own device; the
    // model is what the panel later shows as deviceModel.
    platform.deviceInfo = std::make_shared<FixedDeviceInfo>(platform::DeviceInfo{guid, model, QString()});
    // Empty unless a test needs to see which links the panel opens, as playerSettings does.
    platform.openUrl = std::move(openUrl);
    return std::make_unique<ServicesRun>(preferences, std::move(platform));
}

// One field from every row, as text and in row order; a missing key gives an empty string, and a
// bool field reads as "true" or "false".
QStringList column(const QList<QVariantMap> &rows, const char *key) {
    QStringList out;
    for (const QVariantMap &row : rows) {
        out << row.value(QString::fromLatin1(key)).toString();
    }
    return out;
}

QStringList column(const KeyedRowModel &model, const char *key) {
    // The same column read from a row model's current rows.
    return column(model.rows(), key);
}

QStringList column(const QVariantList &rows, const char *key) {
    // Entries that are not maps become empty maps, so their fields read as empty strings.
    QList<QVariantMap> maps;
    for (const QVariant &row : rows) {
        maps << row.toMap();
    }
    return column(maps, key);
}

// An installation check that answers only when `gate` opens, counting its answers.
QCoro::Task<bool> answerWhenOpened(std::shared_ptr<DialogWait> gate, bool installed,
                                   std::shared_ptr<int> answered) {
    // The check stays suspended until the test finishes the gate, which lets the test decide when
    // it ends relative to other choices.
    co_await gate->wait();
    // Counted only after the gate opens, so the counter reaching 1 tells the test that this check
    // has actually returned.
    ++*answered;
    co_return installed;
}

// Answers the panel's confirmation as soon as it shows.
void answerWhenAsked(AccountPanel &panel, int answer) {
    // The confirmation may open only after the event loop runs, so this polls for it; an answer of
    // 0 cancels the removal and 1 confirms it.
    QTRY_VERIFY(panel.confirmRemoveOpen());
    panel.answerRemove(answer);
}

} // namespace

class AccountPanelTest : public QObject {
    Q_OBJECT

private slots:
    // A registers and B and C log in to the same account, which gives three devices on the
    // backend; "3 / 3" in the checks below is the device count over the account's limit.
    void devicesAndRemoval() {
        Backend backend;
        auto a = machine(backend.baseUrl(), "GUID-A", "Desk A");
        auto b = machine(backend.baseUrl(), "GUID-B", "Laptop B");
        auto c = machine(backend.baseUrl(), "GUID-C", "Box C");
        QVERIFY(await(a->session.registerAccount(kPassword, "panel-user")));
        QVERIFY(await(b->session.login(kPassword, "panel-user")));
        QVERIFY(await(c->session.login(kPassword, "panel-user")));
        // A's profile was fetched before B and C signed in, so it is refreshed here to list all
        // three devices.
        await(a->session.refreshProfile());

        AccountPanel panel;
        panel.setServices(a->services.get());
        panel.setSession(&a->session);
        QVERIFY(panel.signedIn());
        QCOMPARE(panel.profileName(), QStringLiteral("panel-user"));
        // The initial is the profile name's first letter in upper case: "panel-user" gives "P".
        QCOMPARE(panel.profileInitial(), QStringLiteral("P"));
        QVERIFY(!panel.banned());
        QCOMPARE(panel.devicesValue(), QStringLiteral("3 / 3"));
        QVERIFY(panel.devicesAtLimit());
        QCOMPARE(panel.devicesLine(), QStringLiteral("3 / 3 devices used"));
        QList<QVariantMap> rows = panel.devices()->rows();
        QCOMPARE(column(rows, "deviceModel"), QStringList({"Desk A", "Laptop B", "Box C"}));
        // Rows follow sign-in order; only this machine's row is marked, and that row is the one
        // that cannot be removed.
        QCOMPARE(column(rows, "thisDevice"), QStringList({"true", "false", "false"}));
        QCOMPARE(column(rows, "removable"), QStringList({"false", "true", "true"}));
        // Only the prefix is checked: the subtitle is the platform, a spaced middle dot, then the
        // formatted last activity, which depends on when the test runs.
        QVERIFY2(rows.at(1).value("subtitle").toString().startsWith(QString::fromUtf8("linux  ·  ")),
                 qPrintable(rows.at(1).value("subtitle").toString()));
        const QString bId = rows.at(1).value("deviceId").toString();

        // Cancelled: nothing is sent, B stays signed in.
        panel.removeDevice(bId);
        QCOMPARE(panel.confirmRemoveText(),
                 QStringLiteral("Remove \"Laptop B\" from your account?\nIt will need to sign in again."));
        // Cancelling leaves nothing in flight, and B's refresh below still succeeds, which shows
        // that no removal reached the backend.
        answerWhenAsked(panel, 0);
        QVERIFY(!panel.isRemoving(bId));
        await(b->session.refreshProfile());
        QVERIFY(b->session.signedIn());
        QCOMPARE(panel.devices()->count(), 3);

        // Confirmed: marked while it runs, then the refreshed list. The view's rows change one
        // at a time: B's row changes (its ring), then leaves; the others stay as they are.
        KeyedRowModel &model = *panel.devices();
        QSignalSpy notices(&panel, &AccountPanel::notice);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QVariantMap rowWhileRemoving;
        QList<int> changedRows;
        // The removing state may pass too quickly to poll, so the first change seen while B is
        // being removed captures row 1 as it is at that moment; every changed row index is also
        // recorded in order.
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    for (int row = from.row(); row <= to.row(); ++row) {
                        changedRows << row;
                    }
                    if (panel.isRemoving(bId) && rowWhileRemoving.isEmpty()) {
                        rowWhileRemoving = model.rowAt(1);
                    }
                });
        panel.removeDevice(bId);
        answerWhenAsked(panel, 1);
        QTRY_VERIFY(!rowWhileRemoving.isEmpty());
        // While the removal runs, the row is flagged and no longer offers removal, so it cannot be
        // started a second time.
        QVERIFY(rowWhileRemoving.value("removing").toBool());
        QVERIFY(!rowWhileRemoving.value("removable").toBool());
        QTRY_VERIFY(!panel.isRemoving(bId));
        QCOMPARE(column(model, "deviceModel"), QStringList({"Desk A", "Box C"}));
        // No reset and no insertion; exactly one rowsRemoved, whose first and last arguments are
        // both 1, meaning only B's row left.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(removed.first().at(2).toInt(), 1);
        // Only B's row changed before it left (the refreshed profile may touch the others'
        // last activity, never B's neighbours' structure).
        QVERIFY2(changedRows.startsWith(1), qPrintable(QString::number(changedRows.value(0, -1))));
        // With two of three devices in use, the panel is no longer at the limit.
        QCOMPARE(panel.devicesValue(), QStringLiteral("2 / 3"));
        QVERIFY(!panel.devicesAtLimit());
        // A removal that succeeds emits no notice.
        QCOMPARE(notices.size(), 0);
        await(b->session.refreshProfile());
        QVERIFY(!b->session.signedIn()); // its tokens were revoked
    }

    // This device was removed elsewhere: the removal fails with the expired session, the
    // notice shows, and the panel turns to the guest card.
    void failedRemoval() {
        Backend backend;
        auto a = machine(backend.baseUrl(), "GUID-A", "Desk A");
        auto b = machine(backend.baseUrl(), "GUID-B", "Laptop B");
        QVERIFY(await(a->session.registerAccount(kPassword, "gone-user")));
        QVERIFY(await(b->session.login(kPassword, "gone-user")));
        await(a->session.refreshProfile());
        AccountPanel panel;
        panel.setServices(a->services.get());
        panel.setSession(&a->session);
        // B's row and A's own device id are read while A's session still works.
        const QString bId = panel.devices()->rowAt(1).value("deviceId").toString();
        const QString aId = a->services->identity().deviceId();
        // B removes A directly through the account API, which ends A's session on the backend
        // while the panel still shows A as signed in.
        QVERIFY(await(b->services->accountApi().removeDevice(aId)).status);

        QSignalSpy notices(&panel, &AccountPanel::notice);
        panel.removeDevice(bId);
        answerWhenAsked(panel, 1);
        // The panel's own removal then fails: a single notice carries the prefix followed by the
        // error text.
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY2(notices.first().at(0).toString().startsWith(QStringLiteral("Failed to remove device: ")),
                 qPrintable(notices.first().at(0).toString()));
        QVERIFY(!panel.isRemoving(bId));
        // Polled, because the panel learns that the session has ended only after the failed call
        // returns.
        QTRY_VERIFY(!panel.signedIn());
    }

    // Odd profiles from the service: no name, no limit, devices without ids or dates.
    void profileShapes() {
        FakeBackend backend;
        // The same canned profile answers both login and the profile fetch: no name and no device
        // limit, a first device without an id whose last activity is not a date, and a second with
        // an id but no date.
        const OJ auth{{"_id", "u"},
                      {"is_banned", true},
                      {"devices", OJ::array({OJ{{"platform", "MAC"}, {"last_active", "sometime-last-week"}},
                                             OJ{{"device_id", "other"}, {"platform", "ios"}}})}};
        backend.on("/api/user/login",
                   FakeReply::envelope(true, "ok",
                                       OJ{{"access_token", "a"}, {"refresh_token", "r"}, {"auth", auth}}));
        backend.on("/api/user/device-profile", FakeReply::envelope(true, "ok", auth));
        ServicesRun run(backend.baseUrl());
        QVERIFY(await(run.session.login(kPassword, "x")));
        AccountPanel panel;
        panel.setServices(run.services.get());
        panel.setSession(&run.session);
        // With no name the panel shows "User", and the initial comes from that.
        QCOMPARE(panel.profileName(), QStringLiteral("User"));
        QCOMPARE(panel.profileInitial(), QStringLiteral("U"));
        QVERIFY(panel.banned());
        // With no limit the count is shown over 0, and two devices at least reach 0, so the panel
        // reports the limit as reached.
        QCOMPARE(panel.devicesValue(), QStringLiteral("2 / 0"));
        QVERIFY(panel.devicesAtLimit());
        const QList<QVariantMap> rows = panel.devices()->rows();
        QCOMPARE(column(rows, "deviceModel"), QStringList({"Unknown Device", "Unknown Device"}));
        // Text that does not parse as a date is cut to its first 10 characters
        // ("sometime-last-week" becomes "sometime-l"); a missing date shows as a dash.
        QCOMPARE(column(rows, "subtitle"),
                 QStringList({QString::fromUtf8("MAC  ·  sometime-l"), QString::fromUtf8("ios  ·  —")}));
        QCOMPARE(column(rows, "icon"), QStringList({"laptop_mac", "phone_iphone"}));
        QCOMPARE(column(rows, "removable"), QStringList({"false", "true"})); // no id: nothing to name
        // An empty id opens no confirmation.
        panel.removeDevice(QString());                                       // the row without an id
        QVERIFY(!panel.confirmRemoveOpen());
    }

    void playerSettings() {
        QTemporaryDir emptyPath;
        // VLC is nowhere, whatever this machine has installed.
        const ScopedEnvironment noVlc("TARVO_VLC_LOCATIONS", emptyPath.filePath("vlc").toUtf8());
        FakeBackend backend;
        QList<QUrl> opened;
        auto run = machine(backend.baseUrl(), "GUID-A", "Desk", [&opened](const QUrl &url) {
            opened << url;
            return true;
        });
        auto &preferences = static_cast<MemoryPreferences &>(run->services->preferences());
        // Both settings are stored before the panel exists, so the panel must read them back when
        // it gets its services.
        preferences.values.insert(ExternalPlayerPrefs::kPreferenceKey, QStringLiteral("builtIn"));
        preferences.values.insert(RivexPlayerWindowPrefs::kPreferenceKey, QStringLiteral("2"));

        AccountPanel panel;
        panel.setServices(run->services.get());
        panel.setSession(&run->session);
        // The run bootstraps without signing in, and the player settings work all the same.
        QVERIFY(!panel.signedIn());
        QCOMPARE(panel.maxRivexWindows(), 2);
        QCOMPARE(column(*panel.players(), "label").first(), QStringLiteral("Rivex Player"));
        QCOMPARE(column(*panel.players(), "chosen").first(), QStringLiteral("true"));
        QCOMPARE(panel.playerDescription(), QStringLiteral("Default Rivex Player"));

        // VLC is missing: the dialog, and the choice stays; its download button opens the
        // project's page.
        panel.selectPlayer(int(ExternalPlayer::vlc));
        QTRY_VERIFY(panel.notInstalledOpen());
        QCOMPARE(panel.notInstalledTitle(), QStringLiteral("VLC မတွေ့ပါ"));
        QVERIFY(panel.notInstalledText().startsWith(QStringLiteral("VLC ကို ဒီစက်မှာ install မလုပ်ရသေးပါ။\n")));
        QVERIFY(panel.notInstalledHasDownload());
        // Answering true means download: the dialog closes and a single link is opened.
        panel.answerNotInstalled(true);
        QVERIFY(!panel.notInstalledOpen());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().host(), QStringLiteral("www.videolan.org"));
        QCOMPARE(panel.externalPlayer(), ExternalPlayer::builtIn);
        QCOMPARE(preferences.values.value(ExternalPlayerPrefs::kPreferenceKey), QStringLiteral("builtIn"));

        // The window limit is stored clamped and read back.
        for (const auto &[asked, kept] : {std::pair{3, 3}, {9, 4}, {0, 1}}) {
            panel.selectMaxRivexWindows(asked);
            QCOMPARE(panel.maxRivexWindows(), kept);
            // Read back through the preferences helper, which proves the value was written to the
            // store and not only to the panel.
            QCOMPARE(RivexPlayerWindowPrefs::loadMaxWindows(preferences), kept);
        }
        // A store that cannot be written: a notice, and the value stays what the store holds.
        QSignalSpy notices(&panel, &AccountPanel::notice);
        // The previous loop's last value, 1, is what the store holds, so the failed write of 2
        // leaves 1 and emits one notice whose second argument is the error kind.
        preferences.failWrites = true;
        panel.selectMaxRivexWindows(2);
        QCOMPARE(panel.maxRivexWindows(), 1);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).value<NoticeKind::Kind>(), NoticeKind::Error);
    }

    // Choosing quickly twice: the older choice's check ends last and is dropped, whether it
    // found the player or not (no late dialog either). A check that ends while it is still
    // the newest choice is stored, and the two tiles' rows change in place.
    void newestPlayerChoiceWins() {
        FakeBackend backend;
        auto run = machine(backend.baseUrl(), "GUID-A", "Desk");
        auto &preferences = static_cast<MemoryPreferences &>(run->services->preferences());
        AccountPanel panel;
        panel.setServices(run->services.get());
        QCOMPARE(panel.externalPlayer(), ExternalPlayer::builtIn);

        // Run once with the stale check finding VLC and once without it; in neither case may its
        // late answer change the choice or open a dialog.
        for (const bool installed : {true, false}) {
            auto gate = std::make_shared<DialogWait>();
            auto answered = std::make_shared<int>(0);
            panel.setInstalledCheck([gate, installed, answered](ExternalPlayer) {
                return answerWhenOpened(gate, installed, answered);
            });
            panel.selectPlayer(int(ExternalPlayer::vlc)); // its check waits
            panel.selectPlayer(int(ExternalPlayer::builtIn));
            // Opening the gate lets the older VLC check return only after built-in has become the
            // newest choice.
            gate->finish();
            QTRY_COMPARE(*answered, 1);
            QCOMPARE(panel.externalPlayer(), ExternalPlayer::builtIn);
            QCOMPARE(preferences.values.value(ExternalPlayerPrefs::kPreferenceKey),
                     QStringLiteral("builtIn"));
            QVERIFY(!panel.notInstalledOpen());
        }

        // A lone choice, with nothing newer to overtake it: its answer is stored, and the spies
        // watch how the tiles' rows update.
        KeyedRowModel &rows = *panel.players();
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        auto gate = std::make_shared<DialogWait>();
        auto answered = std::make_shared<int>(0);
        panel.setInstalledCheck(
            [gate, answered](ExternalPlayer) { return answerWhenOpened(gate, true, answered); });
        panel.selectPlayer(int(ExternalPlayer::vlc));
        gate->finish();
        QTRY_COMPARE(panel.externalPlayer(), ExternalPlayer::vlc);
        QCOMPARE(preferences.values.value(ExternalPlayerPrefs::kPreferenceKey), QStringLiteral("vlc"));
        // The built-in tile (row 0) loses its mark and the VLC tile (row 1) gains it.
        QCOMPARE(column(rows, "chosen").mid(0, 2), QStringList({"false", "true"}));
        QCOMPARE(resets.size(), 0);
        QList<int> changedRows;
        for (const QList<QVariant> &change : changes) {
            // Each change covers a single row, and after sorting there are exactly two, one for
            // each tile, with no reset.
            QCOMPARE(change.at(0).toModelIndex().row(), change.at(1).toModelIndex().row());
            changedRows << change.at(0).toModelIndex().row();
        }
        std::sort(changedRows.begin(), changedRows.end());
        QCOMPARE(changedRows, QList<int>({0, 1}));
    }

    // The panel is closed while its work runs: a removal waiting for its confirmation sends
    // nothing, a confirmed removal still reaches the service, a player choice whose check ends
    // later is not stored, and the not-installed dialog's flow ends unanswered. Every flow
    // completes without touching the closed panel.
    void closedWhileWorking() {
        Backend backend;
        auto a = machine(backend.baseUrl(), "GUID-A", "Desk A");
        auto b = machine(backend.baseUrl(), "GUID-B", "Laptop B");
        QVERIFY(await(a->session.registerAccount(kPassword, "closing-user")));
        QVERIFY(await(b->session.login(kPassword, "closing-user")));
        await(a->session.refreshProfile());
        // Every phase below destroys its panel, so each one starts from a new panel bound to A's
        // services and session.
        const auto panelOf = [&] {
            auto panel = std::make_unique<AccountPanel>();
            panel->setServices(a->services.get());
            panel->setSession(&a->session);
            return panel;
        };
        // The removal is called directly with a hand-built device, so no row from the panel is
        // needed.
        Devices laptop;
        laptop.deviceId = b->services->identity().deviceId();
        laptop.deviceModel = QStringLiteral("Laptop B");

        std::unique_ptr<AccountPanel> panel = panelOf();
        QCoro::Task<> asking = panel->removeDeviceAsync(laptop);
        // The confirmation is open as soon as the call returns, before any answer; the panel is
        // then destroyed while it waits.
        QVERIFY(panel->confirmRemoveOpen());
        panel.reset();
        await(std::move(asking));
        await(b->session.refreshProfile());
        // Nothing was sent, so B's session is still valid.
        QVERIFY(b->session.signedIn());

        panel = panelOf();
        QCoro::Task<> removing = panel->removeDeviceAsync(laptop);
        panel->answerRemove(1);
        // The removal is confirmed and in flight before the panel goes away; B's refresh then
        // shows that it still reached the backend, while A remains signed in.
        QTRY_VERIFY(panel->isRemoving(*laptop.deviceId));
        panel.reset();
        await(std::move(removing));
        await(b->session.refreshProfile());
        QVERIFY(!b->session.signedIn());
        QVERIFY(a->session.signedIn());

        auto &preferences = static_cast<MemoryPreferences &>(a->services->preferences());
        for (const bool installed : {true, false}) {
            panel = panelOf();
            auto gate = std::make_shared<DialogWait>();
            auto answered = std::make_shared<int>(0);
            panel->setInstalledCheck([gate, installed, answered](ExternalPlayer) {
                return answerWhenOpened(gate, installed, answered);
            });
            QCoro::Task<> choosing = panel->selectPlayerAsync(ExternalPlayer::vlc);
            panel.reset();
            // The gate opens only after the panel is destroyed; the counter shows the check still
            // returned, yet A's fresh store never gets a player key.
            gate->finish();
            await(std::move(choosing));
            QCOMPARE(*answered, 1);
            QVERIFY(!preferences.values.contains(ExternalPlayerPrefs::kPreferenceKey));
        }

        panel = panelOf();
        // A check that fails at once opens the not-installed dialog, which is left unanswered when
        // the panel is destroyed.
        panel->setInstalledCheck([](ExternalPlayer) -> QCoro::Task<bool> { co_return false; });
        QCoro::Task<> notInstalled = panel->selectPlayerAsync(ExternalPlayer::mpvNet);
        QTRY_VERIFY(panel->notInstalledOpen());
        panel.reset();
        await(std::move(notInstalled));
        QVERIFY(!preferences.values.contains(ExternalPlayerPrefs::kPreferenceKey));
    }

    // The reminders' lead time: 5 minutes by default; a choice is stored and used at once;
    // anything not offered is the default; a store that cannot be written keeps its value.
    void reminderLeadSetting() {
        FakeBackend backend;
        auto run = machine(backend.baseUrl(), "GUID-A", "Desk", [](const QUrl &) { return true; });
        auto &preferences = static_cast<MemoryPreferences &>(run->services->preferences());
        AccountPanel panel;
        panel.setServices(run->services.get());
        // With nothing stored, the lead is 5 minutes.
        QCOMPARE(panel.reminderLead(), 5);
        QCOMPARE(column(panel.reminderLeadChoices(), "label"),
                 (QStringList{"At kick-off", "5 min", "15 min", "30 min"}));
        // A chosen lead is stored as text and is applied to the reminders service at once.
        panel.setReminderLead(15);
        QCOMPARE(panel.reminderLead(), 15);
        QCOMPARE(run->services->reminders().leadMinutes(), 15);
        QCOMPARE(preferences.values.value(DesktopServices::kReminderLeadKey), QStringLiteral("15"));
        // 7 is not one of the offered choices, so the lead becomes the default 5 and not the
        // previous 15.
        panel.setReminderLead(7);
        QCOMPARE(panel.reminderLead(), 5);
        QSignalSpy notices(&panel, &AccountPanel::notice);
        preferences.failWrites = true;
        // When the write fails, 30 is not taken: the lead stays at 5 and a single notice is
        // emitted.
        panel.setReminderLead(30);
        QCOMPARE(panel.reminderLead(), 5);
        QCOMPARE(notices.size(), 1);
    }

    void formatDate_data() {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QString>("shown");
        // The panel shows that instant in local time, so the expected day is worked out the same
        // way, and the row holds in any time zone: at UTC+1, for example, it reads 6 Mar 2025.
        const QDate utcDay = QDateTime(QDate(2025, 3, 5), QTime(23, 30), Qt::UTC).toLocalTime().date();
        QTest::newRow("missing") << QVariant() << QString::fromUtf8("—");
        QTest::newRow("empty") << QVariant(QString()) << QString::fromUtf8("—");
        QTest::newRow("utc") << QVariant("2025-03-05T23:30:00Z")
                             << QStringLiteral("%1 %2 %3")
                                    .arg(utcDay.day())
                                    .arg(QLocale::c().monthName(utcDay.month(), QLocale::ShortFormat))
                                    .arg(utcDay.year());
        // A time with no zone is read as local time and keeps its own day; days carry no leading
        // zero.
        QTest::newRow("local") << QVariant("2024-12-01 08:00") << QStringLiteral("1 Dec 2024");
        // Unparsable text longer than 10 characters is cut to its first 10; "soon" is shorter and
        // is kept whole.
        QTest::newRow("word") << QVariant("unforgettable") << QStringLiteral("unforgetta");
        QTest::newRow("short") << QVariant("soon") << QStringLiteral("soon");
    }

    void formatDate() {
        QFETCH(QVariant, text);
        QFETCH(QString, shown);
        // An invalid variant stands for a missing value, which differs from an empty string,
        // though both show a dash.
        const std::optional<QString> value = text.isValid() ? std::optional(text.toString()) : std::nullopt;
        QCOMPARE(AccountPanel::formatDate(value), shown);
    }

    void platformIcons() {
        // Known platforms match regardless of case, but a leading space falls through to the
        // generic icon, as a missing platform does.
        QCOMPARE(AccountPanel::platformIcon(QStringLiteral("MAC")), QStringLiteral("laptop_mac"));
        QCOMPARE(AccountPanel::platformIcon(QStringLiteral("Windows")), QStringLiteral("desktop_windows"));
        QCOMPARE(AccountPanel::platformIcon(QStringLiteral("android")), QStringLiteral("phone_android"));
        QCOMPARE(AccountPanel::platformIcon(QStringLiteral("iOS")), QStringLiteral("phone_iphone"));
        QCOMPARE(AccountPanel::platformIcon(QStringLiteral(" mac")), QStringLiteral("devices"));
        QCOMPARE(AccountPanel::platformIcon(std::nullopt), QStringLiteral("devices"));
    }
};

// The panel's state is checked without windows, so no GUI application is created.
QTEST_GUILESS_MAIN(AccountPanelTest)
#include "test_account_panel.moc"
