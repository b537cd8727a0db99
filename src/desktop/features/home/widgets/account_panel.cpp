/*
 * Backs the account screen with state the QML view reads: the signed-in profile, a keyed row model
 * of the account's devices, a row model of this platform's players, and playback and reminder
 * settings. setServices() loads the settings once from preferences, and setSession() follows the
 * session's changed signal to rebuild the profile and device rows. Most setting actions write
 * through a preference helper, read the stored value back, and emit the notify signal; a throwing
 * write becomes a notice() error. Player choice and device removal are coroutines that suspend on
 * a DialogWait while the view shows the not-installed or confirmation dialog. answerNotInstalled()
 * or answerRemove() resumes them.
 */
#include "desktop/features/home/widgets/account_panel.h"

#include "desktop/app/player_icon_provider.h"

#include "desktop/features/player/source_health.h"

#include "desktop/features/home/widgets/match_card_layout.h"
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"
#include "shared/api/api_session_expired_exception.h"
#include "shared/util/errors.h"
#include "shared/util/iso_date_time.h"

namespace tarvo {

// The string after each role list names the role that keys a row. updatePlayers() runs here so the
// player list exists before any services arrive, with the built-in default marked chosen.
AccountPanel::AccountPanel(QObject *parent)
    : QObject(parent)
    , m_devices(
          new KeyedRowModel({QStringLiteral("key"), QStringLiteral("deviceId"), QStringLiteral("deviceModel"),
                             QStringLiteral("subtitle"), QStringLiteral("icon"), QStringLiteral("thisDevice"),
                             QStringLiteral("removing"), QStringLiteral("removable")},
                            QStringLiteral("key"), this))
    , m_players(new KeyedRowModel({QStringLiteral("player"), QStringLiteral("label"),
                                   QStringLiteral("iconSource"), QStringLiteral("chosen")},
                                  QStringLiteral("player"), this))
    , m_installedCheck(&ExternalPlayerPrefs::isInstalled) {
    updatePlayers();
}

AccountPanel::~AccountPanel() {
    // Flows still waiting for a dialog's answer end (unanswered) instead of waiting forever.
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_notInstalledWait, {})) {
        wait->finish();
    }
    // Each member is cleared before its wait finishes, so nothing resumed finds the dialog still
    // open. The removal flow, having no answer, removes nothing.
    if (const std::optional<RemoveQuestion> question = std::exchange(m_confirmRemove, std::nullopt)) {
        question->wait->finish();
    }
}

void AccountPanel::setServices(DesktopServices *services) {
    // A null pointer skips the reload and keeps the earlier values, but every notify signal is
    // still emitted so the view re-reads.
    if (m_services == services) {
        return;
    }
    m_services = services;
    if (m_services) {
        // Read once: later changes come only through this panel's own actions.
        m_externalPlayer = ExternalPlayerPrefs::load(m_services->preferences());
        m_maxRivexWindows = RivexPlayerWindowPrefs::loadMaxWindows(m_services->preferences());
        m_checkSources = SourceHealthBoard::enabled(m_services->preferences());
        m_switchSources = RivexPlayerWindowPrefs::switchSources(m_services->preferences());
    }
    emit servicesChanged();
    emit playerChanged();
    emit maxRivexWindowsChanged();
    emit checkSourcesChanged();
    emit switchSourcesChanged();
    emit reminderLeadChanged();
    updatePlayers();
    updateDevices(); // which row is this device
}

