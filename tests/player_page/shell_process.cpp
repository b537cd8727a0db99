/*
 * Starts the player shell with its console echo and state reports switched on, hands it the page
 * address on standard input, and gathers its standard error as it arrives. readOutput splits that
 * stream into lines: all of the text is kept for describe(), and each "state: " line's JSON
 * becomes the latest state. waitFor polls that state while running the event loop, which is what
 * lets the readyReadStandardError signal deliver new output. terminate, also called by the
 * destructor, ends the process and falls back to kill.
 */
#include "shell_process.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QTest>

#include <unistd.h>

namespace tarvo::test {

ShellProcess::ShellProcess(const QUrl &pageUri, const QStringList &unset) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        env.remove(name);
    env.insert(QStringLiteral("RIVEX_SHELL_ECHO_CONSOLE"), QStringLiteral("1"));
    env.insert(QStringLiteral("RIVEX_SHELL_REPORT_STATE"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a real window on the test's X display
    // Chromium refuses to run as root with its sandbox, so the sandbox is switched off only when
    // the test runs as root.
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is discarded; the state, console and title lines are all read from standard
    // error.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { readOutput(); });
    // The page address goes in on standard input, as the app hands it over.
    m_process.start(QStringLiteral(TARVO_PLAYER_SHELL_PATH), {m_appFolder.path()});
    // If the start fails, nothing is written and m_started stays false, so terminate reports
    // failure.
    m_started = m_process.waitForStarted(30000);
    if (m_started) {
        m_process.write(pageUri.toString(QUrl::FullyEncoded).toUtf8() + '\n');
        // Closing the write channel gives the shell end of file right after the one address line.
        m_process.closeWriteChannel();
    }
}

ShellProcess::~ShellProcess() {
    terminate();
}

bool ShellProcess::terminate() {
    if (m_process.state() == QProcess::NotRunning)
        return m_started && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }
    // Picks up the stderr that arrived before the exit, so the final state and output are not
    // lost.
    readOutput();
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void ShellProcess::readOutput() {
    const QByteArray chunk = m_process.readAllStandardError();
    m_output += chunk;
    m_pending += chunk;
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(newline);
        // Bytes after the last newline wait in m_pending: the chunk "state: {\"a\":1}\nsta" yields
        // one state and keeps "sta".
        m_pending.remove(0, newline + 1);
        if (!line.startsWith("state: "))
            continue;
        // The 7 skips "state: "; JSON that is not an object leaves the state and the report count
        // unchanged.
        const QJsonDocument document = QJsonDocument::fromJson(line.mid(7));
        if (document.isObject()) {
            m_state = document.object();
            ++m_reports;
        }
    }
}

bool ShellProcess::waitFor(const std::function<bool(const QJsonObject &)> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // done is tested before the running check, so a state that is reached just before the
        // shell exits still counts.
        if (done(m_state))
            return true;
        if (!isRunning() || clock.elapsed() > timeoutMs)
            return false;
        // qWait runs the event loop, and that is where the stderr signal updates m_state.
        QTest::qWait(100);
    }
}

QByteArray ShellProcess::describe() const {
    // The page's own lines first; of the rest (Chromium's chatter, crash reports) the end.
    QByteArray page;
    QList<QByteArray> other;
    for (const QByteArray &line : m_output.split('\n')) {
        if (line.startsWith("console: ") || line.startsWith("title: "))
            page += line + '\n';
        else if (!line.startsWith("state: ") && !line.trimmed().isEmpty())
            other.append(line);
    }
    QByteArray text = "last state: " + QJsonDocument(m_state).toJson(QJsonDocument::Compact) +
                      "\npage output:\n" + page.right(6000) + "other shell output (last lines):\n";
    // Only the last 12 non-page lines are shown, next to at most the last 6000 bytes of page
    // output.
    for (qsizetype i = qMax<qsizetype>(0, other.size() - 12); i < other.size(); ++i)
        text += other[i] + '\n';
    return text;
}

} // namespace tarvo::test
