/*
 * Answers from environment variables and one file check whether a session bus already exists, and
 * otherwise sets the address to a value that libraries reject.
 */
#include "platform/session_bus.h"

#include <QFileInfo>

namespace tarvo::platform {

namespace {

constexpr char kDisabledAddress[] = "disabled:";

} // namespace

bool sessionBusReachable(const QProcessEnvironment &environment) {
    const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).trimmed();
    if (!address.isEmpty()) {
        // An address set to "disabled:" counts as unreachable, so calls made after
        // preventSessionBusAutolaunch still answer false.
        return address != QLatin1String(kDisabledAddress);
    }
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty()) {
        return false;
    }
    // A socket, not just any file of that name.
    const QFileInfo bus(runtime + QStringLiteral("/bus"));
    // Any entry that is neither a regular file nor a folder passes, so a socket does.
    return bus.exists() && !bus.isFile() && !bus.isDir();
}

void preventSessionBusAutolaunch() {
    if (!sessionBusReachable()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", kDisabledAddress);
    }
}

} // namespace tarvo::platform
