/*
 * Gathers a stable machine id, the hardware model and the host name into a DeviceInfo. On macOS
 * the id is the platform UUID and the model comes from sysctl. Elsewhere, the file at
 * m_machineIdPath must hold exactly 32 lowercase hex digits. It is then replaced by an HMAC-SHA256
 * under this app's constant key, so only the derived value reaches systemGuid. A missing or
 * malformed file leaves systemGuid unset and modelName empty, and query() never suspends before it
 * returns.
 */
#include "platform/device_info.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#if defined(Q_OS_MACOS)
#include <sys/sysctl.h>
#endif

namespace tarvo::platform {

namespace {

// Distinguishes this app's id from every other app's use of the same machine id. Not a
// secret: it only keeps ids of different apps apart, as systemd recommends.
constexpr QByteArrayView kAppIdKey = "tarvo-tv-pro/device-id/v1";

// Reads at most 4096 bytes and trims them, so a trailing newline drops away. A file that cannot be
// opened gives an empty string, which callers treat as "no value".
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Uppercase digits, extra text or a 31-digit line all fail, as does a line of 32 '0' characters.
bool isMachineId(const QByteArray &id)
{
    if (id.size() != 32) {
        return false;
    }
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return id != QByteArray(32, '0');
}

} // namespace

SystemDeviceInfoQuery::SystemDeviceInfoQuery(QString machineIdPath, QString dmiProductPath)
    : m_machineIdPath(std::move(machineIdPath))
    , m_dmiProductPath(std::move(dmiProductPath))
{
}

QString SystemDeviceInfoQuery::appSpecificId(const QByteArray &machineId)
{
    const QByteArray mac =
        QMessageAuthenticationCode::hash(machineId, kAppIdKey.toByteArray(), QCryptographicHash::Sha256);
    // The 32-byte MAC is cut to 16 bytes and hex-encoded, giving 32 lowercase digits, the same
    // shape as a machine id.
    return QString::fromLatin1(mac.left(16).toHex());
}

QCoro::Task<DeviceInfo> SystemDeviceInfoQuery::query()
{
    DeviceInfo info;
#if defined(Q_OS_MACOS)
    // QSysInfo reads IOPlatformUUID on macOS.
    const QByteArray uuid = QSysInfo::machineUniqueId();
    if (!uuid.isEmpty()) {
        info.systemGuid = QString::fromLatin1(uuid);
    }
    char model[256] = {};
    // One byte is held back, so the zero-filled buffer stays terminated even when sysctl fills all
    // the space it is given.
    size_t length = sizeof(model) - 1;
    if (sysctlbyname("hw.model", model, &length, nullptr, 0) == 0) {
        info.modelName = QString::fromUtf8(model).trimmed();
    }
    info.computerName = QSysInfo::machineHostName();
#else
    const QByteArray machineId = readSmallFile(m_machineIdPath).toLatin1();
    if (isMachineId(machineId)) {
        info.systemGuid = appSpecificId(machineId);
    }
    info.modelName = readSmallFile(m_dmiProductPath);
    info.computerName = QSysInfo::machineHostName();
#endif
    co_return info;
}

} // namespace tarvo::platform
