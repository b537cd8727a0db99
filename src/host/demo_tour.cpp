/*
 * Drives the desktop app through a scripted walk-through on its window, saving numbered
 * screenshots into a folder and printing "tour:" lines to standard output for a watching script.
 * run() waits for the home page and then visits its sections. It then signs up a fresh account and
 * calls matchSteps, settingsSteps and listSteps in that order. After those come the source-check
 * pickers, a player start, an embedded page and the failover step. Every step looks up page
 * objects afresh among the window's children and polls conditions with waitFor, because pages come
 * and go between steps, and /proc memory readings bracket each embedded-page visit.
 */
#include "demo_tour.h"

#include "desktop/app/external_player_prefs.h"
#include "desktop/app/tarvo_desktop_app.h"
#include "desktop/features/auth/desktop_login_page.h"
#include "desktop/features/home/desktop_home_page.h"
#include "desktop/features/home/widgets/account_panel.h"
#include "desktop/features/home/widgets/match_card_layout.h"
#include "desktop/features/match/desktop_match_detail_page.h"
#include "desktop/features/player/desktop_embed_page.h"
#include "desktop/features/player/rivex_player/rivex_player_links.h"
#include "desktop/features/player/stream_kinds.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <cstdio>

namespace tarvo {

namespace {

// Resident memory in MB of this process, and of its web engine helper processes (renderers).
QPair<double, double> residentMb() {
    // Reads the VmRSS line of a /proc status file, in kB as the kernel writes it; 0 when the file
    // cannot be opened or has no such line.
    const auto rssKb = [](const QString &status) -> double {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (const QByteArray &row : file.readAll().split('\n')) {
            if (row.startsWith("VmRSS:")) {
                // e.g. "VmRSS:   123456 kB": dropping the 6-character prefix and trimming leaves
                // "123456 kB", whose first field gives 123456.
                return row.mid(6).trimmed().split(' ').value(0).toDouble();
            }
        }
        return 0;
    };
    const QString self = QString::number(QCoreApplication::applicationPid());
    double helpers = 0;
    // Scans every /proc entry; entries that are not processes have no stat file and are skipped.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may contain spaces, so fields are taken after
        // the last ")": field 0 is the state and field 1 the parent pid.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // Counts only web-engine helpers whose parent is this process.
        if (text.contains("(QtWebEngineProc") && fields.value(1) == self.toLatin1()) {
            helpers += rssKb(QStringLiteral("/proc/%1/status").arg(pid));
        }
    }
    // Both totals are converted from kB to MB.
    return {rssKb(QStringLiteral("/proc/self/status")) / 1024, helpers / 1024};
}

QString memoryText(const QPair<double, double> &mb) {
    // Both figures are printed with one decimal, e.g. "app 312.5 MB + web helpers 840.0 MB".
    return QStringLiteral("app %1 MB + web helpers %2 MB").arg(mb.first, 0, 'f', 1).arg(mb.second, 0, 'f', 1);
}

} // namespace

using namespace std::chrono_literals;

DemoTour::DemoTour(QQuickWindow *window, QDir folder)
    : m_window(window)
    , m_folder(std::move(folder)) {
    // Creates the screenshot folder, with any missing parents, so that later saves have somewhere
    // to go.
    m_folder.mkpath(QStringLiteral("."));
}

void DemoTour::say(const QString &line) {
    // Flushed at once, so a script reading the output sees each line as it happens.
    std::printf("tour: %s\n", qPrintable(line));
    std::fflush(stdout);
}

QString DemoTour::nextShotName(const QString &name) {
    // Two-digit, zero-padded counter in taking order, e.g. with counter 3, "account" gives
    // "03-account"; it is also spent when an outside script takes the picture, so the numbering
    // has no gaps.
    return QStringLiteral("%1-%2").arg(m_shots++, 2, 10, QLatin1Char('0')).arg(name);
}

