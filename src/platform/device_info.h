#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tarvo::platform {

// What the system tells about this machine.
struct DeviceInfo {
    std::optional<QString> systemGuid; // a stable machine identifier, when there is one
    QString modelName;                  // hardware model, may be empty
    QString computerName;               // the name the user gave the machine, may be empty
};

class DeviceInfoQuery {
public:
    virtual ~DeviceInfoQuery() = default;
    // May throw when the system cannot be asked.
    virtual QCoro::Task<DeviceInfo> query() = 0;
};

// macOS: the hardware UUID, the model and the computer name.
// Linux: /etc/machine-id keyed into an app-specific id (the raw machine id is never sent),
// the DMI product name and the host name.
class SystemDeviceInfoQuery final : public DeviceInfoQuery {
public:
    // `machineIdPath` and `dmiProductPath` can point elsewhere in tests.
    explicit SystemDeviceInfoQuery(QString machineIdPath = QStringLiteral("/etc/machine-id"),
                                   QString dmiProductPath = QStringLiteral("/sys/class/dmi/id/product_name"));

    QCoro::Task<DeviceInfo> query() override;

    // HMAC-SHA256 of the machine id under this app's key, first 16 bytes as 32 hex digits.
    static QString appSpecificId(const QByteArray &machineId);

private:
    QString m_machineIdPath;
    QString m_dmiProductPath;
};

} // namespace tarvo::platform
