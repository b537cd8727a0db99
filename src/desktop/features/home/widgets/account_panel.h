#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/app/dialog_wait.h"
#include "desktop/app/external_player_prefs.h"
#include "desktop/app/session_controller.h"
#include "shared/models/account_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantList>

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

    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // ProfileCard: the name ("User" when missing), its initial ("U" without a name), the ban.
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(QString profileInitial READ profileInitial NOTIFY changed)
    Q_PROPERTY(bool banned READ banned NOTIFY changed)
    // "<devices> / <limit>" and whether the limit is reached (amber) or not (blue).
    Q_PROPERTY(QString devicesValue READ devicesValue NOTIFY changed)
    Q_PROPERTY(bool devicesAtLimit READ devicesAtLimit NOTIFY changed)
    // DevicesCard: "<devices> / <limit> devices used" and one row per device:
    // {deviceId, model, subtitle, icon, thisDevice, removing, removable}.
    Q_PROPERTY(QString devicesLine READ devicesLine NOTIFY changed)
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)

    // PlayerCard: {player, label, iconSource, chosen} per available player, the chosen
    // player's description, and the window limit.
    Q_PROPERTY(QVariantList players READ players NOTIFY changed)
    Q_PROPERTY(QString playerDescription READ playerDescription NOTIFY changed)
    Q_PROPERTY(int maxRivexWindows READ maxRivexWindows NOTIFY changed)
    // "Check sources before playing": source tiles show whether each source works.
    Q_PROPERTY(bool checkSources READ checkSources NOTIFY changed)
    // Minutes before kick-off a reminder fires, and the choices offered (0, 5, 15, 30).
    Q_PROPERTY(int reminderLead READ reminderLead NOTIFY changed)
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
    QVariantList devices() const;
    QVariantList players() const;
    QString playerDescription() const { return externalPlayerDescription(m_externalPlayer); }
    ExternalPlayer externalPlayer() const { return m_externalPlayer; }
    int maxRivexWindows() const { return m_maxRivexWindows; }
    bool checkSources() const { return m_checkSources; }
    Q_INVOKABLE void setCheckSources(bool enabled);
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

    // The steps, awaitable for tests.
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
    void changed();
    void dialogsChanged();
    void notice(const QString &text);
    void loginRequested();
    void logoutRequested();

private:
    QCoro::Task<> showNotInstalledDialog(ExternalPlayer player);
    QList<Devices> accountDevices() const;
    qint64 deviceLimit() const;

    QPointer<DesktopServices> m_services;
    QPointer<SessionController> m_session;
    ExternalPlayer m_externalPlayer = ExternalPlayer::builtIn;
    int m_maxRivexWindows = 1;
    bool m_checkSources = true;
    QSet<QString> m_removing;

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