void DemoTour::grab(const QString &name) {
    // With the window gone no picture is taken, and only saved pictures are reported.
    if (!m_window) {
        return;
    }
    const QString path = m_folder.filePath(nextShotName(name) + QStringLiteral(".png"));
    if (m_window->grabWindow().save(path)) {
        say(QStringLiteral("screenshot ") + path);
    }
}

// The condition is tested before the first sleep, then every 100 ms; it gives up once the elapsed
// time exceeds the limit, which can overshoot by one sleep.
QCoro::Task<bool> DemoTour::waitFor(const Condition &condition, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limit.count()) {
            co_return false;
        }
        co_await QCoro::sleepFor(100ms);
    }
    co_return true;
}

QCoro::Task<bool> DemoTour::checkedPickerShot(QString channel, QString shot) {
    QPointer<QQuickWindow> window = m_window;
    // Looked up on each call, because the home page can be replaced between awaits.
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    if (!home())
        co_return false;
    const QList<ChannelModel> channels = home()->channels()->channels();
    for (qsizetype c = 0; c < channels.size(); ++c) {
        if (channels[c].name.value_or(QString()) != channel) {
            continue;
        }
        home()->openChannel(int(c));
        // Waits until the picker is open and its health board has finished, so the picture shows
        // final statuses.
        const Condition checked = [home] {
            return home() && home()->picker()->isOpen() && !home()->picker()->health()->running();
        };
        if (!co_await waitFor(checked, 20s)) {
            co_return false;
        }
        // A short pause before the screenshot.
        co_await QCoro::sleepFor(400ms);
        grab(shot);
        co_return true;
    }
    co_return false;
}