void AccountPanel::setSession(SessionController *session) {
    if (m_session == session) {
        return;
    }
    if (m_session) {
        // Drops every connection from the old session to this panel, so a replaced session no
        // longer refreshes it.
        disconnect(m_session, nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        // Any session change may alter the account, so both the profile properties and the device
        // rows are rebuilt.
        connect(m_session, &SessionController::changed, this, [this] {
            emit profileChanged();
            updateDevices();
        });
    }
    // servicesChanged is also the session property's notify signal.
    emit servicesChanged();
    emit profileChanged();
    updateDevices();
}

QList<Devices> AccountPanel::accountDevices() const {
    // Empty without a session or account. devicesValue then reads "0 / 0" and devicesAtLimit is
    // true.
    if (!m_session || !m_session->account()) {
        return {};
    }
    return m_session->account()->devices.value_or(QList<Devices>());
}

qint64 AccountPanel::deviceLimit() const {
    // A missing limit reads as 0.
    return m_session && m_session->account() ? m_session->account()->deviceLimit.value_or(0) : 0;
}

QString AccountPanel::profileName() const {
    if (!m_session || !m_session->account() || !m_session->account()->name) {
        return QStringLiteral("User");
    }
    return *m_session->account()->name;
}

QString AccountPanel::profileInitial() const {
    const QString name =
        m_session && m_session->account() ? m_session->account()->name.value_or(QString()) : QString();
    // Only the first character is taken and upper-cased: "ana" gives "A".
    return name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper();
}

bool AccountPanel::banned() const {
    // Comparing with true treats a missing flag as not banned.
    return m_session && m_session->account() && m_session->account()->isBanned == true;
}

QString AccountPanel::devicesValue() const {
    return QStringLiteral("%1 / %2").arg(accountDevices().size()).arg(deviceLimit());
}

bool AccountPanel::devicesAtLimit() const {
    // With a limit of 3, three devices count as at the limit. A missing limit (0) makes any count,
    // even none, reach it.
    return accountDevices().size() >= deviceLimit();
}

QString AccountPanel::devicesLine() const {
    return devicesValue() + QStringLiteral(" devices used");
}

void AccountPanel::updateDevices() {
    // Without services the own id is empty. thisDevice needs the device to carry an id equal to
    // this one.
    const QString ownId = m_services ? m_services->identity().deviceId() : QString();
    QList<QVariantMap> rows;
    for (const Devices &device : accountDevices()) {
        const QString id = device.deviceId.value_or(QString());
        const bool thisDevice = device.deviceId && id == ownId;
        const bool removing = device.deviceId && m_removing.contains(id);
        const QString model = device.deviceModel.value_or(QStringLiteral("Unknown Device"));
        // For example, "windows  ·  5 Mar 2025"; a missing platform shows "unknown".
        const QString subtitle = device.platform.value_or(QStringLiteral("unknown")) +
                                 QStringLiteral("  \u00B7  ") + formatDate(device.lastActive);
        // The role names match those given to m_devices in the constructor. The key is the model's
        // key role, "id:<id>" for devices with an id.
        rows << QVariantMap{
            // A device without an id is told apart by what it shows.
            {QStringLiteral("key"), device.deviceId ? QStringLiteral("id:") + id
                                                    : QStringLiteral("shown:") + model + u'\n' + subtitle},
            {QStringLiteral("deviceId"), id},
            {QStringLiteral("deviceModel"), model},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("icon"), platformIcon(device.platform)},
            {QStringLiteral("thisDevice"), thisDevice},
            {QStringLiteral("removing"), removing},
            // A device without an id cannot be named to the service.
            {QStringLiteral("removable"), !thisDevice && !removing && device.deviceId.has_value()},
        };
    }
    // Replaces the whole list with the rebuilt rows.
    m_devices->setRows(std::move(rows));
}

QString AccountPanel::playerIconSource(ExternalPlayer player) {
    switch (player) {
    case ExternalPlayer::builtIn:
        return QStringLiteral("qrc:/Tarvo/App/assets/images/icon_app.png");
    case ExternalPlayer::vlc:
        return PlayerIconProvider::iconSource(QStringLiteral("vlc"));
    case ExternalPlayer::mpvNet:
        return PlayerIconProvider::iconSource(QStringLiteral("mpv"));
    }
    // Reached only for a value outside the listed enumerators, and gives no icon.
    return {};
}

void AccountPanel::updatePlayers() {
    QList<QVariantMap> rows;
    // Only players offered on this platform get a row. chosen marks the one equal to
    // m_externalPlayer.
    for (const ExternalPlayer player : ExternalPlayerPrefs::availableForPlatform()) {
        rows << QVariantMap{{QStringLiteral("player"), int(player)},
                            {QStringLiteral("label"), externalPlayerLabel(player)},
                            {QStringLiteral("iconSource"), playerIconSource(player)},
                            {QStringLiteral("chosen"), player == m_externalPlayer}};
    }
    m_players->setRows(std::move(rows));
}

