#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <exception>

namespace tarvo {

// A failed upstream operation: a refused status, a time-out, a broken connection. message()
// is what a probe answer shows; what() adds the URL for the log, as HTTP errors usually read.
class UpstreamError : public std::exception {
public:
    // What went wrong, for the labels a person reads (a refused status has its own number).
    enum class Kind { other, timeout, tooLarge, notStream, badAddress };

    explicit UpstreamError(QString message, QUrl url = {}, int status = 0, Kind kind = Kind::other)
        : m_message(std::move(message))
        , m_url(std::move(url))
        , m_status(status)
        , m_kind(kind)
        , m_text((m_url.isEmpty()
                      ? m_message
                      : m_message + QStringLiteral(", uri = ") + m_url.toString(QUrl::FullyEncoded))
                     .toUtf8()) {}

    const char *what() const noexcept override { return m_text.constData(); }
    const QString &message() const { return m_message; }
    const QUrl &url() const { return m_url; }
    // The HTTP status that was refused, or 0.
    int status() const { return m_status; }
    Kind kind() const { return m_kind; }

private:
    QString m_message;
    QUrl m_url;
    int m_status;
    Kind m_kind;
    QByteArray m_text;
};

} // namespace tarvo