QCoro::Task<> DemoTour::run() {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const auto app = [window]() -> TarvoDesktopApp * {
        return window ? window->findChild<TarvoDesktopApp *>() : nullptr;
    };
    // Used throughout as the sign that a section or tab change has finished loading.
    const Condition settled = [home] { return home() && !home()->loading(); };
    const auto fail = [this](const QString &why) { say(QStringLiteral("failed ") + why); };

    if (!co_await waitFor(settled, 60s)) {
        fail(QStringLiteral("the home page did not load"));
        co_return;
    }
    // The configuration's announcement opens over the first page.
    const Condition announced = [home] { return home() && home()->announcement()->isOpen(); };
    // The announcement is optional: it is photographed and closed only if it shows within 3 s.
    if (co_await waitFor(announced, 3s)) {
        co_await QCoro::sleepFor(1500ms);
        grab(QStringLiteral("announcement"));
        home()->announcement()->close();
        co_await QCoro::sleepFor(400ms);
    }
    co_await QCoro::sleepFor(1500ms); // pictures
    grab(QStringLiteral("home-guest"));

    const QStringList sections{QStringLiteral("live"), QStringLiteral("highlight"),
                               QStringLiteral("channels"), QStringLiteral("account")};
    // Each section gets its own picture once it has loaded.
    for (const QString &section : sections) {
        home()->setSectionNamed(section);
        co_await waitFor(settled, 30s);
        co_await QCoro::sleepFor(1200ms);
        grab(section);
    }

    // A guest who opens a channel is sent to the login page; sign up there.
    home()->setSectionNamed(QStringLiteral("channels"));
    co_await waitFor(settled, 30s);
    // A guest opening a channel is sent to the login page, which the next condition waits for.
    home()->openChannel(0);
    const auto login = [window]() -> DesktopLoginPage * {
        return window ? window->findChild<DesktopLoginPage *>() : nullptr;
    };
    const Condition loginShown = [login] { return login() != nullptr; };
    if (!co_await waitFor(loginShown, 10s)) {
        fail(QStringLiteral("the login page did not open"));
        co_return;
    }
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("login"));
    login()->toggleMode();
    co_await QCoro::sleepFor(400ms);
    grab(QStringLiteral("sign-up"));
    // Built from seconds since the epoch, so repeated runs sign up distinct accounts.
    const QString name = QStringLiteral("demo-%1").arg(QDateTime::currentSecsSinceEpoch());
    const QString password = m_password;
    const bool signedUp = co_await login()->submitAsync(name, password);
    // Both the submit result and the session state must agree before the tour goes on.
    if (!signedUp || !app() || !app()->session() || !app()->session()->signedIn()) {
        fail(QStringLiteral("sign-up did not succeed: ") +
             (app() && app()->session() ? app()->session()->errorText() : QString()));
        co_return;
    }
    const Condition loginGone = [login] { return login() == nullptr; };
    co_await waitFor(loginGone, 5s);
    co_await QCoro::sleepFor(800ms);
    grab(QStringLiteral("signed-in"));

    // Each step returns false after reporting its own failure, and the tour then ends.
    if (!co_await matchSteps(app())) {
        co_return;
    }
    if (!co_await settingsSteps(app())) {
        co_return;
    }
    if (!co_await listSteps(app())) {
        co_return;
    }

    // The editors' channel whose sources cover every check outcome: the picker's statuses.
    home()->setSectionNamed(QStringLiteral("channels"));
    co_await waitFor(settled, 30s);
    home()->selectTab(2);
    co_await waitFor(settled, 30s);
    co_await checkedPickerShot(QStringLiteral("SOURCE CHECK"), QStringLiteral("source-checks"));
    if (home())
        home()->picker()->cancel();
    home()->selectTab(1);

    // The DASH channel's picker once its checks are over: its sources work.
    co_await waitFor(settled, 30s);
    if (co_await checkedPickerShot(QStringLiteral("MOTOR MAX"), QStringLiteral("source-picker-dash"))) {
        // What the picture shows, for the end-to-end test: one state per source.
        QStringList states;
        // Prints one state name per source, in picker order, for the test to compare.
        for (const SourceHealthBoard::Status &status : home()->picker()->health()->statuses()) {
            states.append(SourceHealthBoard::stateName(status.state));
        }
        say(QStringLiteral("dash-sources ") + states.join(u' '));
    }
    if (home())
        home()->picker()->cancel();

    // Open the first channel, pick its first source: the Rivex Player starts.
    co_await waitFor(settled, 30s);
    home()->openChannel(0);
    const Condition pickerShown = [home] { return home() && home()->picker()->isOpen(); };
    if (!co_await waitFor(pickerShown, 10s)) {
        fail(QStringLiteral("the source picker did not open"));
        co_return;
    }
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("source-picker"));
    // Picks the first source; the player counts as started once any player window key exists.
    home()->picker()->pick(0);
    DesktopServices *services = app() ? app()->services() : nullptr;
    const Condition playerOpen = [services] {
        return services && !services->playerManager().windowKeys().isEmpty();
    };
    if (!services || !co_await waitFor(playerOpen, 30s)) {
        fail(QStringLiteral("the Rivex Player did not start"));
        co_return;
    }
    // The demo script takes a picture of the whole screen with the player window next.
    say(QStringLiteral("player-started ") + nextShotName(QStringLiteral("rivex-player")));
    // A demo script that steers the player window (picture in picture, going back, recording)
    // says when it is done, before other windows open.
    if (qEnvironmentVariableIsSet("TARVO_DEMO_PLAYER_STEPS")) {
        const QString stepsDone = m_folder.filePath(QStringLiteral("player-steps-done"));
        const Condition scriptDone = [stepsDone] { return QFileInfo::exists(stepsDone); };
        co_await waitFor(scriptDone, 120s);
        QFile::remove(stepsDone);
    }

    // A channel whose source is a web player: the embedded page.
    const QList<ChannelModel> channels = home()->channels()->channels();
    // Only the first embedded source found is played; the tour ends after it, whatever happens.
    for (qsizetype c = 0; c < channels.size(); ++c) {
        const QList<LinkModel> links = channels[c].streams.value_or(QList<LinkModel>());
        for (qsizetype l = 0; l < links.size(); ++l) {
            if (linkTypeOf(links[l]) != LinkType::embed) {
                continue;
            }
            home()->openChannel(int(c));
            const Condition picking = [home] { return home() && home()->picker()->isOpen(); };
            const bool opened = co_await waitFor(picking, 10s);
            if (!opened) {
                fail(QStringLiteral("the source picker did not open"));
                co_return;
            }
            // The memory reading is taken before picking, as the baseline embedSteps() reports.
            m_beforeEmbed = residentMb();
            home()->picker()->pick(int(l));
            const QString shot = QStringLiteral("channel-embedded");
            const QString line = QStringLiteral("channel-embed-playing");
            if (co_await embedSteps(shot, line)) {
                co_await failoverSteps();
            }
            co_return;
        }
    }
    say(QStringLiteral("failed no channel with a web player source"));
}

