// rivex-player-shell: one window that plays a Rivex Player session.
// Usage: rivex-player-shell APP_FOLDER < URL line
#include "platform/session_bus.h"
#include "player_shell/chromium_flags.h"
#include "player_shell/player_window.h"
#include "shared/util/command_line_text.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

namespace {

constexpr char kUsage[] =
    "Usage: rivex-player-shell APP_FOLDER < URL\n"
    "\n"
    "Plays one Rivex Player session in its own window. Tarvo TV Pro starts it once per player\n"
    "window; the page comes from the app's player server on this machine.\n"
    "\n"
    "The session's player page, an http URL on 127.0.0.1 with a port, is read as the first line\n"
    "of standard input: it holds the session's token, which the command line would show to\n"
    "every user of the machine.\n"
    "\n"
    "Arguments:\n"
    "  APP_FOLDER          the shell's folder, as the app passes it\n"
    "  -h, --help          show this text and exit\n"
    "\n"
    "SIGTERM or SIGINT closes the window and ends the program with 0.\n";

// A player URL is short; a longer first line is not one.
constexpr qsizetype kMaxUrlLineBytes = 8192;

void fail(const QString &message) {
    std::fputs(
        tarvo::commandLineRefusal(QStringLiteral("rivex-player-shell"), message).toLocal8Bit().constData(),
        stderr);
}

// The first line of standard input, without its line end; none when the input ends without
// any byte or the line is longer than a player URL can be.
std::optional<QString> readUrlLine() {
    QByteArray line;
    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == '\n')
            break;
        if (line.size() >= kMaxUrlLineBytes)
            return std::nullopt;
        line.append(byte);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Reads the arguments and the player URL before the application object exists, so --help
// needs no display and a wrong command line does not open a window. The player URL, or the
// exit code.
std::variant<QString, int> parseArguments(int argc, char *argv[]) {
    std::optional<QString> appFolder;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == u"--help" || argument == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == u"--player-url" || argument.startsWith(u"--player-url=")) {
            fail(QStringLiteral("the player URL is read from standard input, never from the command line"));
            return 2;
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            fail(QStringLiteral("unknown option '%1'").arg(tarvo::shownArgument(argument)));
            return 2;
        } else if (appFolder) {
            fail(QStringLiteral("unexpected argument '%1'").arg(tarvo::shownArgument(argument)));
            return 2;
        } else {
            appFolder = argument;
        }
    }
    const std::optional<QString> playerUrl = readUrlLine();
    if (!playerUrl) {
        fail(QStringLiteral("the first line of standard input is too long for a player URL"));
        return 2;
    }
    const QUrl url(*playerUrl, QUrl::StrictMode);
    if (!tarvo::shell::isLoopbackPlayerUrl(url)) {
        fail(QStringLiteral("standard input must give an http URL on 127.0.0.1 with a port"));
        return 2;
    }
    return *playerUrl;
}

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the window and the page close cleanly.
void quitOnTermination(QApplication &app) {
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

int main(int argc, char *argv[]) {
    const std::variant<QString, int> parsed = parseArguments(argc, argv);
    if (const int *exitCode = std::get_if<int>(&parsed)) {
        return *exitCode;
    }
    const QUrl url(std::get<QString>(parsed), QUrl::StrictMode);

    // No session bus: the web engine must not try to start one.
    tarvo::platform::preventSessionBusAutolaunch();
    // Chromium would publish the page's video as an MPRIS player of its own, beside the
    // window's: the desktop would show two players, and media keys would reach the video
    // behind the page's back.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            tarvo::shell::withChromiumFeatureDisabled(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                                                      "HardwareMediaKeyHandling"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rivex Player"));
    quitOnTermination(app);

    const bool echoConsole = qEnvironmentVariableIsSet("RIVEX_SHELL_ECHO_CONSOLE");
    // Tests only: the page's playback state twice a second, to stderr ("1") or a file.
    const QString stateReport = qEnvironmentVariable("RIVEX_SHELL_REPORT_STATE");
    std::optional<QDBusConnection> bus;
    if (tarvo::platform::sessionBusReachable()) {
        bus = QDBusConnection::sessionBus();
    }
    tarvo::shell::PlayerWindow window(url, echoConsole, stateReport, bus);
    window.show();
    return app.exec();
}
