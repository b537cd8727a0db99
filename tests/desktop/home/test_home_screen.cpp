/*
 * Drives DesktopHomePage and the helpers it shows through: sections and tabs, favourites, search,
 * reminders, the source picker, the announcement dialog, the player hand-off, the login page, and
 * the HomeFormat and ServiceErrorText texts. Most slots build a Run against a Backend fixture that
 * serves sample data, or a FakeBackend with scripted replies per path. Each then awaits
 * page.load(), switches section or tab, and waits with QTRY until loading() clears before reading
 * the page's models. Two Runs that share one preferences object and one platform see the same data
 * folder, which is how favourites are shown to outlast a restart. The table-driven slots call
 * static helpers directly and start no backend.
 */
#include "../player/loopback_fetch.h"
#include "fake_backend.h"
#include "headless_mpv.h"
#include "reference_backend_fixture.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/app/qml_json.h"
#include "desktop/app/service_error_text.h"
#include "desktop/features/auth/desktop_login_page.h"
#include "desktop/features/home/desktop_home_page.h"
#include "desktop/features/home/widgets/app_message_dialog.h"
#include "desktop/features/home/widgets/home_format.h"
#include "desktop/features/player/rivex_player/rivex_player_manager.h"

#include "desktop/features/home/search_filter.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::test;

namespace {

// A signed-out or signed-in run of the app against a backend, with one home page.
struct Run : ServicesRun {
    // Forwards every argument to ServicesRun, then gives the page the services (through get(), so
    // ServicesRun keeps ownership) and the session. The page is a member, so it exists before this
    // body runs.
    template <class... Args>
    explicit Run(Args &&...args)
        : ServicesRun(std::forward<Args>(args)...) {
        page.setServices(services.get());
        page.setSession(&session);
    }
    // Members are destroyed before the base, so the page goes away before the services and session
    // it points to.
    DesktopHomePage page;
};

// Reads `key` from each item's map; an item without the key contributes an empty string, so the
// list length always equals the item count.
QStringList titles(const QVariantList &items, const char *key) {
    QStringList out;
    for (const QVariant &item : items) {
        out << item.toMap().value(QString::fromLatin1(key)).toString();
    }
    return out;
}

// Collects the title from each row's CardRole map in row order; comparing two such lists shows
// whether a tab change replaced the rows.
QStringList cardTitles(const MatchListModel &model) {
    QStringList out;
    for (int i = 0; i < model.count(); ++i) {
        out << model.data(model.index(i), MatchListModel::CardRole).toMap().value("title").toString();
    }
    return out;
}

} // namespace

// Lets QTest::addColumn<TabModel> and QFETCH hold a TabModel in channelUrls_data.
Q_DECLARE_METATYPE(tarvo::TabModel)

class HomeScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Slides: B has no sort (0), E has 1 and A has 2; C is disabled and D has a blank cover, so
    // the expected order is B, E, A.
    void sectionsTabsAndLists() {
        Backend backend;
        backend.setConfigList(
            "carousel_sliders",
            QJsonArray{
                object({{"title", "A"}, {"cover", "a.png"}, {"sort", 2}, {"url", " https://a.example/ "}}),
                object({{"title", "B"}, {"cover", "/b.png"}}),
                object({{"title", "C"}, {"cover", "c.png"}, {"enabled", false}}),
                object({{"title", "D"}, {"cover", "   "}}),
                object({{"title", "E"},
                        {"cover", "https://cdn.example/e.png"},
                        {"sort", 1},
                        {"enabled", true}})});
        // Contacts: the phone link is disabled and the email link has a blank address, so both go.
        // The Telegram link's blank label falls back to its type, and the unsorted web link (0)
        // comes before it (3).
        backend.setConfigList(
            "contact_links",
            QJsonArray{
                object({{"type", "phone"}, {"label", "off"}, {"url", "tel:1"}, {"enabled", false}}),
                object({{"type", "email"}, {"label", "no url"}, {"url", "  "}}),
                object({{"type", "Telegram"}, {"label", " "}, {"url", "https://t.example/x"}, {"sort", 3}}),
                object({{"type", "web"}, {"label", "Site"}, {"url", "https://w.example/"}})});
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        // The spy is made before the load because the announcement is requested as part of it.
        QSignalSpy appMessages(&page, &DesktopHomePage::appMessageRequested);

        await(page.load());
        QCOMPARE(page.sectionName(), QStringLiteral("home"));
        QVERIFY(!page.loading());
        QVERIFY(!page.hasError());
        // Slides: enabled unless false, a cover with text, by sort (missing counts as 0).
        QCOMPARE(titles(page.slides(), "title"), QStringList({"B", "E", "A"}));
        const QString assets = page.assetsUrl();
        QVERIFY(!assets.isEmpty());
        // A cover starting with "/" is joined to the trimmed assets address; the https cover in
        // the next check is kept as it is.
        QCOMPARE(page.slides().at(0).toMap().value("coverUrl").toString(), assets.trimmed() + "/b.png");
        QCOMPARE(page.slides().at(1).toMap().value("coverUrl").toString(),
                 QStringLiteral("https://cdn.example/e.png"));
        QCOMPARE(page.slides().at(2).toMap().value("url").toString(), QStringLiteral("https://a.example/"));
        QCOMPARE(page.slides().at(0).toMap().value("hasLink").toBool(), false);
        QCOMPARE(titles(page.contactLinks(), "label"), QStringList({"Site", "Telegram"}));
        QCOMPARE(titles(page.contactLinks(), "icon"), QStringList({"web", "telegram"}));
        QVERIFY(page.marqueeText().startsWith(QStringLiteral("Demo backend running")));
        QCOMPARE(run.services->config().has_value(), true); // shared with the container
        // QTRY lets the event loop run, in case the announcement is requested after load()
        // resolves.
        QTRY_COMPARE(appMessages.size(), 1);

        // Live: two tabs, the first tab's matches, the count line.
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        // Tab names and lists come from the Backend fixture's sample configuration.
        QCOMPARE(page.tabLabels(), QStringList({"Football", "More sports"}));
        QVERIFY(page.matches()->count() > 0);
        // Without a search the count line shows only the total, as "N matches".
        QCOMPARE(page.matchCountText(), QStringLiteral("%1 matches").arg(page.matches()->count()));
        const QStringList football = cardTitles(*page.matches());

        // Choosing the same section again does nothing; a tab beyond the list is clamped.
        QSignalSpy changes(&page, &DesktopHomePage::changed);
        page.setSection(HomeSection::live);
        QCOMPARE(changes.size(), 0);
        // Index 5 with two tabs lands on the last tab, 1, whose list differs from the football
        // one.
        page.selectTab(5);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.selectedTab(), 1);
        QVERIFY(page.matches()->count() > 0);
        QVERIFY(cardTitles(*page.matches()) != football);

        // Channels: the favourites first, then only enabled tabs; without favourites the
        // section opens on the first backend tab. The admin tab asks with its source key.
        page.setSection(HomeSection::channels);
        QTRY_VERIFY(!page.loading());
        // "Favourites" is listed even with an empty store, but with nothing starred the section
        // opens on index 1, the first backend tab. The channels section has no count line.
        QCOMPARE(page.tabLabels(), QStringList({"Favourites", "Sports", "Editors' picks"}));
        QCOMPARE(page.matchCountText(), QString());
        QVERIFY(page.channels()->count() > 0);
        QCOMPARE(page.selectedTab(), 1);
        QVERIFY(!page.favouritesTab());
        // Index 2 is the tab that asks with its source key, whose address channelUrlFor extends.
        page.selectTab(2);
        QTRY_VERIFY(!page.loading());
        QVERIFY2(!page.hasError(), qPrintable(page.errorText()));
        QVERIFY(page.channels()->count() > 0);

        // Loading the app message happens once per page.
        await(page.load());
        // The second load neither requests the announcement again nor changes the two live tabs of
        // the shared configuration.
        QCOMPARE(appMessages.size(), 1);
        QCOMPARE(run.services->config()->liveTabs->size(), 2);
    }

    // The favourites' file is left alone while the app starts and opens when the home page
    // starts: a damaged one is set aside then, and the page says so.
    void favouritesOpenWhenThePageStarts() {
        // 4096 bytes of 'x' are not an SQLite file, so opening the store must set the file aside.
        Backend backend;
        auto preferences = std::make_shared<MemoryPreferences>();
        PlatformServices platform = testPlatform(backend.baseUrl(), preferences);
        QVERIFY(QDir().mkpath(platform.dataDir));
        const QString path = platform.dataDir + QStringLiteral("/favourites.sqlite");
        {
            QFile damaged(path);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            QVERIFY(damaged.write(QByteArray(4096, 'x')) == 4096);
        }
        // Counts the copies that setting aside leaves next to the store.
        const auto setAside = [&] {
            return QDir(platform.dataDir).entryList({QStringLiteral("favourites.sqlite.damaged-*")}).size();
        };
        // Building the services leaves the damaged file untouched: none set aside, same size.
        Run run(preferences, platform);
        QCOMPARE(setAside(), 0);
        QCOMPARE(QFileInfo(path).size(), 4096);
        QSignalSpy notices(&run.page, &DesktopHomePage::notice);
        // Starting the page opens the store, so the file is set aside now and the notice comes
        // from the page.
        run.page.start();
        QCOMPARE(setAside(), 1);
        QVERIFY(!notices.isEmpty());
        QVERIFY2(notices.first().at(0).toString().startsWith(u"Your favourites could not be read"),
                 qPrintable(notices.first().at(0).toString()));
        // The notice goes out through the page, not through the services' start notices.
        QVERIFY(run.services->takeStartNotices().isEmpty());
        QTRY_VERIFY(!run.page.loading());
    }

    // Favourites: starred on their tabs, listed first in starring order across tabs, kept
    // over a restart; a favourite the backend no longer lists stays, greyed, and can be
    // removed. The search narrows the grid as typed; a bell sets a kick-off reminder.
    void favouritesSearchAndBells() {
        // Both Runs below get the same preferences and platform, so the second sees the favourites
        // the first stored.
        Backend backend;
        auto preferences = std::make_shared<MemoryPreferences>();
        PlatformServices platform = testPlatform(backend.baseUrl(), preferences);
        const QString dataDir = platform.dataDir;
        const auto names = [](const ChannelListModel &model) {
            QStringList out;
            for (int i = 0; i < model.count(); ++i) {
                out << model.data(model.index(i), ChannelListModel::NameRole).toString();
            }
            return out;
        };
        // Reads one role of one row; an index outside the model gives an invalid QVariant.
        const auto role = [](const ChannelListModel &model, int row, int which) {
            return model.data(model.index(row), which);
        };
        QStringList starred;
        {
            Run run(preferences, platform);
            DesktopHomePage &page = run.page;
            await(page.load());
            page.setSection(HomeSection::channels);
            QTRY_VERIFY(!page.loading());
            QCOMPARE(page.selectedTab(), 1);
            const QStringList sports = names(*page.channels());
            QVERIFY(sports.size() >= 2);
            // Starring row 1 before row 0 makes the starring order differ from the tab's order,
            // which the Favourites tab must follow.
            page.toggleFavourite(1);
            page.toggleFavourite(0);
            QCOMPARE(role(*page.channels(), 0, ChannelListModel::FavouriteRole).toBool(), true);
            QCOMPARE(role(*page.channels(), 2, ChannelListModel::FavouriteRole).toBool(), false);
            page.selectTab(2);
            QTRY_VERIFY(!page.loading());
            // The row is found by name because its place in the tab is not fixed.
            const int sample = int(names(*page.channels()).indexOf(QStringLiteral("SOURCE CHECK")));
            QVERIFY(sample >= 0);
            page.toggleFavourite(sample);
            // The expected Favourites order is starring order across tabs: sports row 1, sports
            // row 0, then SOURCE CHECK from the other tab.
            starred = {sports.at(1), sports.at(0), QStringLiteral("SOURCE CHECK")};

            page.selectTab(0);
            // favouritesTab() is true as soon as index 0 is chosen, before its list loads.
            QVERIFY(page.favouritesTab());
            QTRY_VERIFY(!page.loading());
            QVERIFY2(!page.hasError(), qPrintable(page.errorText()));
            QCOMPARE(names(*page.channels()), starred);
            QCOMPARE(role(*page.channels(), 2, ChannelListModel::MissingRole).toBool(), false);
            // Unstarring on the Favourites tab takes the row away at once.
            page.toggleFavourite(1);
            QCOMPARE(names(*page.channels()), (QStringList{starred.at(0), starred.at(2)}));
            starred.removeAt(1);
        }
        // Meanwhile the backend stopped listing a starred channel.
        {
            // Between runs the store is opened directly and given a channel the backend does not
            // list. Its star time is now, so it sorts after the others, and the block closes the
            // store before the next Run opens it.
            FavouritesStore store(dataDir + QStringLiteral("/favourites.sqlite"));
            QVERIFY(store.open());
            QVERIFY(store.add({QStringLiteral("Sports"), QStringLiteral("ch-gone"), QStringLiteral("Gone TV"),
                               QString(), QDateTime::currentDateTimeUtc()}));
        }
        Run run(preferences, platform);
        // Signed in, so opening a channel goes to the picker rather than the login page.
        run.signUp(QStringLiteral("fav-user"));
        DesktopHomePage &page = run.page;
        QSignalSpy notices(&page, &DesktopHomePage::notice);
        await(page.load());
        page.setSection(HomeSection::channels);
        // With favourites stored the section opens on index 0, read before the list has loaded.
        QCOMPARE(page.selectedTab(), 0); // favourites first when there are any
        QTRY_VERIFY(!page.loading());
        QCOMPARE(names(*page.channels()), starred + QStringList{QStringLiteral("Gone TV")});
        QCOMPARE(role(*page.channels(), 2, ChannelListModel::MissingRole).toBool(), true);
        QCOMPARE(role(*page.channels(), 0, ChannelListModel::MissingRole).toBool(), false);
        // The missing channel cannot be played: the picker stays shut and one notice explains.
        page.openChannel(2);
        QVERIFY(!page.picker()->isOpen());
        QCOMPARE(notices.size(), 1);
        // A greyed favourite can still be unstarred; the store is left with two.
        page.toggleFavourite(2);
        QCOMPARE(names(*page.channels()), starred);
        QCOMPARE(run.services->favourites().list().size(), 2);
        // A channel the service gives no id cannot be starred: it says so, and nothing is kept.
        {
            // A ChannelListModel built by hand with a channel that has no id, checked without the
            // page or the store.
            ChannelListModel loose;
            ChannelModel nameless;
            nameless.name = QStringLiteral("No Id TV");
            loose.setChannels({nameless}, QStringLiteral("Sports"));
            QCOMPARE(loose.data(loose.index(0), ChannelListModel::CanStarRole).toBool(), false);
        }
        // A favourite plays like any channel.
        page.openChannel(1);
        QTRY_VERIFY(page.picker()->isOpen());
        QCOMPARE(page.picker()->title(), QStringLiteral("SOURCE CHECK"));
        page.picker()->cancel();

        // The search narrows the current grid, case and accents aside.
        page.search()->show();
        QVERIFY(page.search()->isOpen());
        // "sóurce" matches "SOURCE" despite case and accent; the markup wraps the original text
        // "SOURCE" in the filter's marks.
        page.search()->setText(QStringLiteral("sóurce"));
        QCOMPARE(names(*page.channels()), QStringList{QStringLiteral("SOURCE CHECK")});
        QCOMPARE(role(*page.channels(), 0, ChannelListModel::NameMarkupRole).toString(),
                 SearchFilter::kMarkOpen + QStringLiteral("SOURCE") + SearchFilter::kMarkClose +
                     QStringLiteral(" CHECK"));
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QVERIFY(page.search()->isOpen()); // kept across the grid sections
        // totalCount() keeps the unfiltered size while count() shows only the rows that pass.
        const int total = page.matches()->totalCount();
        QVERIFY(total > 1);
        QCOMPARE(page.matches()->count(), 0);
        // The empty text quotes the query as typed, accent included, in curly quotes.
        QCOMPARE(page.emptyText(), QStringLiteral("No results for \u201Cs\u00F3urce\u201D"));
        // The first match comes from allMatches(), which ignores the filter, so the home team is
        // known before searching for it.
        const MatchModel first = page.matches()->allMatches().at(0);
        const QString home = first.homeTeam.value_or(QString());
        QVERIFY(!home.isEmpty());
        // Searching in upper case still finds the team, and the count line becomes "N of M
        // matches".
        page.search()->setText(home.toUpper());
        QVERIFY(page.matches()->count() >= 1);
        QCOMPARE(page.matchCountText(),
                 QStringLiteral("%1 of %2 matches").arg(page.matches()->count()).arg(total));
        // Every row shown passes the same SearchFilter when checked on its own.
        for (const MatchModel &match : page.matches()->matches()) {
            QVERIFY(SearchFilter(home).matches(MatchListModel::searchTexts(match)));
        }
        const QVariantMap card =
            page.matches()->data(page.matches()->index(0), MatchListModel::CardRole).toMap();
        QVERIFY2(card.value("homeTeamMarkup").toString().contains(SearchFilter::kMarkOpen),
                 qPrintable(card.value("homeTeamMarkup").toString()));
        // A pasted wall of text or control characters: cut and cleaned, never a crash.
        page.search()->setText(QString(10000, QLatin1Char('x')) + QStringLiteral("\x01\x1b"));
        QCOMPARE(page.matches()->count(), 0);
        QCOMPARE(SearchFilter(page.search()->text()).query().size(), SearchFilter::kMaxQueryLength);
        QVERIFY(page.emptyText().size() < 260);
        // Dismissing the search clears it, so the full list returns.
        page.search()->dismiss();
        QVERIFY(!page.search()->isOpen());
        QCOMPARE(page.matches()->count(), total);
        page.setSection(HomeSection::home);
        // The home section has no grid, so show() leaves the search closed.
        page.search()->show();
        QVERIFY(!page.search()->isOpen()); // no grid, no search

        // Bells: only upcoming matches offer one; setting it shows on the card and in the
        // store.
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        // Takes the first row whose ReminderRole reads "off", the state an upcoming match offers.
        int upcoming = -1;
        for (int i = 0; i < page.matches()->count() && upcoming < 0; ++i) {
            if (page.matches()->data(page.matches()->index(i), MatchListModel::ReminderRole).toString() ==
                u"off") {
                upcoming = i;
            }
        }
        QVERIFY(upcoming >= 0);
        // Cleared so that the only notice counted is the reminder's confirmation.
        notices.clear();
        page.toggleReminder(upcoming);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 QStringLiteral("Reminder set: you will be told 5 minutes before kick-off"));
        QCOMPARE(notices.at(0).at(1).value<NoticeKind::Kind>(), NoticeKind::Neutral); // a confirmation
        QCOMPARE(
            page.matches()->data(page.matches()->index(upcoming), MatchListModel::ReminderRole).toString(),
            QStringLiteral("on"));
        // The reminder lands in the services' reminder store as well as on the card.
        QCOMPARE(run.services->reminders().list().size(), 1);
    }

    // Before its first load (while its first frame is drawn) the page shows the app bar's
    // entries and the news strip of the configuration that load will take: the container's,
    // from the session's start-up. Without one it shows none. The page's own state does not
    // change until the load.
    void beforeTheFirstLoad_data() {
        // Each row either keeps or clears the container's configuration before any load, and lists
        // what the app bar and news strip must show.
        QTest::addColumn<bool>("containerHasConfig");
        QTest::addColumn<bool>("channelsEntry");
        QTest::addColumn<QStringList>("contactLabels");
        QTest::addColumn<bool>("newsStrip");
        QTest::newRow("the container holds the start-up's configuration")
            << true << true << QStringList{"Site"} << true;
        QTest::newRow("the start-up found none") << false << false << QStringList{} << false;
    }
    void beforeTheFirstLoad() {
        QFETCH(bool, containerHasConfig);
        QFETCH(bool, channelsEntry);
        QFETCH(QStringList, contactLabels);
        QFETCH(bool, newsStrip);
        Backend backend;
        backend.setConfigList("channel_tabs",
                              QJsonArray{object({{"name", "TV"}, {"url", "x"}, {"enabled", true}})});
        backend.setConfigList(
            "contact_links",
            QJsonArray{object({{"type", "web"}, {"label", "Site"}, {"url", "https://w.example/"}})});
        Run run(backend.baseUrl());
        QVERIFY(run.services->config().has_value()); // the session's start-up fetched it
        if (!containerHasConfig) {
            // Clearing the container's configuration stands for a start-up that found none.
            run.services->setConfig(std::nullopt);
        }
        // Through a const reference only the page's const accessors can be called in the checks
        // below.
        const DesktopHomePage &page = run.page;
        // Before its first load the page reports loading and a "loading" body, and holds no
        // configuration of its own.
        QVERIFY(page.loading());
        QCOMPARE(page.bodyState(), QStringLiteral("loading"));
        QVERIFY(!page.config().has_value());
        QCOMPARE(page.showsChannelsEntry(), channelsEntry);
        QCOMPARE(titles(page.contactLinks(), "label"), contactLabels);
        QCOMPARE(!page.marqueeText().isEmpty(), newsStrip);
        QVERIFY(!page.hasVisibleChannelTabs()); // the page's own decisions wait for its load

        if (containerHasConfig) {
            // The load takes the same configuration: what was shown stays.
            await(run.page.load());
            QCOMPARE(page.showsChannelsEntry(), channelsEntry);
            QVERIFY(page.hasVisibleChannelTabs());
            QCOMPARE(titles(page.contactLinks(), "label"), contactLabels);
            QCOMPARE(!page.marqueeText().isEmpty(), newsStrip);
        }
    }

    // The live tab has no "enabled" key and is still shown; the channel tabs are one disabled and
    // one without the key, and neither counts as visible. For channel tabs a missing key therefore
    // means off.
    void configurationShapes() {
        Backend backend;
        QJsonArray oneTab{
            object({{"name", "Only"}, {"url", backend.baseUrl() + "/v1/matches/live-football"}})};
        backend.setConfigList("live_tabs", oneTab);
        QJsonArray channelTabs{object({{"name", "Off"}, {"url", "x"}, {"enabled", false}}),
                               object({{"name", "Unset"}, {"url", "y"}})};
        backend.setConfigList("channel_tabs", channelTabs);
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        await(page.load());
        QVERIFY(!page.hasVisibleChannelTabs());
        page.setSection(HomeSection::channels); // lands on home
        QCOMPARE(page.sectionName(), QStringLiteral("home"));
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.tabLabels(), QStringList{"Only"}); // one tab: no bar in the view
        QVERIFY(page.matches()->count() > 0);
    }

    // Spoiler-free mode over the sample data: the news line's score and the cards' scores
    // read "Score hidden"; a reveal shows one match's score, or the news line, only.
    void spoilerFreeOverTheSampleData() {
        // The sample news line carries the score "1-0", checked first so the hidden form can be
        // compared with it.
        Backend backend;
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        await(page.load());
        const QString news = page.marqueeText();
        QVERIFY(news.contains(QStringLiteral("Northbridge Lions 1-0 Harbor City FC")));
        QVERIFY(!page.marqueeHidden());

        // The spoiler rule belongs to the services; enabling it there changes the page's news
        // line.
        SpoilerRule &rule = *run.services->spoilers();
        QSignalSpy marquee(&page, &DesktopHomePage::marqueeChanged);
        // One change signal, and the score in the news line is replaced by "Score hidden".
        rule.setEnabled(true);
        QCOMPARE(marquee.size(), 1);
        QVERIFY(page.marqueeHidden());
        QVERIFY(page.marqueeText().contains(QStringLiteral("Northbridge Lions Score hidden Harbor City FC")));
        QVERIFY(!page.marqueeText().contains(QStringLiteral("1-0")));

        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        MatchListModel &matches = *page.matches();
        // Maps each match id to the centre text of its card, rebuilt on every call so it shows the
        // state after a reveal.
        const auto shown = [&matches] {
            QMap<QString, QString> out;
            for (int i = 0; i < matches.count(); ++i) {
                const QVariantMap card = matches.data(matches.index(i), MatchListModel::CardRole).toMap();
                out.insert(matches.matchAt(i)->id.value_or(QString()), card.value("centreText").toString());
            }
            return out;
        };
        QCOMPARE(shown().value("m-1001"), QStringLiteral("Score hidden"));
        QCOMPARE(shown().value("m-1002"), QStringLiteral("Score hidden"));
        QCOMPARE(shown().value("m-1006"), QStringLiteral("Score hidden"));
        // m-1003 shows "VS", not "Score hidden", as a match without a score.
        QCOMPARE(shown().value("m-1003"), QStringLiteral("VS"));

        // Revealing one card must emit exactly one dataChanged.
        QSignalSpy cards(&matches, &MatchListModel::dataChanged);
        int row = -1;
        for (int i = 0; i < matches.count(); ++i) {
            if (matches.matchAt(i)->id == QStringLiteral("m-1001")) {
                row = i;
            }
        }
        // The row is found by id. Revealing it shows "1 - 0" on that card alone, and the news line
        // stays hidden.
        matches.revealScore(row);
        QCOMPARE(cards.size(), 1);
        QCOMPARE(shown().value("m-1001"), QStringLiteral("1 - 0"));
        QCOMPARE(shown().value("m-1002"), QStringLiteral("Score hidden"));
        QVERIFY(page.marqueeHidden());

        // Revealing the news line brings back the original text exactly.
        page.revealMarquee();
        QCOMPARE(page.marqueeText(), news);
        QVERIFY(!page.marqueeHidden());
    }

    // Two loads overlap: the older one obtains the configuration after the newer one ended
    // without one. The configuration still reaches the lists and the announcement shows.
    void overlappingLoadsKeepTheFirstConfiguration() {
        FakeBackend backend;
        using OJ = nlohmann::ordered_json;
        const std::string base = backend.baseUrl().toStdString();
        const OJ config{{"assets_url", base + "/assets"},
                        {"live_tabs", OJ::array({OJ{{"name", "Only"}, {"url", base + "/v1/tab"}}})},
                        {"app_message", OJ{{"title", "Hello"}, {"show_status", true}}}};
        // The session's start-up finds none, the first load's answer comes late, the second
        // load's comes at once and has none.
        int configRequests = 0;
        // Only the second config request gets the configuration, 300 ms late; the first and third
        // get an immediate 503. The first is the session's start-up, the second the first load,
        // the third the reload.
        backend.on("/v1/config/get", [&](const SeenRequest &) {
            FakeReply reply = ++configRequests == 2 ? FakeReply::envelope(true, "ok", config)
                                                    : FakeReply::text("busy", 503, "text/plain");
            reply.delayMs = configRequests == 2 ? 300 : 0;
            return reply;
        });
        // The tab's list is one match with only a home team.
        backend.on("/v1/tab", FakeReply::envelope(true, "ok", OJ::array({OJ{{"home_team", "A"}}})));
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        QSignalSpy appMessages(&page, &DesktopHomePage::appMessageRequested);
        page.setSectionNamed(QStringLiteral("live")); // the first load
        page.reload();                                // the newer one
        // Three config requests prove both loads asked before either was answered.
        QTRY_COMPARE(configRequests, 3);
        QTRY_VERIFY(page.config().has_value());
        QTRY_VERIFY(!page.loading());
        // The assets address of the late configuration reached the match list.
        QCOMPARE(page.matches()->assetsUrl(), backend.baseUrl() + "/assets");
        QTRY_COMPARE(appMessages.size(), 1);
        QVERIFY(page.announcement()->isOpen());
        QCOMPARE(page.announcement()->message().value("title").toString(), QStringLiteral("Hello"));
        // The section's list came with it.
        QTRY_COMPARE(page.matches()->count(), 1);
        QCOMPARE(page.bodyState(), QStringLiteral("content"));
        // With one live tab no tab bar is shown.
        QCOMPARE(page.showTabBar(), false);
    }

    // No configuration at all: the page says the service cannot be reached, and loads again
    // when the network comes back.
    void unreachableService() {
        // A port nothing listens on, so every request fails and no configuration arrives.
        const quint16 port = closedPort();
        Run run(QStringLiteral("http://127.0.0.1:%1").arg(port));
        DesktopHomePage &page = run.page;
        await(page.load());
        QCOMPARE(page.bodyState(), QStringLiteral("offline"));
        // The offline text names the host and port the app tried.
        QCOMPARE(
            page.offlineDetail(),
            QStringLiteral("No answer from the service at 127.0.0.1:%1, or an answer that could not be read.")
                .arg(port));
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.bodyState(), QStringLiteral("offline"));
        // The account section needs no configuration, so it shows content while offline.
        page.setSection(HomeSection::account);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.bodyState(), QStringLiteral("content"));
        page.setSection(HomeSection::home);
        QTRY_VERIFY(!page.loading());

        // A service that answers but has no configuration for us yet, then has one: the page
        // loads by itself once told the network is back.
        FakeBackend backend;
        using OJ = nlohmann::ordered_json;
        // The service answers, but with a 503 and plain text, so the page is offline again.
        backend.on("/v1/config/get", FakeReply::text("maintenance", 503, "text/plain"));
        Run later(backend.baseUrl());
        await(later.page.load());
        QCOMPARE(later.page.bodyState(), QStringLiteral("offline"));
        // Once the handler returns a configuration, networkReachable() starts a new load with no
        // await; QTRY waits for it.
        backend.on(
            "/v1/config/get",
            FakeReply::envelope(true, "ok", OJ{{"carousel_sliders", OJ::array({OJ{{"cover", "c.png"}}})}}));
        later.page.networkReachable();
        QTRY_VERIFY(later.page.config().has_value());
        QTRY_VERIFY(!later.page.loading());
        QCOMPARE(later.page.bodyState(), QStringLiteral("content"));
    }

    // The summary is cover|action|title, or empty when present() gives nothing; the installed
    // version is "1.0.0".
    void appMessageRules_data() {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("assets");
        QTest::addColumn<QString>("shown"); // "" when nothing shows, else cover|action|title
        // Starts from a shown message titled "T" and inserts each extra, so a row can override
        // show_status.
        const auto message = [](std::initializer_list<QPair<QString, QJsonValue>> extra) {
            QJsonObject m = object({{"title", "T"}, {"show_status", true}});
            for (const auto &[key, value] : extra) {
                m.insert(key, value);
            }
            return m;
        };
        QTest::newRow("shown") << message({}) << "https://a"
                               << "||T";
        // show_status false and a missing show_status both show nothing.
        QTest::newRow("status false") << message({{"show_status", false}}) << "https://a"
                                      << "";
        QTest::newRow("status missing") << object({{"title", "T"}}) << "https://a"
                                        << "";
        QTest::newRow("cover joined as it stands")
            << message({{"show_image", true}, {"cover", "https://cdn/x.png"}}) << "https://a"
            << "https://a/https://cdn/x.png||T";
        // A cover is shown only when show_image is true.
        QTest::newRow("picture not asked for") << message({{"cover", "c.png"}}) << "https://a"
                                               << "||T";
        QTest::newRow("empty cover") << message({{"show_image", true}, {"cover", ""}}) << "https://a"
                                     << "||T";
        // Without an assets_url there is no cover, even when one is asked for.
        QTest::newRow("no assets_url: no cover")
            << message({{"show_image", true}, {"cover", "c.png"}}) << QString() << "||T";
        // An action address without action_text gives no action text.
        QTest::newRow("action without text") << message({{"action_url", "https://x"}}) << "https://a"
                                             << "||T";
        QTest::newRow("action") << message({{"action_url", "https://x"}, {"action_text", "Go"}})
                                << "https://a"
                                << "|Go|T";
        // Update messages carry no show_status; whether they show depends only on the offered
        // version against "1.0.0".
        QTest::newRow("update, same version")
            << object({{"is_update", true}, {"version", "1.0.0"}}) << "https://a"
            << "";
        QTest::newRow("update, no version") << object({{"is_update", true}}) << "https://a"
                                            << "";
        // Versions compare by their numbers: a shorter form of the installed one is the same.
        QTest::newRow("update, same version written shorter")
            << object({{"is_update", true}, {"version", "1.0"}, {"title", "New"}}) << "https://a"
            << "";
        // "0.9.12" is older than "1.0.0", so nothing shows.
        QTest::newRow("update, older version")
            << object({{"is_update", true}, {"version", "0.9.12"}, {"title", "Old"}}) << "https://a"
            << "";
        // A version without numbers never shows.
        QTest::newRow("update, no numbers")
            << object({{"is_update", true}, {"version", "latest"}, {"title", "New"}}) << "https://a"
            << "";
        // "1.0.1" is newer than "1.0.0", so the update shows without any show_status.
        QTest::newRow("update, newer patch")
            << object({{"is_update", true}, {"version", "1.0.1"}, {"title", "Patch"}}) << "https://a"
            << "||Patch";
        QTest::newRow("update, newer version") << object({{"is_update", true},
                                                          {"version", "1.2.0"},
                                                          {"title", "New"},
                                                          {"action_url", "https://d"},
                                                          {"action_text", "Download"}})
                                               << "https://a"
                                               << "|Download|New";
    }

    void appMessageRules() {
        QFETCH(QJsonObject, message);
        QFETCH(QString, assets);
        QJsonObject config{{"app_message", message}};
        if (!assets.isEmpty()) {
            config.insert("assets_url", assets);
        }
        const ConfigModel model =
            ConfigModel::fromJson(*json::parse(QJsonDocument(config).toJson(QJsonDocument::Compact)));
        // present() takes the parsed model and the installed version, and gives the view's map or
        // nothing.
        const std::optional<QVariantMap> shown = AppMessageDialog::present(model, QStringLiteral("1.0.0"));
        const QString summary = shown ? shown->value("coverUrl").toString() + "|" +
                                            shown->value("actionText").toString() + "|" +
                                            shown->value("title").toString()
                                      : QString();
        QTEST(summary, "shown");
    }

    // Only web and mail links open; local files, shares and other handlers never do.
    void appMessageActionLinks() {
        // An empty address and one with a blank in its host both give no URL.
        QCOMPARE(AppMessageDialog::actionUrl(QString()), std::nullopt);
        QCOMPARE(AppMessageDialog::actionUrl(QStringLiteral("http://exa mple.com/")), std::nullopt);
        // http in any case, https and mailto are accepted and come back as a QUrl equal to the
        // text.
        for (const char *opened :
             {"https://example.com/get", "HTTP://example.com/", "mailto:help@example.com"}) {
            QCOMPARE(AppMessageDialog::actionUrl(QString::fromLatin1(opened)),
                     std::optional(QUrl(QString::fromLatin1(opened))));
        }
        // Every other scheme, a relative path, an https address with no host and a data address
        // are all refused.
        for (const char *refused :
             {"file:///etc/passwd", "smb://server/share", "tarvo-handler:run", "javascript:alert(1)",
              "ftp://example.com/f", "/relative/path", "https:///no-host", "data:text/html,x"}) {
            QVERIFY2(!AppMessageDialog::actionUrl(QString::fromLatin1(refused)), refused);
        }
    }

    // The picker and the announcement answer their waiting flow exactly once: a pick out of
    // range or a newer picker answers none, and so does a picker destroyed while a flow waits
    // (the flow ends instead of hanging). Only web and mail links of the announcement open.
    void dialogStatesAnswerTheirFlows() {
        QList<LinkModel> links(2);
        links[0].url = QStringLiteral("https://a.example/one.m3u8");
        links[1].url = QStringLiteral("https://a.example/two.m3u8");
        auto picker = std::make_unique<SourcePickerState>();
        // The third argument is null in both requests.
        QCoro::Task<std::optional<SourcePickerState::Pick>> first = picker->choose(links, "First", nullptr);
        QVERIFY(picker->isOpen());
        // The health board holds one status per link.
        QCOMPARE(picker->health()->statuses().size(), 2);
        // A second request while the first waits answers the first with nothing and takes over the
        // title.
        QCoro::Task<std::optional<SourcePickerState::Pick>> second = picker->choose(links, "Second", nullptr);
        QVERIFY(!await(std::move(first)));
        QCOMPARE(picker->title(), QStringLiteral("Second"));
        // pickWith answers with the link index and the player for this pick, and closes the
        // picker.
        picker->pickWith(1, int(ExternalPlayer::mpvNet));
        const std::optional<SourcePickerState::Pick> picked = await(std::move(second));
        QVERIFY(picked);
        QCOMPARE(picked->index, 1);
        QCOMPARE(picked->player, std::optional<int>(int(ExternalPlayer::mpvNet)));
        QVERIFY(!picker->isOpen());

        QCoro::Task<std::optional<SourcePickerState::Pick>> outOfRange =
            picker->choose(links, "Third", nullptr);
        // With two links, index 2 is out of range: the waiting request gets nothing.
        picker->pick(2);
        QVERIFY(!await(std::move(outOfRange)));
        QCoro::Task<std::optional<SourcePickerState::Pick>> orphaned =
            picker->choose(links, "Fourth", nullptr);
        // Destroying the picker while a request waits ends that request with nothing.
        picker.reset();
        QVERIFY(!await(std::move(orphaned)));

        QList<QUrl> opened;
        AnnouncementState announcement;
        // The opener records the addresses instead of opening them, so the check sees what the
        // dialog would open.
        announcement.setUrlOpener([&](const QUrl &url) { opened << url; });
        const auto announcing = [](const char *actionUrl) {
            const QJsonObject message{
                {"show_status", true}, {"title", "Hello"}, {"action_text", "Go"}, {"action_url", actionUrl}};
            return ConfigModel::fromJson(*json::parse(
                QJsonDocument(QJsonObject{{"app_message", message}}).toJson(QJsonDocument::Compact)));
        };
        ConfigModel config = announcing("file:///etc/passwd");
        QCoro::Task<> shown = announcement.show(config, QStringLiteral("1.0.0"));
        QVERIFY(announcement.isOpen());
        // A file address is not opened, but the action still closes the dialog and ends show().
        announcement.runAction();
        await(std::move(shown));
        QVERIFY(!announcement.isOpen());
        QVERIFY(opened.isEmpty());
        config = announcing("https://example.com/get");
        shown = announcement.show(config, QStringLiteral("1.0.0"));
        announcement.runAction();
        await(std::move(shown));
        // The https action is opened once through the opener.
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/get"))});
    }

    // The offered version is compared with the installed one part by part as numbers.
    void versionOrder_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << "1.2.0"
                              << "1.2.0" << false;
        // A missing part counts as 0, so "1.2" equals "1.2.0" in either order and neither is
        // newer.
        QTest::newRow("missing number is 0") << "1.2"
                                             << "1.2.0" << false;
        QTest::newRow("missing number is 0, other way") << "1.2.0"
                                                        << "1.2" << false;
        // 10 is more than 9 as a number, though "1.10" sorts before "1.9" as text.
        QTest::newRow("numbers, not text") << "1.10"
                                           << "1.9" << true;
        QTest::newRow("older") << "1.9.9"
                               << "1.10" << false;
        QTest::newRow("longer and newer") << "1.2.0.1"
                                          << "1.2" << true;
        // The leading "v" and the "-beta" suffix are ignored: 1.3.0 is newer than 1.2.9.
        QTest::newRow("leading v and suffix") << "v1.3.0-beta"
                                              << "1.2.9" << true;
        // An offer without numbers, or an empty one, is never newer.
        QTest::newRow("no numbers offered") << "soon"
                                            << "1.0" << false;
        QTest::newRow("empty offered") << ""
                                       << "1.0" << false;
        // With an unknown installed version, any numbered offer counts as newer.
        QTest::newRow("unknown installed") << "0.0.1"
                                           << "" << true;
    }

    void versionOrder() {
        QFETCH(QString, offered);
        QFETCH(QString, installed);
        QTEST(AppMessageDialog::isNewerVersion(offered, installed), "newer");
    }

    void channelUrls_data() {
        QTest::addColumn<TabModel>("tab");
        QTest::addColumn<QString>("url");
        // Builds a tab from its address, source type and source key, left untrimmed.
        const auto tab = [](QString url, QString type, QString key) {
            TabModel t;
            t.url = url;
            t.sourceType = type;
            t.sourceKey = key;
            return t;
        };
        // The type " ADMIN " and key " ed " are trimmed and the type matched without regard to
        // case. The key is added as source=ed, joined with "&" because the address already has a
        // query.
        QTest::newRow("admin with a key")
            << tab(" https://a.example/ch?x=1 ", " ADMIN ", " ed ") << "https://a.example/ch?x=1&source=ed";
        QTest::newRow("admin without a query")
            << tab("https://a.example/ch", "admin", "k") << "https://a.example/ch?source=k";
        // An address that already has a source parameter keeps it.
        QTest::newRow("source already there")
            << tab("https://a.example/ch?source=z", "admin", "k") << "https://a.example/ch?source=z";
        // A blank key or another source type leaves only the trimmed address.
        QTest::newRow("blank key") << tab("https://a.example/ch ", "admin", "  ") << "https://a.example/ch";
        QTest::newRow("other type") << tab("https://a.example/ch", "default", "k") << "https://a.example/ch";
    }

    void channelUrls() {
        QFETCH(TabModel, tab);
        QFETCH(QString, url);
        QCOMPARE(DesktopHomePage::channelUrlFor(tab), std::optional<QString>(url));
    }

    void failuresAndExpiredSession() {
        Backend backend;
        // One tab names a list the fixture does not have; the other points at an address that
        // needs a valid sign-in.
        QJsonArray tabs{
            object({{"name", "Broken"}, {"url", backend.baseUrl() + "/v1/matches/no-such-tab"}}),
            object({{"name", "Guarded"}, {"url", backend.baseUrl() + "/api/user/device-profile"}})};
        backend.setConfigList("live_tabs", tabs);
        // The secure store is given to the platform, so a token written here below is the one the
        // session sends.
        auto secure = std::make_shared<platform::MemorySecureStore>();
        auto preferences = std::make_shared<MemoryPreferences>();
        Run run(preferences, testPlatform(backend.baseUrl(), preferences, secure));
        DesktopHomePage &page = run.page;
        run.signUp(QStringLiteral("expiry-user"));
        await(page.load());

        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QVERIFY(page.hasError());
        // errorText() keeps the raw failure with its "Exception: " prefix, while errorMessage()
        // shows the backend's own words.
        QVERIFY2(page.errorText().startsWith(QStringLiteral("Exception: ")), qPrintable(page.errorText()));
        // The backend's own message is meant for the user and shown as it is.
        QCOMPARE(page.errorMessage(), QStringLiteral("No such match list: no-such-tab"));

        // A token the backend no longer knows: signed out locally, and no error shown.
        await(secure->write(QStringLiteral("ACCESS_TOKEN"), QStringLiteral("revoked-token")));
        QVERIFY(run.session.signedIn());
        page.selectTab(1);
        QTRY_VERIFY(!page.loading());
        QVERIFY(!page.hasError());
        // The guarded tab's failure signs the session out and shows no error on the page.
        QTRY_VERIFY(!run.session.signedIn());
        QCOMPARE(run.session.state(), SessionState::guest);
    }

    // A refresh of the list on screen that fails keeps the list and says why in a notice; a
    // tab whose first load fails shows the error state. Texts name the service and the cause.
    void refreshFailureKeepsTheList() {
        FakeBackend backend;
        using OJ = nlohmann::ordered_json;
        const std::string base = backend.baseUrl().toStdString();
        backend.on(
            "/v1/config/get",
            FakeReply::envelope(true, "ok",
                                OJ{{"live_tabs", OJ::array({OJ{{"name", "A"}, {"url", base + "/a"}},
                                                            OJ{{"name", "B"}, {"url", base + "/b"}}})}}));
        // Tab A lists one match; tab B answers 404 from the start.
        backend.on("/a", FakeReply::envelope(true, "ok", OJ::array({OJ{{"home_team", "Lions"}}})));
        backend.on("/b", FakeReply::text("gone", 404, "text/plain"));
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        // The spy is made before the first load, so a count of one below means that load raised no
        // notice.
        QSignalSpy notices(&page, &DesktopHomePage::notice);
        await(page.load());
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.matches()->count(), 1);

        // A refresh of A now gets a 502: the page keeps the one match and raises one notice.
        backend.on("/a", FakeReply::text("down", 502, "text/plain"));
        page.reload();
        QTRY_VERIFY(!page.loading());
        QVERIFY(!page.hasError());
        QCOMPARE(page.bodyState(), QStringLiteral("content"));
        QCOMPARE(page.matches()->count(), 1);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().at(0).toString().startsWith(
                     QStringLiteral("No answer from the service at 127.0.0.1:")),
                 qPrintable(notices.first().at(0).toString()));

        page.selectTab(1); // never loaded: the error state, not the other tab's list
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.bodyState(), QStringLiteral("error"));
        // errorText() stays raw while errorMessage() ends with the friendly status text.
        QCOMPARE(page.errorText(), QStringLiteral("Exception: Error -> 404"));
        QVERIFY2(page.errorMessage().endsWith(
                     QStringLiteral("answered with an error (HTTP 404). Try again in a moment.")),
                 qPrintable(page.errorMessage()));
    }

    void serviceErrorTexts_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text");
        // "Error -> Error" is a transport failure: the text names only the host of the address.
        QTest::newRow("transport")
            << "Exception: Error -> Error"
            << "https://api.example/v1"
            << "No answer from the service at api.example, or an answer that could not be "
               "read. Check your internet connection, then try again.";
        QTest::newRow("status, port kept")
            << "Error -> 503"
            << "http://127.0.0.1:8787/v1"
            << "The service at 127.0.0.1:8787 answered with an error (HTTP 503). "
               "Try again in a moment.";
        // A 403 asks the user to look for an update instead of waiting.
        QTest::newRow("refused")
            << "Exception: Error -> 403"
            << "https://api.example"
            << "The service at api.example answered with an error (HTTP 403). This version of "
               "the app may be too old: look for an update.";
        // A 200 with a failure means the service answered with a page of the wrong kind.
        QTest::newRow("web page with success status")
            << "Error -> 200"
            << "http://127.0.0.1:8787/v1"
            << "The service at 127.0.0.1:8787 answered with an unexpected page (status 200). "
               "Try again in a moment.";
        // A type-cast failure and a date-format failure both read as an answer this app cannot
        // read.
        QTest::newRow("wrong type in the answer")
            << "type 'int' is not a subtype of type 'String?' in type cast (name)"
            << "https://api.example"
            << "The service at api.example sent an answer this app cannot read. Try again later, or "
               "look for an update of the app.";
        QTest::newRow("malformed date in the answer")
            << "Exception: FormatException: Invalid date format"
            << "https://api.example"
            << "The service at api.example sent an answer this app cannot read. Try again later, or "
               "look for an update of the app.";
        // Any other "Exception: " text is the backend's message and is shown without the prefix.
        QTest::newRow("backend's own words") << "Exception: Tab closed for maintenance"
                                             << "https://api.example"
                                             << "Tab closed for maintenance";
        // With no address the text leaves out the "at host" part.
        QTest::newRow("bare exception, no address")
            << "Exception"
            << ""
            << "No answer from the service, or an answer that could not be "
               "read. Check your internet connection, then try again.";
    }

    void serviceErrorTexts() {
        QFETCH(QString, failure);
        QFETCH(QString, url);
        QFETCH(QString, text);
        QCOMPARE(ServiceErrorText::describe(failure, url), text);
    }

    // The sample channel with a source for every check outcome: the picker shows at once,
    // each tile reaches its status, the first working one is marked, and closing the picker
    // stops the checks. (How long it took is printed: tests hold no time limits.)
    void pickerChecksTheSampleChannel() {
        Backend backend;
        Run run(backend.baseUrl());
        // The checks need the sample media, so the test waits for it before opening the picker.
        QVERIFY(backend.process->waitForMedia());
        run.signUp(QStringLiteral("check-user"));
        DesktopHomePage &page = run.page;
        await(page.load());
        page.setSection(HomeSection::channels);
        page.selectTab(2);
        QTRY_VERIFY(!page.loading());
        int sample = -1;
        for (int i = 0; i < page.channels()->count(); ++i) {
            if (page.channels()->data(page.channels()->index(i), ChannelListModel::NameRole).toString() ==
                u"SOURCE CHECK")
                sample = i;
        }
        QVERIFY(sample >= 0);

        QElapsedTimer clock;
        clock.start();
        page.openChannel(sample);
        QVERIFY(page.picker()->isOpen());
        // The board holds one tile per source of the sample channel, 13 in all.
        SourceHealthBoard &board = *page.picker()->health();
        QCOMPARE(board.statuses().size(), 13);
        QVERIFY(board.running());
        // The 60 s timeout only bounds the wait; the time is printed next to the default deadline,
        // not asserted.
        QTRY_VERIFY_WITH_TIMEOUT(!board.running(), 60000);
        qInfo("every status shown %lld ms after the picker opened (deadline %lld ms)", clock.elapsed(),
              static_cast<long long>(SourceHealthSettings{}.deadline.count()));

        QStringList shown;
        // A working tile reads "works", plus "+help" when it needs help; any other reads its state
        // and detail, such as "fails 404".
        for (const QVariant &status : board.statusMaps()) {
            const QVariantMap map = status.toMap();
            const QString state = map.value("state").toString();
            shown << (state == u"works" ? state + (map.value("needsHelp").toBool() ? "+help" : "")
                                        : state + ' ' + map.value("detail").toString());
        }
        // The Rivex Player is the default player: only the disguised source needs help. DASH,
        // fMP4 whichever box leads its segments, audio only and AES-128 all work.
        QCOMPARE(shown,
                 (QStringList{"works", "works", "works+help", "fails 403", "fails 404", "fails time-out",
                              "fails not a stream", "works", "works", "works", "works", "works", "works"}));
        // The first working tile is the first source.
        QCOMPARE(board.firstWorking(), 0);

        page.picker()->cancel();
        QVERIFY(!page.picker()->isOpen());
        // Cancelling closes the picker and stops the board.
        QVERIFY(!board.running());
    }

    // A guest who opens a match is sent to the login page and no page opens. Signed in, the
    // detail page opens and the opening lasts until the view pops it; another match opened
    // meanwhile is ignored; after Back the next one opens.
    void matchPathThroughTheLoginGate() {
        Backend backend;
        Run run(backend.baseUrl());
        DesktopHomePage &page = run.page;
        QSignalSpy logins(&page, &DesktopHomePage::loginRequested);
        QSignalSpy requested(&page, &DesktopHomePage::matchRequested);
        await(page.load());
        page.setSection(HomeSection::live);
        QTRY_VERIFY(!page.loading());
        QVERIFY(page.matches()->count() >= 2);

        // A guest's attempt finishes at once: one login request and no match request.
        QCoro::Task<> guest = page.openMatchAt(0);
        QVERIFY(guest.isReady()); // refused at once, nothing to wait for
        QCOMPARE(logins.size(), 1);
        QCOMPARE(requested.size(), 0);
        QVERIFY(!page.matchPageOpen());

        run.signUp(QStringLiteral("match-path-user"));
        const QString second = page.matches()->matchAt(1)->id.value_or(QString());
        // Signed in, the match request goes out and the task stays pending while the page is open.
        QCoro::Task<> opening = page.openMatchAt(1);
        QCOMPARE(requested.size(), 1);
        QVERIFY(page.matchPageOpen());
        QCOMPARE(page.openedMatch().value<MatchModel>().id.value_or(QString()), second);
        // A second opening while one is on screen finishes at once and sends no request.
        QCoro::Task<> meanwhile = page.openMatchAt(0);
        QVERIFY(meanwhile.isReady());
        QCOMPARE(requested.size(), 1);
        // The short wait gives the event loop a chance to finish the first opening on its own; it
        // must not.
        QTest::qWait(50);
        QVERIFY(!opening.isReady()); // the page is still on top

        // Back ends the opening and clears the opened match.
        page.matchPageClosed(); // Back
        QTRY_VERIFY(opening.isReady());
        QVERIFY(!page.matchPageOpen());
        QVERIFY(!page.openedMatch().isValid());
        QCOMPARE(logins.size(), 1);

        QCoro::Task<> again = page.openMatchAt(0);
        QCOMPARE(requested.size(), 2);
        page.matchPageClosed();

        // "Open match" from a reminder: a match still listed opens as the list has it now;
        // streams a stored record carries are never passed on; a match no longer listed
        // opens without streams, so its page asks the backend for them.
        const MatchModel listed = *page.matches()->matchAt(0);
        // A copy of the listed match with an old stream and an old home team, standing for what a
        // reminder stored.
        MatchModel stale = listed;
        LinkModel old;
        old.url = QStringLiteral("https://stale.example/old.m3u8");
        stale.streams = QList<LinkModel>{old};
        stale.homeTeam = QStringLiteral("Name when the reminder was set");
        // The record as an older version kept it: the whole match, its league as an object.
        const auto record = [](const MatchModel &match) {
            json::OrderedJson object = match.toJson();
            object["league"] = match.league ? match.league->toJson() : json::OrderedJson(nullptr);
            return toVariantMap(object);
        };
        // The record's id is still listed, so the page opens the list's current match: its home
        // team and its streams.
        page.openReminderMatch(record(stale));
        QCOMPARE(requested.size(), 3);
        MatchModel opened = page.openedMatch().value<MatchModel>();
        QCOMPARE(opened.id, listed.id);
        QCOMPARE(opened.homeTeam, listed.homeTeam);
        QCOMPARE(opened.streams.has_value(), listed.streams.has_value());
        if (opened.streams) {
            QCOMPARE(*opened.streams, *listed.streams);
        }
        page.matchPageClosed();
        // An id the list lacks opens from the record's own fields, with no streams, so the match
        // page must ask the backend.
        stale.id = QStringLiteral("no-longer-listed");
        page.openReminderMatch(record(stale));
        QCOMPARE(requested.size(), 4);
        opened = page.openedMatch().value<MatchModel>();
        QCOMPARE(opened.id, QStringLiteral("no-longer-listed"));
        QCOMPARE(opened.homeTeam, QStringLiteral("Name when the reminder was set"));
        QVERIFY(!opened.streams);
        page.matchPageClosed();
        // The earlier opening finished after its own Back.
        QTRY_VERIFY(again.isReady());
    }

    void playFlow() {
        Backend backend;
        const QString live = backend.baseUrl() + "/media/live/index.m3u8";
        // Three channels: "One" with one HD stream to the fixture's live playlist, "Empty" with
        // none, and an unnamed one with a YouTube link.
        backend.writeJson(
            "channels/default.json",
            QJsonDocument(QJsonArray{
                object(
                    {{"name", "One"},
                     {"logo", "logos/one.png"},
                     {"streams", QJsonArray{object({{"name", "HD"}, {"url", live}, {"type", "normal"}})}}}),
                object({{"name", "Empty"}, {"streams", QJsonArray{}}}),
                object({{"streams", QJsonArray{object(
                                        {{"url", "https://youtu.be/dQw4w9WgXcQ"}, {"type", "YouTube"}})}}}),
            }));

        // VLC is chosen, and the VLC found cannot start.
        QTemporaryDir tools;
        // A "vlc" that can never start, since its interpreter line names a path that does not
        // exist.
        QFile fakeVlc(tools.filePath("vlc"));
        QVERIFY(fakeVlc.open(QIODevice::WriteOnly));
        fakeVlc.write("#!/nonexistent/interpreter\n");
        fakeVlc.close();
        fakeVlc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // TARVO_VLC_LOCATIONS points the app at that file.
        const ScopedEnvironment vlc("TARVO_VLC_LOCATIONS", tools.filePath("vlc").toUtf8());

        // Player windows open a stand-in shell.
        StandInPlayers players(tools.path());
        auto preferences = std::make_shared<MemoryPreferences>();
        auto &launchers = players.launchers;
        Run run(preferences, players.platformFor(backend.baseUrl(), preferences));
        // VLC is saved as the user's player after the Run is built, so the preference holds when
        // channels are played.
        ExternalPlayerPrefs::save(*preferences, ExternalPlayer::vlc);
        DesktopHomePage &page = run.page;
        QSignalSpy notices(&page, &DesktopHomePage::notice);
        QSignalSpy logins(&page, &DesktopHomePage::loginRequested);
        await(page.load());
        page.setSection(HomeSection::channels);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.channels()->count(), 3);

        // Guests are sent to the login page.
        page.openChannel(0);
        QCOMPARE(logins.size(), 1);
        QVERIFY(!page.picker()->isOpen());

        run.signUp(QStringLiteral("play-user"));
        // A channel with no streams raises a notice; takeFirst removes it so later counts start
        // from zero.
        page.openChannel(1);
        QCOMPARE(notices.takeFirst().at(0).toString(), QStringLiteral("No stream sources available"));

        // One source still shows the picker; dismissing it plays nothing.
        page.openChannel(0);
        QVERIFY(page.picker()->isOpen());
        QCOMPARE(page.picker()->title(), QStringLiteral("One"));
        QCOMPARE(page.picker()->links()->count(), 1);
        page.picker()->cancel();
        QVERIFY(!page.picker()->isOpen());
        // Cancelling the picker launched no player window.
        QVERIFY(launchers.empty());

        // VLC fails: its notice, then the Rivex Player in live mode. (The stream is checked
        // first, so the sample media must be there.)
        QVERIFY(backend.process->waitForMedia());
        page.openChannel(0);
        page.picker()->pick(0);
        // The stream is played once VLC fails: one window and one notice starting "VLC: ".
        QTRY_COMPARE(run.services->playerManager().windowKeys().size(), 1);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().at(0).toString().startsWith(QStringLiteral("VLC: ")),
                 qPrintable(notices.first().at(0).toString()));
        const QByteArray logText = players.logText();
        QVERIFY(logText.contains("launch-request title=HD manifestUrl=" + live.toUtf8() + " liveMode=live"));
        // A channel has no league; its logo, read as its card reads it, goes with the window.
        const RivexPlayerLauncher &window = *launchers.back();
        // Reads the window's session from its local server with its token; the body must carry an
        // empty league and the logo joined to the assets address.
        const Fetched session = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/session/%2")
                                               .arg(window.server().port())
                                               .arg(window.sessionToken())));
        QCOMPARE(session.status, 200);
        const QByteArray meta =
            "\"league\":\"\",\"logoUrl\":\"" + page.assetsUrl().toUtf8() + "/logos/one.png\"";
        QVERIFY2(session.body.contains(meta), session.body.constData());

        // A YouTube link skips VLC; the picker's fallback title is "Channel".
        notices.clear();
        page.openChannel(2);
        QCOMPARE(page.picker()->title(), QStringLiteral("Channel"));
        page.picker()->pick(0);
        // The YouTube link opens a second window with no VLC notice, and the manager then lists
        // only that window's key.
        QTRY_COMPARE(launchers.size(), std::size_t(2));
        QTRY_COMPARE(run.services->playerManager().windowKeys(), QStringList{"youtube:dQw4w9WgXcQ"});
        QCOMPARE(notices.size(), 0);

        // A tile's menu picks the player for this play alone: the Rivex Player, though VLC is
        // the user's choice, with no VLC notice.
        const QVariantList menu = page.picker()->tileMenu();
        // The tile menu has one entry per player available here, plus a last entry that copies the
        // address.
        QCOMPARE(menu.size(), ExternalPlayerPrefs::availableForPlatform().size() + 1);
        QCOMPARE(menu.first().toMap().value("label").toString(), QStringLiteral("Open in Rivex Player"));
        QVERIFY(menu.last().toMap().value("copy").toBool());
        page.openChannel(0);
        // Choosing the built-in player from the menu launches it without a notice and leaves VLC
        // as the saved choice.
        page.picker()->pickWith(0, int(ExternalPlayer::builtIn));
        QTRY_COMPARE(launchers.size(), std::size_t(3));
        QTRY_COMPARE(run.services->playerManager().windowKeys().size(), 1);
        QCOMPARE(notices.size(), 0);
        QCOMPARE(ExternalPlayerPrefs::load(*preferences), ExternalPlayer::vlc);
    }

    // Debian's mpv plays the backend's PNG-disguised sample through the hand-off (its log shows
    // the segments read from the app's server), and the plain sample directly.
    void mpvPlaysTheBackendSamples() {
        // Looks for an mpv binary; without one the test fails rather than being skipped.
        const std::optional<QString> mpv =
            await(ExternalPlayerPrefs::findBinary(ExternalPlayerPrefs::mpvCandidates()));
        QVERIFY2(mpv, "no mpv: scripts/setup installs Debian's mpv");
        Backend backend;
        QVERIFY(backend.process->waitForMedia());
        Run run(backend.baseUrl());
        OutsidePlayerHandoff &handoff = run.services->outsidePlayerHandoff();
        // Runs mpv headless on a plan's address and headers and returns its output and log.
        const auto play = [&](const OutsidePlayerPlan &plan) {
            return runHeadlessMpv(*mpv, ExternalPlayerPrefs::mpvArguments(plan.url, plan.headers, "Sample"));
        };

        const StreamMediaSource disguised{backend.baseUrl() + "/media/wrapped-png/index.m3u8", {}};
        const QString title = QStringLiteral("Sample");
        // The disguised sample is routed through the app's server for the reason "disguised
        // segments".
        const OutsidePlayerPlan through = await(handoff.prepare(ExternalPlayer::mpvNet, disguised, title));
        QCOMPARE(through.route, OutsidePlayerPlan::Route::server);
        QCOMPARE(through.reason, QStringLiteral("disguised segments"));
        const MpvRun played = play(through);
        QVERIFY2(played.played(), played.output.constData());
        // mpv's log must show segments read from the app's stream server under /hls_media/.
        const QByteArray segmentPrefix =
            "http://127.0.0.1:" + QByteArray::number(run.services->streamServer().port()) + "/hls_media/";
        QVERIFY2(played.log.contains(segmentPrefix), played.log.right(4000).constData());

        const StreamMediaSource plain{backend.baseUrl() + "/media/vod/index.m3u8", {}};
        const OutsidePlayerPlan direct = await(handoff.prepare(ExternalPlayer::mpvNet, plain, title));
        // The plain sample goes direct: mpv reads the backend's files, never the app's server.
        QCOMPARE(direct.route, OutsidePlayerPlan::Route::direct);
        const MpvRun plainRun = play(direct);
        QVERIFY2(plainRun.played(), plainRun.output.constData());
        QVERIFY(plainRun.log.contains(backend.baseUrl().toUtf8() + "/media/vod/"));
        QVERIFY(!plainRun.log.contains("/hls_media/"));
    }

    // The address a tile's menu copies leaves out the header part, which may carry keys.
    void streamAddressLeavesOutHeaders() {
        LinkModel link;
        // Blanks around the address and a header part after "|" with a referer and a token.
        link.url =
            QStringLiteral(" https://cdn.example/live.m3u8|Referer=https://a.example/&X-Token=secret ");
        // The address is trimmed and cut at "|", so the header part is left out.
        QCOMPARE(PlayFlow::streamAddress(link), QStringLiteral("https://cdn.example/live.m3u8"));
        link.url = std::nullopt;
        QCOMPARE(PlayFlow::streamAddress(link), QString());
        // With no address nothing is copied and copyStreamAddress reports false.
        QVERIFY(!PlayFlow::copyStreamAddress(link));
    }

    void loginPage() {
        Backend backend;
        Run run(backend.baseUrl());
        DesktopLoginPage login;
        login.setSession(&run.session);
        QSignalSpy closes(&login, &DesktopLoginPage::closeRequested);
        QSignalSpy clears(&login, &DesktopLoginPage::clearPasswordRequested);

        QCOMPARE(login.heading(), QStringLiteral("Welcome back"));
        // The footer text and link read as one line with two blanks between them.
        QCOMPARE(login.footerText() + login.footerLink(),
                 QStringLiteral("Don't have an account?  Create one"));
        // Blank name or empty password: nothing is sent.
        QVERIFY(!await(login.submitAsync(QStringLiteral("   "), QStringLiteral("pw"))));
        QVERIFY(!await(login.submitAsync(QStringLiteral("someone"), QString())));
        QVERIFY(!run.session.hasError());

        // Unknown account: the page stays and the error shows.
        QVERIFY(!await(login.submitAsync(QStringLiteral("nobody-here"), QStringLiteral("wrong-pass"))));
        QVERIFY(run.session.hasError());
        QCOMPARE(closes.size(), 0);

        login.toggleObscured();
        QVERIFY(!login.obscured());
        // Switching mode hides the password again, asks the view to clear it once and clears the
        // session error.
        login.toggleMode();
        QVERIFY(login.createAccountMode());
        QVERIFY(login.obscured());
        QCOMPARE(clears.size(), 1);
        QVERIFY(!run.session.hasError());
        QCOMPARE(login.heading(), QStringLiteral("Create account"));
        QCOMPARE(login.subtitle(), QStringLiteral("Register your device to get started."));
        QCOMPARE(login.footerText() + login.footerLink(),
                 QStringLiteral("Already have an account?  Sign in"));

        // The name is trimmed, the password sent as typed; success closes the page.
        QVERIFY(await(login.submitAsync(QStringLiteral("  new-user  "), QStringLiteral("  spaced pass "))));
        QCOMPARE(closes.size(), 1);
        QVERIFY(run.session.signedIn());
        QCOMPARE(run.session.accountName().toString(), QStringLiteral("new-user"));
        // After signing out, the mode is switched back to sign-in before submitting.
        await(run.session.logout(true));
        login.toggleMode();
        QVERIFY(await(login.submitAsync(QStringLiteral("new-user"), QStringLiteral("  spaced pass "))));
    }

    void displayRules() {
        const HomeFormat format;
        // The initial is the first letter in upper case, "U" when there is no name.
        QCOMPARE(format.accountInitial(QStringLiteral("zed")), QStringLiteral("Z"));
        QCOMPARE(format.accountInitial(QVariant()), QStringLiteral("U"));
        QCOMPARE(format.accountInitial(QString()), QStringLiteral("U"));
        // A missing name reads "Account", but an empty string stays empty.
        QCOMPARE(format.accountName(QVariant()), QStringLiteral("Account"));
        QCOMPARE(format.accountName(QString()), QString());
        QCOMPARE(format.versionLine(QString()), QStringLiteral("App version"));
        QCOMPARE(format.versionLine(QStringLiteral("v1.0.0")), QStringLiteral("Tarvo TV Pro  v1.0.0"));
        // Tab labels count from one: index 2 is "Tab 3".
        QCOMPARE(format.tabLabel(QVariant(), 2), QStringLiteral("Tab 3"));
        // A blank label falls back to the type; icons are the trimmed type in lower case.
        QCOMPARE(format.contactLabel({{"label", " "}, {"type", "Telegram"}}), QStringLiteral("Telegram"));
        QCOMPARE(format.contactIcon(QStringLiteral(" Telegram ")), QStringLiteral("telegram"));
        QCOMPARE(format.contactLabel({}), QStringLiteral("Contact"));
        QCOMPARE(format.contactIcon(QVariant()), QStringLiteral("support"));
        QCOMPARE(format.sourceCountLine(1), QStringLiteral("1 source available"));
        QCOMPARE(format.sourceCountLine(0), QStringLiteral("0 sources available"));
        // A source without a name gets "Source" and the number passed; an empty name stays empty.
        QCOMPARE(format.sourceTileName({}, 2), QStringLiteral("Source 2"));
        QCOMPARE(format.sourceTileName({{"name", ""}}, 1), QString());
        QCOMPARE(format.sourceTileIcon(QStringLiteral("YouTube")), QStringLiteral("youtube"));
        QCOMPARE(format.sourceTileIcon(QStringLiteral(" embed")), QStringLiteral("play"));
        QCOMPARE(format.logoUrl(QStringLiteral("/x.png"), QStringLiteral("https://a")),
                 QStringLiteral("https://a//x.png"));
        QCOMPARE(format.coverUrl(QStringLiteral("/x.png"), QStringLiteral(" https://a ")),
                 QStringLiteral("https://a/x.png"));
        // With no base the logo address is just "/" and the path.
        QCOMPARE(format.logoUrl(QStringLiteral("x.png"), QVariant()), QStringLiteral("/x.png"));
        // Hero titles up to 24 characters get size 46; at 25 they drop to 38.
        QCOMPARE(format.heroTitleSize(QString(24, u'x')), 46);
        QCOMPARE(format.heroTitleSize(QString(25, u'x')), 38);
    }

    void matchCards_data() {
        QTest::addColumn<QVariantMap>("match");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("timeLabel");

        // A kick-off in 2030, after the fixed time the cards are built at.
        const QString future = QStringLiteral("2030-03-05T21:05:00");
        // A home team with a blank away team and a poster gives the poster layout, titled with the
        // home team and badged with the time.
        QTest::newRow("home team, blank away, poster")
            << QVariantMap{{"home_team", "Lions"}, {"away_team", " "}, {"poster", "p.png"}, {"time", future}}
            << "poster"
            << "Lions"
            << "time" << QString::fromUtf8("5 Mar · 9:05 PM");
        // Both teams give the team layout even with a poster; without a time the badge and labels
        // are empty.
        QTest::newRow("both teams and a poster")
            << QVariantMap{{"home_team", "A"}, {"away_team", "B"}, {"poster", "p.png"}} << "team"
            << "A"
            << ""
            << "";
        QTest::newRow("nothing") << QVariantMap{} << "singleTitle"
                                 << "Match"
                                 << ""
                                 << "";
        // live_now gives the live badge even before kick-off and even when the match is also a
        // highlight.
        QTest::newRow("live now before kick-off")
            << QVariantMap{{"live_now", true}, {"is_highlight", true}, {"time", future}} << "singleTitle"
            << "Match"
            << "live" << QString::fromUtf8("5 Mar · 9:05 PM");
        // A highlight after kick-off is badged as one and titled with the trimmed league name.
        QTest::newRow("highlight after kick-off")
            << QVariantMap{{"is_highlight", true}, {"time", "2020-01-01T00:30:00"}, {"league_name", " Cup "}}
            << "singleTitle"
            << "Cup"
            << "highlight" << QString::fromUtf8("1 Jan · 12:30 AM");
        // Past kick-off with no flags, the card is badged live.
        QTest::newRow("kicked off: live") << QVariantMap{{"time", "2020-06-01T12:00:00"}} << "singleTitle"
                                          << "Match"
                                          << "live" << QString::fromUtf8("1 Jun · 12:00 PM");
        // A time that does not parse gives no badge and no labels.
        QTest::newRow("unparsable time") << QVariantMap{{"time", "soon"}} << "singleTitle"
                                         << "Match"
                                         << ""
                                         << "";
    }

    void matchCards() {
        QFETCH(QVariantMap, match);
        QFETCH(QString, layout);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        QFETCH(QString, timeLabel);
        const QVariantMap card = HomeFormat().matchCardAt(match, QStringLiteral("https://a/"),
                                                          QDateTime(QDate(2025, 1, 1), QTime(12, 0)));
        QCOMPARE(card.value("layout").toString(), layout);
        QCOMPARE(card.value("title").toString(), title);
        QCOMPARE(card.value("badge").toString(), badge);
        QCOMPARE(card.value("timeLabel").toString(), timeLabel);
        // The date label is empty exactly when the time label is.
        QCOMPARE(card.value("dateLabel").toString().isEmpty(), timeLabel.isEmpty());
        if (match.contains("poster")) {
            QCOMPARE(card.value("posterUrl").toString(), QStringLiteral("https://a//p.png"));
        }
    }

    void cardDetails() {
        const HomeFormat format;
        const QDateTime now(QDate(2025, 1, 1), QTime(12, 0));
        QVariantMap match{
            {"home_team", "A"}, {"away_team", "B"}, {"score", " 2 - 1 "}, {"time", "2025-03-05T00:00:00"}};
        // The score " 2 - 1 " is trimmed into the centre; the date label has the year and the time
        // label does not.
        QVariantMap card = format.matchCardAt(match, QVariant(), now);
        QCOMPARE(card.value("centreText").toString(), QStringLiteral("2 - 1"));
        QCOMPARE(card.value("dateLabel").toString(), QStringLiteral("5 Mar 2025"));
        QCOMPARE(card.value("timeLabel").toString(), QString::fromUtf8("5 Mar · 12:00 AM"));
        // Without league information the league reads "Match".
        QCOMPARE(card.value("leagueName").toString(), QStringLiteral("Match"));
        match["score"] = "  ";
        match["league"] = QVariantMap{{"name", "Premier"}};
        // A blank score shows "VS", and a league object gives its name.
        QCOMPARE(format.matchCardAt(match, QVariant(), now).value("centreText").toString(),
                 QStringLiteral("VS"));
        QCOMPARE(format.matchCardAt(match, QVariant(), now).value("leagueName").toString(),
                 QStringLiteral("Premier"));
        // A league_name key, even empty, is used before the league object's name.
        match["league_name"] = "";
        QCOMPARE(format.matchCardAt(match, QVariant(), now).value("leagueName").toString(), QString());
        // A zone designator is an instant, shown in local time.
        const QDateTime instant = QDateTime(QDate(2025, 3, 5), QTime(12, 0), Qt::UTC);
        // The expected label is worked out from the instant in local time, so the check holds in
        // any time zone.
        match["time"] = "2025-03-05T12:00:00Z";
        QCOMPARE(
            format.matchCardAt(match, QVariant(), now).value("dateLabel").toString(),
            QStringLiteral("%1 %2 2025")
                .arg(instant.toLocalTime().date().day())
                .arg(QLocale::c().monthName(instant.toLocalTime().date().month(), QLocale::ShortFormat)));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