QCoro::Task<> DemoTour::failoverSteps() {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const auto app = [window]() -> TarvoDesktopApp * {
        return window ? window->findChild<TarvoDesktopApp *>() : nullptr;
    };
    if (!home()) {
        say(QStringLiteral("failed the home page is gone"));
        co_return;
    }
    home()->setSectionNamed(QStringLiteral("channels"));
    const Condition settled = [home] { return home() && !home()->loading(); };
    co_await waitFor(settled, 30s);
    // The channel whose first source dies part-way (the backend's dying sample).
    const QList<ChannelModel> channels = home()->channels()->channels();
    qsizetype found = -1;
    for (qsizetype c = 0; c < channels.size() && found < 0; ++c) {
        const QList<LinkModel> links = channels[c].streams.value_or(QList<LinkModel>());
        // Looks for a channel with more than one source whose first URL contains "/media/dying/".
        if (links.size() > 1 && links.first().url.value_or(QString()).contains(u"/media/dying/")) {
            found = c;
        }
    }
    if (found < 0) {
        say(QStringLiteral("failed no channel with a dying source"));
        co_return;
    }
    const LinkModel dying = channels[found].streams->first();
    home()->openChannel(int(found));
    const Condition picking = [home] { return home() && home()->picker()->isOpen(); };
    if (!co_await waitFor(picking, 10s)) {
        say(QStringLiteral("failed the source picker did not open"));
        co_return;
    }
    co_await QCoro::sleepFor(600ms);
    home()->picker()->pick(0);
    DesktopServices *services = app() ? app()->services() : nullptr;
    QString key;
    try {
        // A source without a play key cannot be watched for failover, so the step ends here.
        key = rivexPlayerPlayKeyFor(dying);
    } catch (const std::exception &) {
        say(QStringLiteral("failed the dying source has no play key"));
        co_return;
    }
    // Holds once the player manager has a failover for this key with generation 1 or more, which
    // the failure message below reads as having moved to another source.
    const Condition switched = [services, key] {
        const RivexPlayerFailover *failover = services ? services->playerManager().failoverOf(key) : nullptr;
        return failover && failover->generation() >= 1;
    };
    if (!services || !co_await waitFor(switched, 150s)) {
        say(QStringLiteral("failed the player window did not move to another source"));
        co_return;
    }
    // The demo script takes a picture of the whole screen: the next source playing, the notice
    // still shown.
    say(QStringLiteral("failover-shown ") + nextShotName(QStringLiteral("failover")));
}

