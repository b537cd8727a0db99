/*
 * Builds this machine's identity for the account service from a one-time device query, falling
 * back to a random identifier kept in preferences. load swallows any exception from the query; it
 * then has no GUID and uses the platform's unknown-device name. A blank GUID gives the persisted
 * fallback, and a blank name gives "Desktop device". The platform word passes through unchanged.
 */
#include "desktop/app/device_identity.h"

namespace tarvo {

DeviceIdentity::DeviceIdentity(QString deviceId, QString deviceModel, QString platform)
    : m_deviceId(std::move(deviceId))
    , m_deviceModel(std::move(deviceModel))
    , m_platform(std::move(platform))
{
}

QString DeviceIdentity::unknownDeviceName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS device");
#else
    return QStringLiteral("Linux device");
#endif
}

QCoro::Task<DeviceIdentity> DeviceIdentity::load(platform::Preferences &preferences,
                                                 platform::DeviceInfoQuery &query, platform::SecureRandom &random,
                                                 QString platformWord)
{
    std::optional<QString> guid;
    QString nameCandidate;
    try {
        const platform::DeviceInfo info = co_await query.query();
        guid = info.systemGuid;
        // The model name is preferred; the computer name is used only when the model name is
        // empty.
        nameCandidate = info.modelName.isEmpty() ? info.computerName : info.modelName;
    } catch (...) {
        guid.reset();
        nameCandidate = unknownDeviceName();
    }

    // Trimmed first, so a GUID made only of spaces counts as missing.
    QString deviceId = guid ? guid->trimmed() : QString();
    if (deviceId.isEmpty()) {
        deviceId = persistedFallbackId(preferences, random);
    }
    QString deviceModel = nameCandidate.trimmed();
    if (deviceModel.isEmpty()) {
        deviceModel = QStringLiteral("Desktop device");
    }
    co_return DeviceIdentity(deviceId, deviceModel, platformWord);
}

QString DeviceIdentity::persistedFallbackId(platform::Preferences &preferences, platform::SecureRandom &random)
{
    // An empty stored value counts as absent and is replaced.
    if (const std::optional<QString> stored = preferences.getString(kFallbackIdKey); stored && !stored->isEmpty()) {
        return *stored;
    }
    // 16 random bytes in hex give a 32-character id. It is stored before returning, so later runs
    // reuse it.
    const QByteArray bytes = random.bytes(16);
    const QString id = QString::fromLatin1(bytes.toHex());
    preferences.setString(kFallbackIdKey, id);
    return id;
}

} // namespace tarvo
