#pragma once

#include "desktop/features/player/rivex_player/rivex_player_log.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarvo {

// A player shell found on disk: the program to run and its application folder.
struct ElectronShell {
    QString executable;
    QString appDirectory;

    bool operator==(const ElectronShell &) const = default;
};

// Finds the player shell, starts it for one player page and can close its window again.
// One launcher runs at most one shell process at a time.
//
// An application folder qualifies when it holds the marker file (macOS: the shell app's
// "main.js"; Linux: "rivex-player-shell.marker") and the program inside it exists.
class RivexElectronShellLauncher : public QObject {
    Q_OBJECT
public:
    // `candidateDirectories`: the folders searched, in order; none searches the platform's
    // usual places (defaultCandidateDirectories()).
    explicit RivexElectronShellLauncher(RivexPlayerLog log = {},
                                        std::optional<QStringList> candidateDirectories = std::nullopt,
                                        QObject *parent = nullptr);
    // A running shell is left running: its window belongs to the user.
    ~RivexElectronShellLauncher() override;

    // Starts the shell with the application folder as its one argument, writes the URI as one
    // line to its standard input (the token stays off the command line), and returns as
    // soon as the process runs. Throws UnsupportedError("Rivex Player Electron shell was not
    // found") when no shell is found, and the start error when the program cannot run. A
    // process this launcher still holds is terminated first.
    QCoro::Task<> launch(QUrl uri);
    // Sends SIGTERM to the running shell, if any, and forgets it without waiting.
    void close();

    QCoro::Task<std::optional<ElectronShell>> findElectronShell() const;
    QStringList candidateElectronAppDirectories() const { return m_candidates; }

    // macOS: <exe>/../Resources/player_shell/electron, ./player_shell/electron,
    // ./../../rivexplay/player_shell/electron. Linux: <exe dir>/player_shell (the build tree),
    // <exe dir>/../libexec/tarvo-tv-pro (the installed tree, cmake/install_layout.cmake), then
    // ./player_shell.
    static QStringList defaultCandidateDirectories();
    // The same for a program in `executableDirectory` run from `workingDirectory`.
    static QStringList candidateDirectoriesFor(const QString &executableDirectory,
                                               const QString &workingDirectory);
    static QString markerPathIn(const QString &appDirectory);
    static QString programPathIn(const QString &appDirectory);

    // The process id of the shell this launcher holds, if any.
    std::optional<qint64> runningPid() const;

signals:
    // A shell process of this launcher ended (by itself or after close()).
    void shellExited(qint64 pid, int exitCode);

private:
    void forgetIfCurrent(QProcess *process);

    RivexPlayerLog m_log;
    QStringList m_candidates;
    QPointer<QProcess> m_process;
};

} // namespace tarvo