QCoro::Task<bool> DemoTour::embedSteps(const QString &shot, const QString &line) {
    const QPair<double, double> before = m_beforeEmbed;
    QPointer<QQuickWindow> window = m_window;
    // The embedded page in use is the one with skipWarmup set that is not yet stopped.
    const auto page = [window]() -> DesktopEmbedPage * {
        if (!window) {
            return nullptr;
        }
        for (DesktopEmbedPage *candidate : window->findChildren<DesktopEmbedPage *>()) {
            if (candidate->skipWarmup() && !candidate->stopped()) {
                return candidate;
            }
        }
        return nullptr;
    };
    // Named conditions and texts only in awaited calls: g++ 12 may destroy a temporary that
    // lives across a co_await twice.
    const Condition loaded = [page] { return page() && page()->pageLoaded() && !page()->loading(); };
    const bool didLoad = co_await waitFor(loaded, 30s);
    if (!didLoad) {
        say(QStringLiteral("failed the embedded page did not load"));
        co_return false;
    }
    // Playing for a while, the bar faded out.
    bool playing = false;
    // Gives 0 when the page has no video element or no current time.
    const QString position = QStringLiteral("(document.querySelector('video') || {}).currentTime || 0");
    // At most 300 polls of at least 100 ms each; the video counts as playing once its time passes
    // 3 seconds, and the loop ends early if the page disappears.
    for (int poll = 0; poll < 300 && !playing && page(); ++poll) {
        DesktopEmbedPage *current = page();
        const std::optional<QVariant> time = co_await current->evaluateJavascript(position);
        playing = time && time->toDouble() > 3;
        if (!playing) {
            co_await QCoro::sleepFor(100ms);
        }
    }
    co_await QCoro::sleepFor(1500ms);
    grab(shot);
    if (!playing) {
        say(QStringLiteral("failed the embedded video did not play"));
        co_return false;
    }
    say(line);
    const QPair<double, double> playingMb = residentMb();
    page()->stopAndPop();
    const Condition closed = [window] {
        return window && window->findChildren<DesktopEmbedPage *>().isEmpty();
    };
    co_await waitFor(closed, 10s);
    // Waits 5 s after closing before the third reading, then prints all three readings side by
    // side.
    co_await QCoro::sleepFor(5s);
    say(QStringLiteral("embed-memory before: %1; playing: %2; 5 s after closing: %3")
            .arg(memoryText(before), memoryText(playingMb), memoryText(residentMb())));
    co_return true;
}

