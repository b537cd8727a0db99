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
//   {"event":"watch","ms":..,"rssKb":..,"hwmKb":..,"maxStallMs":..,"screen":..}  in `watch`
//                          mode, every half second: memory, the longest time the window's
//                          thread was busy so far, and what the window shows ("splash" or the
//                          home page's body state).
// Quits the app when done (never in `watch` mode: whoever started it ends it).
class StartupProbe : public QObject {
    Q_OBJECT
public:
    enum class Mode { home, cards, watch };
    StartupProbe(QQuickWindow *window, Mode mode, QObject *parent = nullptr);

private:
    void onFrame();
    void measureCards();
    void watch();

    QPointer<QQuickWindow> m_window;
    Mode m_mode;
    bool m_homeShown = false;
    QElapsedTimer m_clock;
};

} // namespace tarvo
