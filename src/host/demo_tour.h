#pragma once

#include <QCoroTask>
#include <QDir>
#include <QPointer>
#include <QQuickWindow>

namespace tarvo {

// A scripted walk through the app for the demo and the end-to-end test: the guest home, each
// section, signing up through the login page, opening a channel, picking its source and
// starting the Rivex Player. It drives the screens' state objects the way the views do and
// saves a picture of the main window after each step into `folder`. Progress lines go to
// standard output ("tour: <step>"); the last is "tour: player-started" or "tour: failed ...".
class DemoTour {
public:
    DemoTour(QQuickWindow *window, QDir folder);

    QCoro::Task<> run();

private:
    QCoro::Task<bool> waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit);
    void grab(const QString &name);
    void say(const QString &line);

    QPointer<QQuickWindow> m_window;
    QDir m_folder;
};

} // namespace tarvo