QCoro::Task<bool> DemoTour::matchSteps(QPointer<TarvoDesktopApp> app) {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const auto detail = [window]() -> DesktopMatchDetailPage * {
        return window ? window->findChild<DesktopMatchDetailPage *>() : nullptr;
    };
    const Condition settled = [home] { return home() && !home()->loading(); };
    const Condition detailReady = [detail] { return detail() && detail()->bodyState() != u"loading"; };
    const Condition detailClosed = [home] { return home() && !home()->matchPageOpen(); };
    // The close is requested by invoking closeRequested on the detail page's parent by name.
    const auto closeDetail = [detail] {
        if (detail() && detail()->parent()) {
            QMetaObject::invokeMethod(detail()->parent(), "closeRequested");
        }
    };

    // A live match with streams of its own: open it, play its first source.
    home()->setSectionNamed(QStringLiteral("live"));
    co_await waitFor(settled, 30s);
    const QList<MatchModel> matches = home()->matches()->matches();
    const QDateTime now = QDateTime::currentDateTime();
    int liveIndex = -1;
    int upcomingIndex = -1;
    // Picks the first live match, and among matches not live, the one with the latest kick-off
    // more than an hour away.
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const std::optional<QDateTime> kickoff = MatchCardLayout::kickoff(matches[i]);
        const bool live = MatchCardLayout::isLive(matches[i], now);
        if (live && liveIndex < 0) {
            liveIndex = int(i);
        }
        // The farthest kick-off: its countdown shows hours beyond a day.
        if (!live && kickoff && *kickoff > now.addSecs(3600) &&
            (upcomingIndex < 0 || *kickoff > *MatchCardLayout::kickoff(matches[upcomingIndex]))) {
            upcomingIndex = int(i);
        }
    }
    if (liveIndex < 0) {
        say(QStringLiteral("failed no live match in the sample data"));
        co_return false;
    }
    home()->openMatch(liveIndex);
    if (!co_await waitFor(detailReady, 15s)) {
        say(QStringLiteral("failed the match detail page did not load"));
        co_return false;
    }
    co_await QCoro::sleepFor(1500ms);
    grab(QStringLiteral("match-detail"));
    // A source is opened only when the detail page lists streams; success means one more player
    // window than before.
    if (detail()->bodyState() == u"streams") {
        DesktopServices *services = app ? app->services() : nullptr;
        const int windowsBefore = services ? int(services->playerManager().windowKeys().size()) : 0;
        detail()->openTile(0);
        co_await QCoro::sleepFor(300ms);
        grab(QStringLiteral("match-source-opening"));
        const Condition started = [services, windowsBefore] {
            return services && services->playerManager().windowKeys().size() > windowsBefore;
        };
        if (!co_await waitFor(started, 20s)) {
            say(QStringLiteral("failed the match's first source did not start a player"));
            co_return false;
        }
        say(QStringLiteral("match-source-started"));
    }
    closeDetail();
    co_await waitFor(detailClosed, 5s);

    // A live match with a web player source: it plays in the embedded page.
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const QList<LinkModel> streams = matches[i].streams.value_or(QList<LinkModel>());
        // Only live matches with at least one embedded source qualify, and the first one ends the
        // loop after its visit.
        const auto embed = std::find_if(streams.begin(), streams.end(), [](const LinkModel &link) {
            return linkTypeOf(link) == LinkType::embed;
        });
        if (!MatchCardLayout::isLive(matches[i], now) || embed == streams.end()) {
            continue;
        }
        co_await QCoro::sleepFor(600ms);
        home()->openMatch(int(i));
        const Condition listed = [detail] { return detail() && detail()->bodyState() == u"streams"; };
        const bool hasStreams = co_await waitFor(listed, 15s);
        if (!hasStreams) {
            say(QStringLiteral("failed the match with a web player source shows no sources"));
            co_return false;
        }
        co_await QCoro::sleepFor(600ms);
        m_beforeEmbed = residentMb();
        detail()->openTile(int(embed - streams.begin()));
        const QString shot = QStringLiteral("match-embedded");
        const QString line = QStringLiteral("match-embed-playing");
        const bool played = co_await embedSteps(shot, line);
        if (!played) {
            co_return false;
        }
        closeDetail();
        co_await waitFor(detailClosed, 5s);
        break;
    }

    // An upcoming match: the countdown.
    if (upcomingIndex >= 0) {
        co_await QCoro::sleepFor(600ms);
        home()->openMatch(upcomingIndex);
        if (co_await waitFor(detailReady, 15s)) {
            co_await QCoro::sleepFor(1500ms);
            grab(QStringLiteral("match-countdown"));
        }
        closeDetail();
        co_await waitFor(detailClosed, 5s);
    }
    co_return true;
}

