#pragma once

#include <QProcessEnvironment>

namespace tarvo::platform {

// Whether a D-Bus session bus can be reached without starting one: its address is set
// (DBUS_SESSION_BUS_ADDRESS), or the per-user bus socket exists ($XDG_RUNTIME_DIR/bus).
// Without either, libdbus and GLib would try to autolaunch a bus with dbus-launch, which
// fails (and says so on the terminal) wherever there is no desktop session. Features that
// use the session bus ask this first and do without when it is false.
bool sessionBusReachable(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Where no session bus is reachable, sets this process's bus address to "disabled:", an
// address every D-Bus library refuses at once: connections that are made regardless (the
// toolkit's accessibility bridge connects on its own) fail quietly instead of autolaunching
// a bus. Child processes inherit it, so they do not try either. Call before the application
// object exists.
void preventSessionBusAutolaunch();

} // namespace tarvo::platform
