#pragma once

// Runs the real tarvo-reference-backend program for a test: its own port, database and
// cache in a temporary folder, talked to over HTTP.

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace tarvo::test {

struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray &name) const {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
};

// One blocking request (the tests run it in a nested event loop).
inline HttpResult httpRequest(const QByteArray &method, const QString &url,
                              const QList<QPair<QByteArray, QByteArray>> &headers = {},
                              const QByteArray &body = {}) {
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
    }
    QNetworkReply *reply = manager->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

inline HttpResult httpGet(const QString &url, const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
    return httpRequest("GET", url, headers);
}

class BackendProcess {
public:
    // `dbFile` and `cacheDir` default to files in the process's own temporary folder.
    explicit BackendProcess(QString dbFile = {}, QString cacheDir = {}, QStringList extra = {}) {
        m_arguments = {QStringLiteral("--port"),
                       QStringLiteral("0"),
                       QStringLiteral("--db"),
                       dbFile.isEmpty() ? m_dir.filePath(QStringLiteral("accounts.sqlite")) : dbFile,
                       QStringLiteral("--cache"),
                       cacheDir.isEmpty() ? m_dir.filePath(QStringLiteral("cache")) : cacheDir,
                       QStringLiteral("--media-seconds"),
                       QStringLiteral("12")};
        m_arguments += extra;
        m_process.setProgram(QStringLiteral(TARVO_REFERENCE_BACKEND_EXE));
        // The access log goes to the test's own error output (shown when a test fails); a
        // pipe nobody reads would stall the server once full.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setArguments(m_arguments);
    }

    ~BackendProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(-1);
        }
    }

    // Starts the program and reads the bound port from its "listening on" line. False when
    // it exits instead.
    bool start() {
        m_startedAt = QDateTime::currentDateTimeUtc();
        m_process.start();
        if (!m_process.waitForStarted(-1)) {
            return false;
        }
        static const QRegularExpression listening(
            QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+))"));
        QByteArray out;
        while (m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(-1);
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromLatin1(out));
            if (match.hasMatch()) {
                m_listeningAt = QDateTime::currentDateTimeUtc();
                m_baseUrl = match.captured(1);
                m_port = match.captured(2).toUShort();
                return true;
            }
        }
        return false;
    }

    // Waits until the sample media is made (or failed); true when ready.
    bool waitForMedia() {
        for (;;) {
            const QJsonObject status = httpGet(m_baseUrl + QStringLiteral("/media/status")).json();
            if (status.value(QStringLiteral("state")).toString() != QStringLiteral("preparing")) {
                return status.value(QStringLiteral("ready")).toBool();
            }
            QTest::qWait(200);
        }
    }

    // Waits for the program to end by itself; its exit code, or -1 after a crash.
    int exitCode() {
        m_process.waitForFinished(-1);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Sends SIGTERM and waits for the end; the exit code, or -1 after a crash.
    int terminate() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        m_process.waitForFinished(-1);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QString baseUrl() const { return m_baseUrl; }
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    // The clock just before the program was started and when it said it listens: the
    // moment relative times count from lies between the two.
    QDateTime startedAt() const { return m_startedAt; }
    QDateTime listeningAt() const { return m_listeningAt; }

private:
    QTemporaryDir m_dir;
    QStringList m_arguments;
    QProcess m_process;
    QString m_baseUrl;
    quint16 m_port = 0;
    QDateTime m_startedAt;
    QDateTime m_listeningAt;
};

} // namespace tarvo::test