QCoro::Task<bool> DemoTour::listSteps(QPointer<TarvoDesktopApp> app) {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const Condition settled = [home] { return home() && !home()->loading(); };
    const auto rowNamed = [home](const QString &name) {
        const QList<ChannelModel> channels = home()->channels()->channels();
        for (qsizetype c = 0; c < channels.size(); ++c) {
            if (channels[c].name.value_or(QString()) == name) {
                return int(c);
            }
        }
        return -1;
    };

    // Star a channel of each tab; the Favourites tab lists them in that order.
    home()->setSectionNamed(QStringLiteral("channels"));
    co_await waitFor(settled, 30s);
    home()->selectTab(2);
    co_await waitFor(settled, 30s);
    // The favourite is set only if a channel of that name exists on the selected tab.
    if (const int sample = rowNamed(QStringLiteral("SOURCE CHECK")); sample >= 0) {
        home()->toggleFavourite(sample);
    }
    home()->selectTab(1);
    co_await waitFor(settled, 30s);
    home()->toggleFavourite(0);
    home()->toggleFavourite(2);
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("channels-starred"));
    home()->selectTab(0);
    co_await waitFor(settled, 30s);
    co_await QCoro::sleepFor(1200ms);
    grab(QStringLiteral("favourites"));
    // Prints the number of rows on the Favourites tab.
    say(QStringLiteral("favourites: %1").arg(home()->channels()->count()));

    // Search the live matches as typed.
    home()->setSectionNamed(QStringLiteral("live"));
    co_await waitFor(settled, 30s);
    home()->search()->show();
    home()->search()->setText(QStringLiteral("rov"));
    co_await QCoro::sleepFor(1000ms);
    grab(QStringLiteral("search"));
    // Prints the rows that match against the total, after the search has had a second to apply.
    say(QStringLiteral("search 'rov': %1 of %2 matches")
            .arg(home()->matches()->count())
            .arg(home()->matches()->totalCount()));
    home()->search()->setText(QStringLiteral("zzz"));
    co_await QCoro::sleepFor(500ms);
    grab(QStringLiteral("search-empty"));
    home()->search()->dismiss();

    // A bell on an upcoming match; then, with a lead of 15 minutes, a reminder for the match
    // kicking off in 12 minutes fires at once: with no notification service on the bus the
    // app shows its own notice, and its button opens the match.
    DesktopServices *services = app ? app->services() : nullptr;
    if (!services) {
        co_return false;
    }
    MatchListModel *matches = home()->matches();

    // Spoiler-free mode on the live list: the scores give way to "Score hidden", also in the
    // news line; a click on one card's shows that match's score only.
    const auto hiddenRows = [matches] {
        QList<int> rows;
        for (int i = 0; i < matches->count(); ++i) {
            if (matches->data(matches->index(i), MatchListModel::CardRole)
                    .toMap()
                    .value(QStringLiteral("scoreHidden"))
                    .toBool()) {
                rows << i;
            }
        }
        return rows;
    };
    services->spoilers()->setEnabled(true);
    co_await QCoro::sleepFor(1000ms);
    const QList<int> hidden = hiddenRows();
    say(QStringLiteral("spoiler-free: %1 scores hidden, news line hidden: %2")
            .arg(hidden.size())
            .arg(home()->marqueeHidden() ? QStringLiteral("yes") : QStringLiteral("no")));
    grab(QStringLiteral("spoiler-free"));
    if (!hidden.isEmpty()) {
        // Reveals only the first hidden row; the count printed next shows how many remain hidden.
        matches->revealScore(hidden.first());
        co_await QCoro::sleepFor(600ms);
        say(QStringLiteral("spoiler-free: %1 scores hidden after one reveal").arg(hiddenRows().size()));
        grab(QStringLiteral("spoiler-revealed"));
    }
    services->spoilers()->setEnabled(false);
    co_await QCoro::sleepFor(400ms);

    const auto rowOf = [matches](const QString &id) {
        for (int i = 0; i < matches->count(); ++i) {
            if (matches->matchAt(i)->id.value_or(QString()) == id) {
                return i;
            }
        }
        return -1;
    };
    // Both sample matches must be present for the reminder steps.
    const int later = rowOf(QStringLiteral("m-1003"));
    const int soon = rowOf(QStringLiteral("m-1092"));
    if (later < 0 || soon < 0) {
        say(QStringLiteral("failed the sample matches for reminders are missing"));
        co_return false;
    }
    home()->toggleReminder(later);
    co_await QCoro::sleepFor(800ms);
    grab(QStringLiteral("reminder-set"));
    // With a 15-minute lead, a reminder for a match less than 15 minutes away is due at once.
    services->setReminderLead(15);
    home()->toggleReminder(soon);
    const Condition noticed = [app] { return app && !app->reminderNotice().isEmpty(); };
    if (co_await waitFor(noticed, 5s)) {
        co_await QCoro::sleepFor(600ms);
        grab(QStringLiteral("reminder-notice"));
        say(QStringLiteral("reminder-notice"));
        app->openReminderNotice();
        const Condition opened = [home] { return home() && home()->matchPageOpen(); };
        if (co_await waitFor(opened, 5s)) {
            co_await QCoro::sleepFor(1200ms);
            grab(QStringLiteral("reminder-opened"));
            if (DesktopMatchDetailPage *detail =
                    window ? window->findChild<DesktopMatchDetailPage *>() : nullptr;
                detail && detail->parent()) {
                QMetaObject::invokeMethod(detail->parent(), "closeRequested");
            }
            const Condition closed = [home] { return home() && !home()->matchPageOpen(); };
            co_await waitFor(closed, 5s);
        }
    } else {
        // No in-app notice within 5 s is reported rather than treated as a failure.
        say(QStringLiteral("reminder went to the desktop's notification service"));
    }
    // Sets the lead to 5 minutes before the step ends.
    services->setReminderLead(5);
    co_return true;
}

