#pragma once

#include "player_shell/playback_report.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

namespace tarvo::shell {

// The one object the player page sees of the window around it, published over a QWebChannel
// as `rivexShell` (the page finds it as window.rivexShell once the "rivexshellready" event has
// fired; a page opened in a plain browser has none and works as before).
//
//   page -> window: rivexShell.report(state)    the page's playback state, whenever it changes
//                                               and once a second while a stream is open
//   window -> page: rivexShell.command(name, value)
//                   name: "play", "pause", "toggle", "stop", "seek" (value: seconds from the
//                   start), "volume" (value: 0..1); the page ignores names it does not know
//
// Whatever the page sends is checked (PlaybackReport::fromJson): a page can be broken, and an
// embedded frame is not ours. New page<->window features add a method or a command name here.
class PageBridge : public QObject {
    Q_OBJECT
public:
    static constexpr char kObjectName[] = "rivexShell";

    using ReportHandler = std::function<void(const PlaybackReport &)>;

    explicit PageBridge(QObject *parent = nullptr);

    // Called with every report, after it has been checked.
    void setReportHandler(ReportHandler handler) { m_handler = std::move(handler); }
    const PlaybackReport &lastReport() const { return m_last; }
    int reports() const { return m_reports; }

    // Asks the page to do something; see the list above.
    void send(const QString &name, double value = 0) { emit command(name, value); }

    // For the page.
    Q_INVOKABLE void report(const QJsonObject &state);

signals:
    void command(const QString &name, double value);

private:
    ReportHandler m_handler;
    PlaybackReport m_last;
    int m_reports = 0;
};

} // namespace tarvo::shell
