/*
 * Finds a player shell program in a list of candidate folders and runs it for one player page.
 * findElectronShell() walks m_candidates in order: it requires the marker file first and then the
 * program, and logs each step. launch() takes the first match and terminates any process it still
 * holds through close(). It starts the new process with the application folder as its argument,
 * waits until it has started or failed, and writes the URI to its standard input. A finished
 * handler logs the exit, clears m_process through forgetIfCurrent() when it is still the one held,
 * emits shellExited with the pid captured at start, and schedules deletion.
 */
#include "desktop/features/player/rivex_player/rivex_electron_shell_launcher.h"

#include "desktop/features/player/rivex_player/wakeup.h"
#include "shared/util/errors.h"

#include "install_layout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tarvo {

namespace {

// Converts to a JSON string through the UTF-8 standard string.
json::OrderedJson text(const QString &value) {
    return value.toStdString();
}

} // namespace

RivexElectronShellLauncher::RivexElectronShellLauncher(RivexPlayerLog log,
                                                       std::optional<QStringList> candidateDirectories,
                                                       QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
    , m_candidates(candidateDirectories ? std::move(*candidateDirectories) : defaultCandidateDirectories()) {}

RivexElectronShellLauncher::~RivexElectronShellLauncher() = default;

QStringList RivexElectronShellLauncher::defaultCandidateDirectories() {
    // Without an application instance, the executable folder is empty, and the candidates relative
    // to it are left out.
    return candidateDirectoriesFor(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                                : QString(),
                                   QDir::currentPath());
}

QStringList RivexElectronShellLauncher::candidateDirectoriesFor(const QString &executableDirectory,
                                                                const QString &workingDirectory) {
    QStringList candidates;
#if defined(Q_OS_MACOS)
    if (!executableDirectory.isEmpty()) {
        // path() of the executable folder is its parent, e.g. ".../X.app/Contents/MacOS" gives
        // ".../X.app/Contents".
        const QString first =
            QFileInfo(executableDirectory).path() + QStringLiteral("/Resources/player_shell/electron");
        candidates << first;
    }
    candidates << workingDirectory + QStringLiteral("/player_shell/electron")
               << workingDirectory + QStringLiteral("/../../rivexplay/player_shell/electron");
#else
    if (!executableDirectory.isEmpty()) {
        // cleanPath resolves the ".." parts of the installed layout's relative folder.
        candidates << executableDirectory + QStringLiteral("/player_shell")
                   << QDir::cleanPath(executableDirectory + u'/' +
                                      QString::fromUtf8(install::kShellDirFromPrograms));
    }
    candidates << workingDirectory + QStringLiteral("/player_shell");
#endif
    return candidates;
}

QString RivexElectronShellLauncher::markerPathIn(const QString &appDirectory) {
#if defined(Q_OS_MACOS)
    return appDirectory + QStringLiteral("/main.js");
#else
    return appDirectory + QStringLiteral("/rivex-player-shell.marker");
#endif
}

QString RivexElectronShellLauncher::programPathIn(const QString &appDirectory) {
#if defined(Q_OS_MACOS)
    return appDirectory +
           QStringLiteral("/node_modules/electron/dist/RivexPlay.app/Contents/MacOS/RivexPlay");
#else
    return appDirectory + QStringLiteral("/rivex-player-shell");
#endif
}

QCoro::Task<std::optional<ElectronShell>> RivexElectronShellLauncher::findElectronShell() const {
    for (const QString &directory : m_candidates) {
        const QString marker = markerPathIn(directory);
        const QFileInfo markerInfo(marker);
        // A folder that happens to have the marker's name does not qualify.
        const bool hasMain = markerInfo.exists() && markerInfo.isFile();
        m_log.write(QStringLiteral("shell-candidate"), {{QStringLiteral("appDirectory"), text(directory)},
                                                        {QStringLiteral("mainJs"), text(marker)},
                                                        {QStringLiteral("hasMain"), hasMain}});
        if (!hasMain) {
            continue;
        }
        const QString executable = programPathIn(directory);
        const bool exists = QFileInfo::exists(executable);
        m_log.write(QStringLiteral("shell-candidate"),
                    {{QStringLiteral("executable"), text(executable)}, {QStringLiteral("exists"), exists}});
        if (exists) {
            // The first candidate with both the marker and the program wins; later ones are not
            // checked.
            co_return ElectronShell{executable, directory};
        }
    }
    co_return std::nullopt;
}

std::optional<qint64> RivexElectronShellLauncher::runningPid() const {
    // The QPointer becomes null once the process object is deleted.
    if (!m_process || m_process->state() == QProcess::NotRunning) {
        return std::nullopt;
    }
    return m_process->processId();
}

QCoro::Task<> RivexElectronShellLauncher::launch(QUrl uri) {
    const QString uriText = uri.toString(QUrl::FullyEncoded);
    const std::optional<ElectronShell> shell = co_await findElectronShell();
    if (!shell) {
        m_log.write(QStringLiteral("shell-missing"), {{QStringLiteral("uri"), text(uriText)}});
        throw UnsupportedError(QStringLiteral("Rivex Player Electron shell was not found"));
    }
    // Any held shell is asked to terminate before the new one starts, so at most one is held.
    close();
    m_log.write(QStringLiteral("shell-start"), {{QStringLiteral("executable"), text(shell->executable)},
                                                {QStringLiteral("appDirectory"), text(shell->appDirectory)},
                                                {QStringLiteral("uri"), text(uriText)}});

    // The process object has no parent: the window outlives this launcher when nobody closes
    // it, and a QProcess destroyed while running would kill it.
    auto *process = new QProcess();
    process->setProgram(shell->executable);
    // The session address carries its token: it goes through the shell's standard input,
    // which only this app can write, never on the command line that every user can read.
    process->setArguments({shell->appDirectory});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    QPointer<RivexElectronShellLauncher> self(this);
    const RivexPlayerLog log = m_log;
    // The pid is saved at start because the finished handler runs after the process is gone.
    auto pid = std::make_shared<qint64>(0);
    connect(process, &QProcess::finished, process,
            [self, log, process, pid](int exitCode, QProcess::ExitStatus status) {
                // A shell ended by a signal reports the negated signal number.
                const int code = status == QProcess::CrashExit ? -exitCode : exitCode;
                log.write(QStringLiteral("shell-exit"), {{QStringLiteral("exitCode"), code}});
                if (self) {
                    // The launcher may have been destroyed or may hold a newer process;
                    // forgetIfCurrent() then leaves the held one alone.
                    self->forgetIfCurrent(process);
                    emit self->shellExited(*pid, code);
                }
                process->deleteLater();
            });

    // Wait for either outcome: running, or the failure (which emits no "started"). A shell
    // may start and end before this coroutine runs again, so the wait is level-triggered.
    const Wakeup settled;
    auto started = std::make_shared<bool>(false);
    connect(process, &QProcess::started, process, [settled, started, pid, process] {
        *pid = process->processId();
        *started = true;
        settled.notify();
    });
    // State changes also wake the wait, which is how a failed start ends the loop without a
    // "started" signal.
    connect(process, &QProcess::stateChanged, process, [settled] { settled.notify(); });
    // Only standard input is opened; output and errors go to the null device.
    process->start(QIODevice::WriteOnly);
    // The conditions are checked again after every wake, so a notification that came before the
    // wait is not lost.
    while (!*started && process->state() == QProcess::Starting) {
        co_await settled.wait();
    }
    if (!*started) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw GeneralException(QStringLiteral("Cannot start the Rivex Player shell (") + shell->executable +
                               QStringLiteral("): ") + reason);
    }
    // A shell that has already ended reads nothing; the write then fails quietly.
    process->write(uriText.toUtf8() + '\n');
    // Closing the channel marks the end of input after the one URI line.
    process->closeWriteChannel();
    // The process is held only once it has started; a failed start leaves m_process unchanged
    // after close() cleared it.
    m_process = process;
    m_log.write(QStringLiteral("shell-pid"), {{QStringLiteral("pid"), *pid}});
}

void RivexElectronShellLauncher::close() {
    QPointer<QProcess> process = m_process;
    // The pointer is cleared before terminate(), so the finished handler's forgetIfCurrent() finds
    // nothing to clear; the call does not wait for the exit.
    m_process.clear();
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
    }
}

void RivexElectronShellLauncher::forgetIfCurrent(QProcess *process) {
    if (m_process == process) {
        m_process.clear();
    }
}

} // namespace tarvo
