#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

namespace tarvo {

// Start-up figures for the benchmarks, printed as JSON lines on standard output:
//   {"event":"home-frame","ms":..,"hwmKb":..,"rssKb":..}  the first frame showing the home page
//   {"event":"cards",...}  with `matches`: match cards alive in the Live grid before and while
//                          scrolling to its end, against the number of matches in the tab.
// Quits the app when done.
class StartupProbe : public QObject {
    Q_OBJECT
public:
    StartupProbe(QQuickWindow *window, bool matches, QObject *parent = nullptr);

private:
    void onFrame();
    void measureCards();

    QPointer<QQuickWindow> m_window;
    bool m_matches;
    bool m_homeShown = false;
    QElapsedTimer m_clock;
};

} // namespace tarvo
