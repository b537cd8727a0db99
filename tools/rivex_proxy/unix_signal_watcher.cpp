/*
 * Installs a SIGINT and SIGTERM handler that writes the signal number into one end of a socket
 * pair. A notifier on the other end reads it back on the event loop and emits
 * terminationRequested.
 */
#include "unix_signal_watcher.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo {

namespace {

int g_fds[2] = {-1, -1};

extern "C" void onTerminationSignal(int number) {
    const char byte = char(number);
    // Nothing but write(2) is safe here; a full pipe just means a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        qFatal("rivex-proxy: socketpair failed");
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &UnixSignalWatcher::onReadable);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void UnixSignalWatcher::onReadable() {
    char byte = 0;
    // Reads one byte per wake-up; the handler narrowed the signal number to a char, and it is
    // widened back here.
    if (::read(g_fds[1], &byte, 1) == 1)
        emit terminationRequested(int(byte));
}

} // namespace tarvo
