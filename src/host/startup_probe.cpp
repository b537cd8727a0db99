/*
 * Measures start-up for the benchmarks: the constructor starts a clock and listens to the window's
 * swapped frames, and onFrame waits for the first frame in which the home page is shown. After
 * printing that frame's time and memory it quits in home mode, keeps running in watch mode, or
 * hands over to measureCards, which scrolls the visible match grid to its end while counting live
 * cards and then quits. Memory figures come from /proc/self/status, and items are found by walking
 * the visual tree and matching object names.
 */
#include "startup_probe.h"

#include "desktop/app/startup_trace.h"
#include "desktop/features/home/desktop_home_page.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace tarvo {

namespace {

// A field of /proc/self/status in kB (VmHWM: peak resident memory, VmRSS: now).
qint64 statusKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // Skips the field name plus one separator, trims, and keeps the first word: for a line
            // "VmHWM:\t  51234 kB" this yields 51234. Gives -1 when the file cannot be opened or
            // the field is absent.
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// Items are walked through the visual tree: view delegates are not QObject children of the
// view.
void visit(QQuickItem *item, const std::function<void(QQuickItem *)> &each) {
    // Pre-order recursion: an item is passed to the callback before its children.
    each(item);
    for (QQuickItem *child : item->childItems()) {
        visit(child, each);
    }
}

int countCards(QQuickWindow *window) {
    int count = 0;
    visit(window->contentItem(), [&count](QQuickItem *item) {
        if (item->objectName() == QLatin1String("matchCard")) {
            ++count;
        }
    });
    return count;
}

QQuickItem *findGrid(QQuickWindow *window) {
    QQuickItem *grid = nullptr;
    visit(window->contentItem(), [&grid](QQuickItem *item) {
        // The first visible match in walk order wins, so hidden grids such as other tabs' are
        // skipped.
        if (!grid && item->objectName() == QLatin1String("matchGridView") && item->isVisible()) {
            grid = item;
        }
    });
    return grid;
}

// The home page's state, once its page is on screen (it is built hidden behind the
// start-up splash).
DesktopHomePage *shownHomePage(QQuickWindow *window) {
    const auto *page = window ? window->findChild<QQuickItem *>(QStringLiteral("homePage")) : nullptr;
    // In the window's scene (not an item still being built) and shown.
    return page && page->window() == window && page->isVisible() ? page->findChild<DesktopHomePage *>()
                                                                 : nullptr;
}

} // namespace

StartupProbe::StartupProbe(QQuickWindow *window, Mode mode, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_mode(mode) {
    m_clock.start();
    // Queued, so onFrame runs later from the probe's own event loop, where it can read items. The
    // marking lambda below is direct, so it runs at the moment of each swap.
    connect(window, &QQuickWindow::frameSwapped, this, &StartupProbe::onFrame, Qt::QueuedConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [frames = 0]() mutable {
            // The counter lives in the mutable lambda, so only the first three swaps are marked.
            if (++frames <= 3) {
                startupMark("frame swapped");
            }
        },
        Qt::DirectConnection);
    if (m_mode == Mode::watch) {
        watch();
    }
}

// A 10 ms tick on the window's thread: any gap beyond it is time the thread was busy.
void StartupProbe::watch() {
    constexpr qint64 tickMs = 10;
    auto *tick = new QTimer(this);
    tick->setTimerType(Qt::PreciseTimer);
    auto last = std::make_shared<qint64>(m_clock.elapsed());
    auto maxStall = std::make_shared<qint64>(0);
    auto lastReport = std::make_shared<qint64>(0);
    connect(tick, &QTimer::timeout, this, [this, last, maxStall, lastReport] {
        const qint64 now = m_clock.elapsed();
        *maxStall = std::max(*maxStall, now - *last - tickMs);
        *last = now;
        // Reports at most every 500 ms. Because lastReport starts at 0, the first report waits
        // until the clock reaches 500.
        if (now - *lastReport < 500) {
            return;
        }
        *lastReport = now;
        const DesktopHomePage *home = shownHomePage(m_window);
        const QByteArray screen = home ? home->bodyState().toUtf8() : QByteArray("splash");
        std::printf("{\"event\":\"watch\",\"ms\":%lld,\"rssKb\":%lld,\"hwmKb\":%lld,\"maxStallMs\":%lld,"
                    "\"screen\":\"%s\"}\n",
                    static_cast<long long>(now), static_cast<long long>(statusKb("VmRSS:")),
                    static_cast<long long>(statusKb("VmHWM:")), static_cast<long long>(*maxStall),
                    screen.constData());
        std::fflush(stdout);
    });
    tick->start(int(tickMs));
}

void StartupProbe::onFrame() {
    // One-shot: frames drawn while the splash still covers the home page are ignored, and later
    // frames are ignored once m_homeShown is set.
    if (m_homeShown || !shownHomePage(m_window)) {
        return;
    }
    m_homeShown = true;
    startupMark("home page frame");
    std::printf("{\"event\":\"home-frame\",\"ms\":%lld,\"hwmKb\":%lld,\"rssKb\":%lld}\n",
                static_cast<long long>(m_clock.elapsed()), static_cast<long long>(statusKb("VmHWM:")),
                static_cast<long long>(statusKb("VmRSS:")));
    std::fflush(stdout);
    if (m_mode == Mode::watch) {
        return;
    }
    if (m_mode == Mode::home) {
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        return;
    }
    measureCards();
}

void StartupProbe::measureCards() {
    DesktopHomePage *home = shownHomePage(m_window);
    // home cannot be null here, since onFrame calls this only right after shownHomePage succeeded.
    home->setSectionNamed(QStringLiteral("live"));
    auto *poll = new QTimer(this);
    auto maxAlive = std::make_shared<int>(0);
    auto steps = std::make_shared<int>(0);
    connect(poll, &QTimer::timeout, this, [this, home, poll, maxAlive, steps] {
        // Skips a poll while the window is gone, the page is loading or the Live tab has no
        // matches yet.
        if (!m_window || home->loading() || home->matches()->count() == 0) {
            return;
        }
        QQuickItem *grid = findGrid(m_window);
        if (!grid) {
            return;
        }
        const int alive = countCards(m_window);
        *maxAlive = std::max(*maxAlive, alive);
        const qreal contentHeight = grid->property("contentHeight").toReal();
        const qreal y = grid->property("contentY").toReal();
        // The first poll that finds a grid prints the starting figures once.
        if (*steps == 0) {
            std::printf("{\"event\":\"cards-initial\",\"matches\":%d,\"alive\":%d}\n",
                        home->matches()->count(), alive);
        }
        ++*steps;
        // The end counts as reached when the bottom edge is within one pixel of the content
        // height: contentY 900, height 100 and contentHeight 1000 gives 1000 ≥ 999. The 4000-step
        // cap is about 64 s at 16 ms per poll.
        if (y + grid->height() >= contentHeight - 1 || *steps > 4000) {
            std::printf("{\"event\":\"cards\",\"matches\":%d,\"maxAlive\":%d,\"steps\":%d,\"hwmKb\":%lld}\n",
                        home->matches()->count(), *maxAlive, *steps,
                        static_cast<long long>(statusKb("VmHWM:")));
            std::fflush(stdout);
            poll->stop();
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            return;
        }
        // Each step scrolls 90% of the grid's height, so consecutive views overlap by a tenth.
        grid->setProperty("contentY", y + grid->height() * 0.9);
    });
    poll->start(16);
}

} // namespace tarvo
