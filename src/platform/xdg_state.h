#pragma once

#include <QDir>
#include <QString>

namespace tarvo::platform {

// The user's state folder ($XDG_STATE_HOME, else ~/.local/state; the XDG base directory rules
// ignore a relative XDG_STATE_HOME). Empty when neither that nor a home folder is known.
inline QString xdgStateHome() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME").trimmed();
    if (QDir::isAbsolutePath(state))
        return state;
    const QString home = qEnvironmentVariable("HOME").trimmed();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

} // namespace tarvo::platform
