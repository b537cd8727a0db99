#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

namespace tarvo::test {

// A real rivex-player-shell window on the test's X display, playing one page. The shell
// prints the page's window.rivexPlayerState() twice a second (RIVEX_SHELL_REPORT_STATE);
// this keeps the latest one and everything the shell wrote.
class ShellProcess {
public:
    // `unset`: environment variables the shell does not get.
    explicit ShellProcess(const QUrl &pageUri, const QStringList &unset = {});
    ~ShellProcess(); // SIGTERM, then waits for a clean exit

    bool started() const { return m_started; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    // The latest state the page reported (empty before the first).
    QJsonObject state() const { return m_state; }
    // How many state lines have arrived so far.
    int stateReports() const { return m_reports; }
    QByteArray output() const { return m_output; }

    // Runs the event loop (the player server lives in this process) until `done` holds for
    // the latest state, the shell ends, or `timeoutMs` pass. Answers whether `done` held.
    bool waitFor(const std::function<bool(const QJsonObject &)> &done, int timeoutMs);
    // The latest state and the end of the shell's output, for failure messages.
    QByteArray describe() const;
    // Ends the shell; answers whether it exited normally with code 0.
    bool terminate();

private:
    void readOutput();

    QTemporaryDir m_appFolder;
    QProcess m_process;
    bool m_started = false;
    QByteArray m_output;
    QByteArray m_pending; // an incomplete last line
    QJsonObject m_state;
    int m_reports = 0;
};

} // namespace tarvo::test