QString AccountPanel::formatDate(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) {
        return QStringLiteral("\u2014");
    }
    // For example, an ISO date-time on 5 March shows as "5 Mar 2025" after conversion to local
    // time. Text the parser rejects is cut to ten characters, the length of a YYYY-MM-DD prefix.
    if (const std::optional<QDateTime> moment = parseIsoDateTime(*text)) {
        const QDate date = moment->toLocalTime().date();
        return QStringLiteral("%1 %2 %3")
            .arg(date.day())
            .arg(MatchCardLayout::monthAbbreviation(date.month()))
            .arg(date.year());
    }
    return text->left(10);
}

QString AccountPanel::platformIcon(const std::optional<QString> &platform) {
    // Lower-cased, so "Windows" and "windows" give the same icon. A missing or unknown platform
    // gives "devices".
    const QString name = platform.value_or(QString()).toLower();
    if (name == u"mac") {
        return QStringLiteral("laptop_mac");
    }
    if (name == u"windows") {
        return QStringLiteral("desktop_windows");
    }
    if (name == u"android") {
        return QStringLiteral("phone_android");
    }
    if (name == u"ios") {
        return QStringLiteral("phone_iphone");
    }
    return QStringLiteral("devices");
}

void AccountPanel::selectPlayer(int player) {
    // The int comes from QML. Values below 0 or above mpvNet's value are dropped before the cast.
    if (player < 0 || player > int(ExternalPlayer::mpvNet)) {
        return;
    }
    // The returned coroutine is not kept; the view learns the outcome through playerChanged(),
    // notice() or the dialog signals.
    selectPlayerAsync(ExternalPlayer(player));
}

QCoro::Task<> AccountPanel::selectPlayerAsync(ExternalPlayer player) {
    QPointer<AccountPanel> self(this);
    // Bumped before any await. Choose A (choice 1), then B (choice 2): if A's check ends last, 1
    // differs from 2 and A stops. The QPointer catches the panel being destroyed meanwhile.
    const quint64 choice = ++m_playerChoice;
    // The built-in player needs no installation check and goes straight to saving.
    if (player != ExternalPlayer::builtIn) {
        const bool installed = co_await m_installedCheck(player);
        if (!self || choice != m_playerChoice) {
            co_return; // gone, or the user has chosen again since
        }
        if (!installed) {
            // A player that is not installed is not saved. The flow waits for the dialog to close,
            // then ends with the earlier choice kept.
            co_await showNotInstalledDialog(player);
            co_return;
        }
    }
    // Services may be gone by now, and without them there is nowhere to save, so nothing changes.
    if (!m_services) {
        co_return;
    }
    try {
        ExternalPlayerPrefs::save(m_services->preferences(), player);
    } catch (const std::exception &error) {
        // The choice stays what the store holds.
        emit notice(QStringLiteral("Could not save the player choice: ") + tarvo::errorText(error),
                    NoticeKind::Error);
        co_return;
    }
    // The in-memory choice and its row change only after a successful save, and only when the
    // choice actually differs.
    if (player != m_externalPlayer) {
        m_externalPlayer = player;
        updatePlayers();
        emit playerChanged();
    }
}

QString AccountPanel::notInstalledTitle() const {
    // Empty while no dialog is open; the view re-reads it on dialogsChanged().
    return m_notInstalled ? externalPlayerLabel(*m_notInstalled) + QStringLiteral(" မတွေ့ပါ") : QString();
}

QString AccountPanel::notInstalledText() const {
    if (!m_notInstalled) {
        return {};
    }
    return externalPlayerLabel(*m_notInstalled) + QStringLiteral(" ကို ဒီစက်မှာ install မလုပ်ရသေးပါ။\n") +
           QStringLiteral("Download လုပ်ပြီး install လုပ်ပါ၊ ထို့နောက် ထပ်ရွေးချယ်ပါ။");
}

