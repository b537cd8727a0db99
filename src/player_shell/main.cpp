// rivex-player-shell: one window that plays a Rivex Player session.
// Usage: rivex-player-shell APP_FOLDER --player-url=URI
#include "player_shell/player_window.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the window and the page close cleanly.
void quitOnTermination(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rivex Player"));

    QString playerUrl;
    const QString prefix = QStringLiteral("--player-url=");
    for (const QString &argument : QApplication::arguments().mid(1)) {
        if (argument.startsWith(prefix)) {
            playerUrl = argument.mid(prefix.size());
        }
    }
    const QUrl url(playerUrl, QUrl::StrictMode);
    if (!tarvo::shell::isLoopbackPlayerUrl(url)) {
        std::fprintf(stderr, "rivex-player-shell: --player-url must be an http URL on 127.0.0.1 with a port\n");
        return 2;
    }
    quitOnTermination(app);

    const bool echoConsole = qEnvironmentVariableIsSet("RIVEX_SHELL_ECHO_CONSOLE");
    // Tests only: the page's playback state twice a second, to stderr ("1") or a file.
    const QString stateReport = qEnvironmentVariable("RIVEX_SHELL_REPORT_STATE");
    tarvo::shell::PlayerWindow window(url, echoConsole, stateReport);
    window.show();
    return app.exec();
}
