#pragma once

#include "platform/device_info.h"
#include "platform/preferences.h"
#include "platform/secure_random.h"

#include <QCoroTask>
#include <QString>

namespace tarvo {

// This machine as the account service sees it.
class DeviceIdentity {
public:
    static inline const QString kFallbackIdKey = QStringLiteral("tarvo_desktop_device_id");

    DeviceIdentity() = default;
    DeviceIdentity(QString deviceId, QString deviceModel, QString platform);

    // Never fails because of the device query; throws only when the fallback identifier
    // cannot be stored.
    static QCoro::Task<DeviceIdentity> load(platform::Preferences &preferences, platform::DeviceInfoQuery &query,
                                            platform::SecureRandom &random, QString platformWord);

    const QString &deviceId() const { return m_deviceId; }
    const QString &deviceModel() const { return m_deviceModel; }
    const QString &platform() const { return m_platform; }

    // The name used when the system cannot be asked.
    static QString unknownDeviceName();

private:
    static QString persistedFallbackId(platform::Preferences &preferences, platform::SecureRandom &random);

    QString m_deviceId;
    QString m_deviceModel;
    QString m_platform;
};

} // namespace tarvo
