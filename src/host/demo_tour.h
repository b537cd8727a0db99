#pragma once

#include "desktop/app/tarvo_desktop_app.h"

#include <QCoroTask>
#include <QDir>
#include <QPair>
#include <QPointer>
#include <QQuickWindow>

#include <functional>

namespace tarvo {

// A scripted walk through the app for the demo and the end-to-end test: the announcement, the
// guest home, each section, signing up through the login page, a live match and its source,
// an upcoming match's countdown, the account panel (player, window limit, removing a device),
// then opening a channel, picking its source and starting the Rivex Player. It drives the screens' state
// objects the way the views do and saves a picture of the main window after each step into `folder`. Progress
// lines go to standard output ("tour: <step>"); the last is "tour: player-started" or "tour: failed ...".
class DemoTour {
public:
    DemoTour(QQuickWindow *window, QDir folder);

    QCoro::Task<> run();

private:
    // Opens a live match and plays a source, then an upcoming one; false after a failure.
    QCoro::Task<bool> matchSteps(QPointer<TarvoDesktopApp> app);
    // The account panel: the player and window limit, and removing a second device.
    QCoro::Task<bool> settingsSteps(QPointer<TarvoDesktopApp> app);
    // Favourite channels, the search, spoiler-free mode, and kick-off reminders (set, and one
    // that fires).
    QCoro::Task<bool> listSteps(QPointer<TarvoDesktopApp> app);
    // Conditions are passed as named locals only: g++ 12 may destroy a temporary that lives
    // across a co_await twice.
    using Condition = std::function<bool()>;
    QCoro::Task<bool> waitFor(const Condition &condition, std::chrono::milliseconds limit);
    // Saves a picture of the main window as "<nn>-<name>.png", numbered in the order taken.
    void grab(const QString &name);
    // The next picture's file name (without ".png"), taking its number.
    QString nextShotName(const QString &name);
    // Opens the picker of the channel named `channel` in the list on screen and, once its checks
    // are over, takes a picture named `shot`; true then. The picker stays open either way.
    QCoro::Task<bool> checkedPickerShot(QString channel, QString shot);
    // Waits for the embedded page to play, takes a picture, leaves it.
    QCoro::Task<bool> embedSteps(const QString &shot, const QString &line);
    // Plays the channel whose first source dies part-way and waits for its window to move to
    // the next source; the demo script then takes the picture.
    QCoro::Task<> failoverSteps();
    void say(const QString &line);

    QPointer<QQuickWindow> m_window;
    QDir m_folder;
    const QString m_password = QStringLiteral("demo-password-1");
    // Memory before the embedded page opened: MB of the app, MB of its web helper processes.
    QPair<double, double> m_beforeEmbed;
    int m_shots = 0;
};

} // namespace tarvo