QCoro::Task<bool> DemoTour::settingsSteps(QPointer<TarvoDesktopApp> app) {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const auto panel = [window]() -> AccountPanel * {
        return window ? window->findChild<AccountPanel *>() : nullptr;
    };
    home()->setSectionNamed(QStringLiteral("account"));
    const Condition signedIn = [panel] { return panel() && panel()->signedIn(); };
    if (!co_await waitFor(signedIn, 10s)) {
        say(QStringLiteral("failed the account panel did not show"));
        co_return false;
    }
    // A second device on the account, so there is one to remove.
    DesktopServices *services = app ? app->services() : nullptr;
    // Logs in a second device with the same credentials through the API, then refreshes the
    // profile so that the device list shows it.
    if (services && app->session() && app->session()->account()) {
        json::OrderedJson body = json::OrderedJson::object();
        body["name"] = app->session()->account()->name.value_or(QString()).toStdString();
        body["password"] = m_password.toStdString();
        body["device_model"] = "Living Room TV";
        body["device_id"] = "demo-living-room-tv";
        body["platform"] = "android";
        const QString loginUrl = services->apiClient().endpoints().authUserUrl() + QStringLiteral("/login");
        co_await services->apiClient().post(loginUrl, std::move(body));
        co_await app->session()->refreshProfile();
    }
    co_await QCoro::sleepFor(1200ms);
    grab(QStringLiteral("settings"));

    // Choose VLC: where it is missing, the dialog says so.
    panel()->selectPlayer(int(ExternalPlayer::vlc));
    // The dialog opens only when the chosen player is missing; it is then photographed and
    // answered with false.
    const Condition notInstalled = [panel] { return panel() && panel()->notInstalledOpen(); };
    if (co_await waitFor(notInstalled, 5s)) {
        co_await QCoro::sleepFor(600ms);
        grab(QStringLiteral("player-not-installed"));
        panel()->answerNotInstalled(false);
    }
    co_await QCoro::sleepFor(400ms);
    panel()->selectPlayer(int(ExternalPlayer::builtIn));
    panel()->selectMaxRivexWindows(2);
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("settings-changed"));

    // Remove the other device.
    QString other;
    // The first removable row is taken as the device to remove.
    for (const QVariantMap &row : panel()->devices()->rows()) {
        if (row.value(QStringLiteral("removable")).toBool()) {
            other = row.value(QStringLiteral("deviceId")).toString();
            break;
        }
    }
    if (!other.isEmpty()) {
        const int before = panel()->devices()->count();
        panel()->removeDevice(other);
        const Condition confirming = [panel] { return panel() && panel()->confirmRemoveOpen(); };
        if (!co_await waitFor(confirming, 5s)) {
            say(QStringLiteral("failed the remove confirmation did not open"));
            co_return false;
        }
        co_await QCoro::sleepFor(600ms);
        grab(QStringLiteral("remove-device"));
        panel()->answerRemove(1);
        // Removal counts as done once the device list is shorter than before.
        const Condition removed = [panel, before] { return panel() && panel()->devices()->count() < before; };
        if (!co_await waitFor(removed, 10s)) {
            say(QStringLiteral("failed the device was not removed"));
            co_return false;
        }
        co_await QCoro::sleepFor(600ms);
        grab(QStringLiteral("device-removed"));
        say(QStringLiteral("device-removed"));
    } else {
        say(QStringLiteral("failed no other device to remove"));
        co_return false;
    }
    co_return true;
}

} // namespace tarvo