bool AccountPanel::notInstalledHasDownload() const {
    // The download button is offered only when the player has a known download page.
    return m_notInstalled && externalPlayerDownloadPage(*m_notInstalled).has_value();
}

QCoro::Task<> AccountPanel::showNotInstalledDialog(ExternalPlayer player) {
    // A dialog still open from an earlier choice is closed as declined first, ending that flow
    // before this one takes the slot.
    if (m_notInstalledWait) {
        answerNotInstalled(false);
    }
    const auto wait = std::make_shared<DialogWait>();
    m_notInstalledWait = wait;
    m_notInstalled = player;
    emit dialogsChanged();
    // Suspends until answerNotInstalled() or the destructor finishes this wait.
    co_await wait->wait();
}

void AccountPanel::answerNotInstalled(bool download) {
    if (!m_notInstalled) {
        return;
    }
    // The player is saved before reset() because the download page is looked up from it
    // afterwards.
    const ExternalPlayer player = *m_notInstalled;
    m_notInstalled.reset();
    emit dialogsChanged();
    // std::exchange empties the member first, so a later dialog cannot be finished by this answer.
    if (const std::shared_ptr<DialogWait> wait = std::exchange(m_notInstalledWait, {})) {
        wait->finish();
    }
    if (download && m_services) {
        if (const std::optional<QString> page = externalPlayerDownloadPage(player)) {
            m_services->openUrl(QUrl(*page));
        }
    }
}

void AccountPanel::selectMaxRivexWindows(int count) {
    if (!m_services) {
        return;
    }
    try {
        RivexPlayerWindowPrefs::saveMaxWindows(m_services->preferences(), count);
    } catch (const std::exception &error) {
        emit notice(QStringLiteral("Could not save the window limit: ") + tarvo::errorText(error),
                    NoticeKind::Error);
    }
    // The window count is not range-checked here. The value read back from the store is shown, so
    // after a failed write the view reverts to what is stored.
    setMaxRivexWindowsShown(RivexPlayerWindowPrefs::loadMaxWindows(m_services->preferences()));
}

void AccountPanel::setMaxRivexWindowsShown(int count) {
    if (count != m_maxRivexWindows) {
        m_maxRivexWindows = count;
        emit maxRivexWindowsChanged();
    }
}

void AccountPanel::setCheckSources(bool enabled) {
    if (!m_services) {
        return;
    }
    try {
        SourceHealthBoard::setEnabled(m_services->preferences(), enabled);
    } catch (const std::exception &error) {
        emit notice(QStringLiteral("Could not save the setting: ") + tarvo::errorText(error),
                    NoticeKind::Error);
    }
    // The shown value comes from a fresh read of the store after the write, not from enabled.
    m_checkSources = SourceHealthBoard::enabled(m_services->preferences());
    // Also when nothing changed: the switch may show a value the store refused.
    emit checkSourcesChanged();
}

void AccountPanel::setSwitchSources(bool enabled) {
    if (!m_services) {
        return;
    }
    try {
        RivexPlayerWindowPrefs::setSwitchSources(m_services->preferences(), enabled);
    } catch (const std::exception &error) {
        emit notice(QStringLiteral("Could not save the setting: ") + tarvo::errorText(error),
                    NoticeKind::Error);
    }
    m_switchSources = RivexPlayerWindowPrefs::switchSources(m_services->preferences());
    // Emitted whether or not the value changed, for the same reason as in setCheckSources().
    emit switchSourcesChanged();
}

int AccountPanel::reminderLead() const {
    // Without services, the reminders' default lead is shown.
    return m_services ? m_services->reminders().leadMinutes() : KickoffReminders::kDefaultLeadMinutes;
}

QVariantList AccountPanel::reminderLeadChoices() const {
    QVariantList out;
    for (const int minutes : KickoffReminders::leadChoices()) {
        // 0 is labelled "At kick-off", and others "<n> min": 15 gives "15 min".
        out << QVariantMap{{QStringLiteral("minutes"), minutes},
                           {QStringLiteral("label"), minutes == 0 ? QStringLiteral("At kick-off")
                                                                  : QStringLiteral("%1 min").arg(minutes)}};
    }
    return out;
}

