/*
 * Makes a socket pair, installs the SIGINT and SIGTERM handler, and watches one end with a
 * notifier. The handler and onReadable() share the pair through a file-level array, and the
 * destructor undoes all of this.
 */
#include "reference_backend/signal_watcher.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::backend {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber) {
    const auto byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do on failure: the loop is then already flooded with wake-ups.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
        // If the pair cannot be made, no handler is installed and isActive() reports false.
        return;
    }
    // Non-blocking ends make the handler's write fail instead of stalling, and let onReadable()
    // stop once the pair is drained.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::onReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    if (!m_notifier) {
        return;
    }
    // Default actions return before the pair is closed, so a late signal cannot write into a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::onReadable() {
    unsigned char byte = 0;
    while (::read(g_pipe[1], &byte, 1) == 1) {
        emit terminationRequested(byte);
    }
}

} // namespace tarvo::backend
