#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tarvo {

// Base of the errors whose text reaches the user. what() is the full text form, for
// example "Bad state: Rivex Player server is not ready".
class TarvoError : public std::exception {
public:
    explicit TarvoError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
    QByteArray m_utf8;
};

// A value of the wrong type in outside data: "type 'String' is not a subtype of type 'int?' ...".
class TypeError : public TarvoError {
public:
    using TarvoError::TarvoError;
};

// "FormatException: <message>"
class FormatException : public TarvoError {
public:
    explicit FormatException(const QString &message) : TarvoError(QStringLiteral("FormatException: ") + message) {}
};

// "Exception: <message>"
class GeneralException : public TarvoError {
public:
    explicit GeneralException(const QString &message) : TarvoError(QStringLiteral("Exception: ") + message) {}
};

// "Bad state: <message>"
class StateError : public TarvoError {
public:
    explicit StateError(const QString &message) : TarvoError(QStringLiteral("Bad state: ") + message) {}
};

// "Invalid argument(s): <message>"
class ArgumentError : public TarvoError {
public:
    explicit ArgumentError(const QString &message)
        : TarvoError(QStringLiteral("Invalid argument(s): ") + message)
    {
    }
};

// "Unsupported operation: <message>"
class UnsupportedError : public TarvoError {
public:
    explicit UnsupportedError(const QString &message)
        : TarvoError(QStringLiteral("Unsupported operation: ") + message)
    {
    }
};

// The text form of any caught error.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace tarvo
