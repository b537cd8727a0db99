#pragma once

#include "desktop/app/desktop_notifier.h"
#include "desktop/app/desktop_services.h"
#include "desktop/app/session_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace tarvo {

// The root of the screen tree: creates the service container once, shows the splash or the
// start-up error, and hands the container and the session controller to every screen.
//
// QML: TarvoDesktopApp { id: app } in the main window; the views read `status`,
// `errorText`, `services` and `session`.
class TarvoDesktopApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(tarvo::DesktopServices *services READ services NOTIFY statusChanged)
    // Created with the container, with its start-up bootstrap started at once.
    Q_PROPERTY(tarvo::SessionController *session READ session NOTIFY statusChanged)
    // "v" + the application version once known, else "".
    Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)
    // A kick-off reminder the desktop's notification service did not take, shown by the
    // app itself: {title, body}; empty while none is waiting.
    Q_PROPERTY(QVariantMap reminderNotice READ reminderNotice NOTIFY reminderNoticeChanged)
    // The pages behind the start-up splash are made (the gate says so).
    Q_PROPERTY(bool pagesBuilt READ pagesBuilt NOTIFY pagesBuiltChanged)

public:
    enum class Status { creating, failed, ready };
    Q_ENUM(Status)

    // Where the platform facilities come from; the host sets this before the QML loads.
    using PlatformFactory = std::function<PlatformServices()>;
    static void setPlatformFactory(PlatformFactory factory);
    static void setSessionTimings(SessionTimings timings);

    explicit TarvoDesktopApp(QObject *parent = nullptr);
    ~TarvoDesktopApp() override;

    Status status() const { return m_status; }
    bool ready() const { return m_status == Status::ready; }
    bool failed() const { return m_status == Status::failed; }
    QString errorText() const { return m_errorText; }
    DesktopServices *services() const { return m_services.get(); }
    SessionController *session();
    QString versionText() const { return m_versionText; }

    // Signs out after the user confirmed: the account service is told, then the local
    // session ends.
    Q_INVOKABLE void logout();
    // Starts this program again, detached and without arguments, then exits with code 0.
    Q_INVOKABLE void restartApp();
    QVariantMap reminderNotice() const { return m_reminderNotice; }
    // The app's own reminder notice: open its match, or put it away.
    Q_INVOKABLE void openReminderNotice();
    Q_INVOKABLE void dismissReminderNotice();
    // Where reminders go; the host may pass a notifier on another bus (tests).
    static void setNotifierFactory(std::function<DesktopNotifier *(QObject *parent)> factory);
    DesktopNotifier *notifier() const { return m_notifier; }

    // Opens a contact link in the system's handler; blank, unparsable or scheme-less
    // addresses do nothing.
    Q_INVOKABLE void openContactLink(const QString &url);

    bool pagesBuilt() const { return m_pagesBuilt; }
    // The gate calls this once the pages behind the splash are made.
    Q_INVOKABLE void markPagesBuilt();

signals:
    void statusChanged();
    void versionTextChanged();
    void reminderNoticeChanged();
    void pagesBuiltChanged();
    // A reminder was clicked: the window comes forward and this match (a JSON map) opens.
    void reminderOpened(const QVariantMap &match);

private:
    QCoro::Task<> create();
    void watchReminders();
    void openReminder(const QString &key);

    Status m_status = Status::creating;
    QString m_errorText;
    std::unique_ptr<DesktopServices> m_services;
    std::unique_ptr<SessionController> m_session;
    QString m_versionText;
    DesktopNotifier *m_notifier = nullptr;
    QVariantMap m_reminderNotice;
    bool m_pagesBuilt = false;
    // The matches of reminders shown (and still clickable), oldest first, by reminder key.
    QList<QPair<QString, QVariantMap>> m_shownReminders;
};

} // namespace tarvo