void AccountPanel::setReminderLead(int minutes) {
    if (!m_services) {
        return;
    }
    try {
        m_services->setReminderLead(minutes);
    } catch (const std::exception &error) {
        emit notice(QStringLiteral("Could not save the setting: ") + tarvo::errorText(error),
                    NoticeKind::Error);
    }
    // Emitted even after a failure, so the view re-reads the lead from the reminders.
    emit reminderLeadChanged();
}

void AccountPanel::removeDevice(const QString &deviceId) {
    // Only an id present in the current account list starts a removal; unknown ids are ignored.
    for (const Devices &device : accountDevices()) {
        if (device.deviceId && *device.deviceId == deviceId) {
            removeDeviceAsync(device);
            return;
        }
    }
}

QString AccountPanel::confirmRemoveText() const {
    if (!m_confirmRemove) {
        return {};
    }
    return QStringLiteral("Remove \"%1\" from your account?\nIt will need to sign in again.")
        .arg(m_confirmRemove->model);
}

void AccountPanel::answerRemove(int answer) {
    if (!m_confirmRemove) {
        return;
    }
    // The question is copied out before reset(), so its shared wait and answer outlive the cleared
    // member.
    const RemoveQuestion question = *m_confirmRemove;
    m_confirmRemove.reset();
    // Any negative answer leaves the shared optional unset, and the waiting flow treats that like
    // a cancel.
    if (answer >= 0) {
        *question.answer = answer == 1;
    }
    emit dialogsChanged();
    question.wait->finish();
}

QCoro::Task<> AccountPanel::removeDeviceAsync(Devices device) {
    // A device without an id cannot be named to the service, so it is ignored.
    if (!device.deviceId) {
        co_return;
    }
    const QString id = *device.deviceId;
    if (m_confirmRemove) {
        answerRemove(-1); // one question at a time
    }
    QPointer<AccountPanel> self(this);
    // The answer sits behind a shared pointer, so answerRemove() can set it after the member is
    // cleared and this frame still reads it.
    RemoveQuestion question{device.deviceModel.value_or(QStringLiteral("this device")),
                            std::make_shared<DialogWait>(), std::make_shared<std::optional<bool>>()};
    m_confirmRemove = question;
    emit dialogsChanged();
    co_await question.wait->wait();
    // Proceeds only on an explicit "Remove". It also stops if the panel is gone, the services
    // vanished during the wait, or a removal of the same id is already running.
    if (!self || *question.answer != true || !m_services || m_removing.contains(id)) {
        co_return;
    }

    // Kept in locals, so later setServices() or setSession() calls do not change which objects
    // this removal uses.
    QPointer<DesktopServices> services = m_services;
    QPointer<SessionController> session = m_session;
    // Marked before the request so the row shows it as removing and is no longer removable.
    m_removing.insert(id);
    updateDevices();
    std::optional<QString> failure;
    bool expired = false;
    try {
        // The reply is not examined: the refreshed list tells what happened.
        co_await services->accountApi().removeDevice(id);
        // The profile is refreshed only while both the panel and the session still exist.
        if (self && session) {
            co_await session->refreshProfile();
        }
    } catch (const ApiSessionExpiredException &error) {
        // The expired case is remembered apart from other failures so the local sign-out can run
        // after the notice.
        failure = tarvo::errorText(error);
        expired = true;
    } catch (const std::exception &error) {
        failure = tarvo::errorText(error);
    }
    // If the panel was destroyed during the request, nothing more is touched.
    if (!self) {
        co_return;
    }
    if (failure) {
        emit notice(QStringLiteral("Failed to remove device: ") + *failure, NoticeKind::Error);
    }
    // The removing mark is cleared whether the request worked or failed.
    m_removing.remove(id);
    updateDevices();
    if (expired && session) {
        // The service has forgotten this session: sign out here too.
        co_await session->logout(/*localOnly=*/true);
    }
}

} // namespace tarvo
