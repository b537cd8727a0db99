#include "demo_tour.h"

#include "desktop/app/tarvo_desktop_app.h"
#include "desktop/features/auth/desktop_login_page.h"
#include "desktop/features/home/desktop_home_page.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>

#include <cstdio>

namespace tarvo {

using namespace std::chrono_literals;

DemoTour::DemoTour(QQuickWindow *window, QDir folder)
    : m_window(window)
    , m_folder(std::move(folder)) {
    m_folder.mkpath(QStringLiteral("."));
}

void DemoTour::say(const QString &line) {
    std::printf("tour: %s\n", qPrintable(line));
    std::fflush(stdout);
}

void DemoTour::grab(const QString &name) {
    if (!m_window) {
        return;
    }
    const QString path = m_folder.filePath(name + QStringLiteral(".png"));
    if (m_window->grabWindow().save(path)) {
        say(QStringLiteral("screenshot ") + path);
    }
}

QCoro::Task<bool> DemoTour::waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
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

QCoro::Task<> DemoTour::run() {
    QPointer<QQuickWindow> window = m_window;
    const auto home = [window]() -> DesktopHomePage * {
        return window ? window->findChild<DesktopHomePage *>() : nullptr;
    };
    const auto app = [window]() -> TarvoDesktopApp * {
        return window ? window->findChild<TarvoDesktopApp *>() : nullptr;
    };
    const auto settled = [home] { return home() && !home()->loading(); };
    const auto fail = [this](const QString &why) { say(QStringLiteral("failed ") + why); };

    if (!co_await waitFor(settled, 60s)) {
        fail(QStringLiteral("the home page did not load"));
        co_return;
    }
    co_await QCoro::sleepFor(1500ms); // pictures
    grab(QStringLiteral("01-home-guest"));

    int step = 2;
    for (const QString &section : {QStringLiteral("live"), QStringLiteral("highlight"),
                                   QStringLiteral("channels"), QStringLiteral("account")}) {
        home()->setSectionNamed(section);
        co_await waitFor(settled, 30s);
        co_await QCoro::sleepFor(1200ms);
        grab(QStringLiteral("%1-%2").arg(step++, 2, 10, QLatin1Char('0')).arg(section));
    }

    // A guest who opens a channel is sent to the login page; sign up there.
    home()->setSectionNamed(QStringLiteral("channels"));
    co_await waitFor(settled, 30s);
    home()->openChannel(0);
    const auto login = [window]() -> DesktopLoginPage * {
        return window ? window->findChild<DesktopLoginPage *>() : nullptr;
    };
    if (!co_await waitFor([login] { return login() != nullptr; }, 10s)) {
        fail(QStringLiteral("the login page did not open"));
        co_return;
    }
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("06-login"));
    login()->toggleMode();
    co_await QCoro::sleepFor(400ms);
    grab(QStringLiteral("07-sign-up"));
    const QString name = QStringLiteral("demo-%1").arg(QDateTime::currentSecsSinceEpoch());
    const QString password = QStringLiteral("demo-password-1");
    const bool signedUp = co_await login()->submitAsync(name, password);
    if (!signedUp || !app() || !app()->session() || !app()->session()->signedIn()) {
        fail(QStringLiteral("sign-up did not succeed: ") +
             (app() && app()->session() ? app()->session()->errorText() : QString()));
        co_return;
    }
    co_await waitFor([login] { return login() == nullptr; }, 5s);
    co_await QCoro::sleepFor(800ms);
    grab(QStringLiteral("08-signed-in"));

    // Open the first channel, pick its first source: the Rivex Player starts.
    home()->openChannel(0);
    if (!co_await waitFor([home] { return home() && home()->pickerOpen(); }, 10s)) {
        fail(QStringLiteral("the source picker did not open"));
        co_return;
    }
    co_await QCoro::sleepFor(600ms);
    grab(QStringLiteral("09-source-picker"));
    home()->pickSource(0);
    DesktopServices *services = app() ? app()->services() : nullptr;
    if (!services ||
        !co_await waitFor([services] { return !services->playerManager().windowKeys().isEmpty(); }, 30s)) {
        fail(QStringLiteral("the Rivex Player did not start"));
        co_return;
    }
    say(QStringLiteral("player-started"));
}

} // namespace tarvo
