#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/app/dialog_wait.h"
#include "desktop/app/external_player_prefs.h"
#include "desktop/app/keyed_row_model.h"
#include "desktop/app/notice_kind.h"
#include "desktop/app/session_controller.h"
#include "shared/models/account_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

// The account section's panel: who is signed in, the account's devices with their removal,
// and the player settings (which player opens streams, how many Rivex Player windows). The
// QML view (AccountPanel.qml) draws it.
class AccountPanel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AccountPanelState)

    // Set once by the view; the player settings are read when the services arrive.
    Q_PROPERTY(tarvo::DesktopServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(tarvo::SessionController *session READ session WRITE setSession NOTIFY servicesChanged)

    // Who is signed in: changes with the session.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY profileChanged)
    // ProfileCard: the name ("User" when missing), its initial ("U" without a name), the ban.
    Q_PROPERTY(QString profileName READ profileName NOTIFY profileChanged)
    Q_PROPERTY(QString profileInitial READ profileInitial NOTIFY profileChanged)
    Q_PROPERTY(bool banned READ banned NOTIFY profileChanged)
    // "<devices> / <limit>" and whether the limit is reached (amber) or not (blue).
    Q_PROPERTY(QString devicesValue READ devicesValue NOTIFY profileChanged)
    Q_PROPERTY(bool devicesAtLimit READ devicesAtLimit NOTIFY profileChanged)
    // DevicesCard: "<devices> / <limit> devices used" and one row per device, roles
    // key, deviceId, deviceModel, subtitle, icon, thisDevice, removing, removable.
    Q_PROPERTY(QString devicesLine READ devicesLine NOTIFY profileChanged)
    Q_PROPERTY(tarvo::KeyedRowModel *devices READ devices CONSTANT)

    // PlayerCard: one row per available player (roles player, label, iconSource, chosen),
    // the chosen player's description, and the window limit.
    Q_PROPERTY(tarvo::KeyedRowModel *players READ players CONSTANT)
    Q_PROPERTY(QString playerDescription READ playerDescription NOTIFY playerChanged)
    Q_PROPERTY(int maxRivexWindows READ maxRivexWindows NOTIFY maxRivexWindowsChanged)
    // "Check sources before playing": source tiles show whether each source works.
    Q_PROPERTY(bool checkSources READ checkSources NOTIFY checkSourcesChanged)
    // "Switch to another source when one stops": a player window moves on by itself.
    Q_PROPERTY(bool switchSources READ switchSources NOTIFY switchSourcesChanged)
    // Minutes before kick-off a reminder fires, and the choices offered (0, 5, 15, 30).
    Q_PROPERTY(int reminderLead READ reminderLead NOTIFY reminderLeadChanged)
    Q_PROPERTY(QVariantList reminderLeadChoices READ reminderLeadChoices CONSTANT)

    // The not-installed dialog.
    Q_PROPERTY(bool notInstalledOpen READ notInstalledOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString notInstalledTitle READ notInstalledTitle NOTIFY dialogsChanged)
    Q_PROPERTY(QString notInstalledText READ notInstalledText NOTIFY dialogsChanged)
    Q_PROPERTY(bool notInstalledHasDownload READ notInstalledHasDownload NOTIFY dialogsChanged)
    // The removal confirmation.
    Q_PROPERTY(bool confirmRemoveOpen READ confirmRemoveOpen NOTIFY dialogsChanged)
    Q_PROPERTY(QString confirmRemoveText READ confirmRemoveText NOTIFY dialogsChanged)

public:
    explicit AccountPanel(QObject *parent = nullptr);
    ~AccountPanel() override;

    DesktopServices *services() const { return m_services; }
    void setServices(DesktopServices *services);
    SessionController *session() const { return m_session; }
    void setSession(SessionController *session);

    bool signedIn() const { return m_session && m_session->signedIn(); }
    QString profileName() const;
    QString profileInitial() const;
    bool banned() const;
    QString devicesValue() const;
    bool devicesAtLimit() const;
    QString devicesLine() const;
    KeyedRowModel *devices() const { return m_devices; }
    KeyedRowModel *players() const { return m_players; }
    QString playerDescription() const { return externalPlayerDescription(m_externalPlayer); }
    ExternalPlayer externalPlayer() const { return m_externalPlayer; }
    int maxRivexWindows() const { return m_maxRivexWindows; }
    bool checkSources() const { return m_checkSources; }
    Q_INVOKABLE void setCheckSources(bool enabled);
    bool switchSources() const { return m_switchSources; }
    Q_INVOKABLE void setSwitchSources(bool enabled);
    int reminderLead() const;
    QVariantList reminderLeadChoices() const;
    Q_INVOKABLE void setReminderLead(int minutes);
    bool isRemoving(const QString &deviceId) const { return m_removing.contains(deviceId); }

    bool notInstalledOpen() const { return m_notInstalled.has_value(); }
    QString notInstalledTitle() const;
    QString notInstalledText() const;
    bool notInstalledHasDownload() const;
    bool confirmRemoveOpen() const { return m_confirmRemove.has_value(); }
    QString confirmRemoveText() const;

    // The view's actions.
    Q_INVOKABLE void selectPlayer(int player);
    Q_INVOKABLE void selectMaxRivexWindows(int count);
    Q_INVOKABLE void removeDevice(const QString &deviceId);
    // The not-installed dialog closes; with `download` its download page opens.
    Q_INVOKABLE void answerNotInstalled(bool download);
    // The confirmation's answer: 1 "Remove", 0 "Cancel", -1 closed otherwise.
    Q_INVOKABLE void answerRemove(int answer);
    Q_INVOKABLE void showLoginPage() { emit loginRequested(); }
    Q_INVOKABLE void requestLogout() { emit logoutRequested(); }

    // How a player's installation is checked (ExternalPlayerPrefs::isInstalled unless a test
    // sets another).
    using InstalledCheck = std::function<QCoro::Task<bool>(ExternalPlayer)>;
    void setInstalledCheck(InstalledCheck check) { m_installedCheck = std::move(check); }

    // The steps, awaitable for tests. Only the newest choice is stored: an older one whose
    // check ends later is dropped.
    QCoro::Task<> selectPlayerAsync(ExternalPlayer player);
    QCoro::Task<> removeDeviceAsync(Devices device);

    // "—" for none or empty; an ISO 8601 date-time as "5 Mar 2025" in local time; any other
    // text cut to its first 10 characters.
    static QString formatDate(const std::optional<QString> &text);
    // The icon name of a device's platform: laptop_mac, desktop_windows, phone_android,
    // phone_iphone or devices.
    static QString platformIcon(const std::optional<QString> &platform);
    // Where a player's icon comes from: the app's own for the Rivex Player, the desktop's
    // icon theme for outside players.
    static QString playerIconSource(ExternalPlayer player);

signals:
    void servicesChanged();
    void profileChanged();
    void playerChanged();
    void maxRivexWindowsChanged();
    void checkSourcesChanged();
    void switchSourcesChanged();
    void reminderLeadChanged();
    void dialogsChanged();
    // A transient notice for the bottom of the window (every one of this panel's is an error).
    void notice(const QString &text, tarvo::NoticeKind::Kind kind);
    void loginRequested();
    void logoutRequested();

private:
    QCoro::Task<> showNotInstalledDialog(ExternalPlayer player);
    QList<Devices> accountDevices() const;
    qint64 deviceLimit() const;
    void updateDevices();
    void updatePlayers();
    void setMaxRivexWindowsShown(int count);

    QPointer<DesktopServices> m_services;
    QPointer<SessionController> m_session;
    ExternalPlayer m_externalPlayer = ExternalPlayer::builtIn;
    int m_maxRivexWindows = 1;
    bool m_checkSources = true;
    bool m_switchSources = true;
    QSet<QString> m_removing;
    KeyedRowModel *m_devices;
    KeyedRowModel *m_players;
    InstalledCheck m_installedCheck;
    // Counts player choices: a check that ends after a newer choice was made is dropped.
    quint64 m_playerChoice = 0;

    std::optional<ExternalPlayer> m_notInstalled;
    std::shared_ptr<DialogWait> m_notInstalledWait;
    struct RemoveQuestion {
        QString model;
        std::shared_ptr<DialogWait> wait;
        std::shared_ptr<std::optional<bool>> answer;
    };
    std::optional<RemoveQuestion> m_confirmRemove;
};

} // namespace tarvo
