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
//   page -> window: rivexShell.ask(name)         "pip" (enter or leave picture in picture),
//                                                "move" (the small window follows the pointer
//                                                until the button is let go); others ignored
//   rivexShell.pictureInPictureAvailable         whether this window can have one at all
//   rivexShell.pictureInPicture                  whether it is one now (pictureInPictureChanged)
//
// Whatever the page sends is checked (PlaybackReport::fromJson): a page can be broken, and an
// embedded frame is not ours. New page<->window features add a method or a command name here.
class PageBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pictureInPictureAvailable READ pictureInPictureAvailable CONSTANT)
    Q_PROPERTY(bool pictureInPicture READ pictureInPicture NOTIFY pictureInPictureChanged)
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
    Q_INVOKABLE void ask(const QString &name);

    bool pictureInPictureAvailable() const { return m_pipAvailable; }
    void setPictureInPictureAvailable(bool available) { m_pipAvailable = available; }
    bool pictureInPicture() const { return m_pip; }
    void setPictureInPicture(bool on);

signals:
    void command(const QString &name, double value);
    // The page asked for "pip" or "move" (other names never get here).
    void asked(const QString &name);
    void pictureInPictureChanged(bool on);

private:
    ReportHandler m_handler;
    PlaybackReport m_last;
    int m_reports = 0;
    bool m_pipAvailable = false;
    bool m_pip = false;
};

} // namespace tarvo::shell
